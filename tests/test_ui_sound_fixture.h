#pragma once

// The sound panel as the editor builds it, inside a real processor's editor, and a note the
// processor plays so that the panel's displays have something to show.
#include "TestHelpers.h"
#include "core/framework/KST_ParameterManager.h"
#include "test_ui_editor_fixture.h"
#include "ui/editor/KST_LegatoWindow.h"
#include "ui/editor/KST_OscillatorPanel.h"
#include "ui/editor/KST_PanelButtons.h"
#include "ui/editor/KST_SoundLowerPanel.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/KST_SubPanel.h"

namespace sound_test
{
    struct SoundRig
    {
        editor_test::EditorRig rig;

        explicit SoundRig (const char* zoom = "1.0") : rig (zoom) {}

        KST_SoundPanel& panel() { return *dynamic_cast<KST_SoundPanel*> (rig.window().getSoundPanel()); }
        KST_EditorInterface* editor() { return rig.editor.get(); }
        KST_Parameter& parameter (int index) { return *rig.processor.getParameterManager()->getParameter (index); }
        // As another control or the host on the message thread would set it.
        void set (int index, float normalised) { parameter (index).setValueNotifyingHostAndListeners (normalised); }
        juce::String setting (const char* key) { return rig.processor.getModelManager()->getValue (key); }

        // Holds a low note for about a second of audio, with the three sources switched on.
        void playNote (int note = 40)
        {
            for (int channelOn : { KST_ParameterIndex::mixer1MuteCh1, KST_ParameterIndex::mixer1MuteCh2,
                                   KST_ParameterIndex::mixer1MuteCh3 })
                set (channelOn, 1.0f);
            for (int level : { KST_ParameterIndex::mixer1LevelCh1, KST_ParameterIndex::mixer1LevelCh2,
                               KST_ParameterIndex::mixer1LevelCh3 })
                set (level, 0.78f);
            rig.processor.prepareToPlay (44100.0, 512);
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            for (int block = 0; block < 90; ++block)
            {
                rig.processor.processBlock (audio, midi);
                midi.clear();
                if (block % 8 == 0)
                    editor_test::runMessageLoop (10); // the displays' timers poll meanwhile
            }
        }

        ~SoundRig() { rig.processor.releaseResources(); }
    };

    // Ends every fade at once.
    inline void finishAnimations()
    {
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    }
}
