#pragma once

#include "TestHelpers.h"
#include "content/KST_ModelManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "ui/controls/KST_Component.h"
#include "ui/editor/MRMainWindow.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace editor_test
{
    // A processor with its editor opened on the given settings; nothing is shown on a desktop.
    struct EditorRig
    {
        MirelAudioProcessor processor;
        std::unique_ptr<MirelAudioProcessorEditor> editor;

        explicit EditorRig (const char* zoom = "1.0", const char* helpTips = "1")
        {
            settings().setValue ("interface_zoom_factor", zoom);
            settings().setValue ("helptooltip_enabled", helpTips);
            editor = std::make_unique<MirelAudioProcessorEditor> (processor);
        }

        juce::PropertySet& settings() { return processor.getModelManager()->persistedSettings; }
        MRMainWindow& window() { return *editor->getMainWindow(); }
    };

    // Counts how often the editor starts and stops it.
    struct CountingAnimation final : public KST_Component
    {
        int starts = 0, stops = 0;
        void startAnimation() override { ++starts; }
        void stopAnimation() override { ++stops; }
    };

    // Lets the message thread run: timers, animators and posted action messages.
    inline void runMessageLoop (int milliseconds)
    {
        tolvane_test::runMessageLoopFor (milliseconds);
    }
}
