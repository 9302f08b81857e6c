#pragma once

#include "TestHelpers.h"
#include "content/KST_ModelManager.h"
#include "content/KST_SettingsKeys.h"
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
            // OpenGL stays off unless a test switches it on: the virtual display renders it in
            // software, and the framework never frees the X visual it asks for on screen.
            settings().setValue (KST_SettingsKey::openGlDisabled, 1);
            editor = std::make_unique<MirelAudioProcessorEditor> (processor);
        }

        juce::PropertySet& settings() { return processor.getModelManager()->persistedSettings; }
        MRMainWindow& window() { return *editor->getMainWindow(); }

        // A test that makes the editor take the keyboard focus (a text field, a call-out box)
        // puts it on screen first, as a host does: focus goes only to what is showing.
        void showOnDesktop()
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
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
