/*
 * Test fixture that pairs an editor rig with a recording platform, so tests can read the opened
 * addresses and the persisted settings without real side effects. It also supplies a listener that
 * keeps every action message it receives, in order.
 */
#pragma once

#include "test_ui_editor_fixture.h"

#include "KST_RecordingPlatform.h"
#include "ui/editor/MRTopBar.h"

#include <memory>

namespace topbar_test
{
    // An editor whose outside effects are recorded instead of carried out.
    struct TopBarRig
    {
        explicit TopBarRig (const char* zoom = "1.0") : rig (zoom)
        {
            // The raw pointer is taken before the unique_ptr is moved into the processor, because
            // after the move `recording` is empty.
            auto recording = std::make_unique<KST_RecordingPlatform>();
            platform = recording.get();
            rig.processor.setPlatform (std::move (recording));
        }

        MRTopBar& bar() { return *dynamic_cast<MRTopBar*> (rig.window().getTopBar()); }
        KST_ModelManager& settings() { return *rig.processor.getModelManager(); }
        juce::String setting (const char* key) { return settings().persistedSettings.getValue (key); }

        editor_test::EditorRig rig;
        KST_RecordingPlatform* platform = nullptr;
    };

    // Collects the action messages a broadcaster sends.
    struct MessageLog final : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override { messages.add (message); }
        juce::StringArray messages;
    };
}
