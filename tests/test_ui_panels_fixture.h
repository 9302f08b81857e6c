#pragma once

// The editor as the plug-in opens it (through the processor, so the block loop feeds the
// displays) with a note that plays through the processor between the message thread's turns.
#include "SnapshotWriter.h"
#include "TestHelpers.h"
#include "content/KST_ModelManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterManager.h"
#include "plugin/KST_PluginEntry.h"
#include "test_ui_controls_fixture.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_CompressorPanel.h"
#include "ui/editor/KST_DistortionPanel.h"
#include "ui/editor/KST_MeteringPanel.h"
#include "ui/editor/MRMainWindow.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <memory>
#include <thread>

namespace panels_test
{
    using ui_controls_test::HostRecorder;

    struct PlayingEditor
    {
        static constexpr double sampleRate = 44100.0;
        static constexpr int blockSize = 441; // 10 ms

        MirelAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editorWindow;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;

        // Parameter values (normalised) given before the editor opens, as a preset would.
        explicit PlayingEditor (const char* zoom = "1.0", std::initializer_list<std::pair<int, float>> values = {})
        {
            processor.getModelManager()->persistedSettings.setValue ("interface_zoom_factor", zoom);
            for (const auto& [index, value] : values)
                parameter (index)->setValueNotifyingHostAndListeners (value);
            attachTolvaneEditor (processor);
            editorWindow.reset (processor.createEditorIfNeeded());
            processor.prepareToPlay (sampleRate, blockSize);
        }

        ~PlayingEditor()
        {
            // As a host closes it: the processor is told first.
            processor.editorBeingDeleted (editorWindow.get());
            editorWindow.reset();
            processor.releaseResources();
        }

        KST_EditorInterface* editor() { return dynamic_cast<KST_EditorInterface*> (editorWindow.get()); }
        MRMainWindow& window() { return *dynamic_cast<MirelAudioProcessorEditor&> (*editorWindow).getMainWindow(); }
        KST_Parameter* parameter (int index) { return processor.getParameterManager()->getParameter (index); }

        KST_CompressorPanel& compressor()
        {
            return dynamic_cast<KST_CompressorPanel&> (*window().getCompressorPanel());
        }
        KST_DistortionPanel& distortion()
        {
            return dynamic_cast<KST_DistortionPanel&> (*window().getDistortionPanel());
        }
        KST_MeteringPanel& metering() { return dynamic_cast<KST_MeteringPanel&> (*window().getMeteringPanel()); }

        void noteOn (int note) { midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0); }
        void noteOff (int note) { midi.addEvent (juce::MidiMessage::noteOff (1, note), 0); }

        // Renders blocks for that long, giving the message thread (timers, fades, parameter
        // updates) a turn after each block, as a host's audio thread would run beside it.
        void play (int milliseconds)
        {
            for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
            {
                processor.processBlock (audio, midi);
                midi.clear();
                tolvane_test::runMessageLoopFor (10);
            }
        }

        // Plays as above until the condition holds, up to a generous (scaled) limit: what the
        // display worker and the render threads draw comes on their own time.
        bool playUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
        {
            const auto end = tolvane_test::deadlineIn (timeoutMs);
            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                play (10);
            }
            return true;
        }

        // The panel as the editor shows it, at the editor's zoom.
        juce::Image snapshotOf (juce::Component& panel)
        {
            const auto area = editorWindow->getLocalArea (&panel, panel.getLocalBounds());
            return editorWindow->createComponentSnapshot (area, true, 1.0f);
        }

        float zoom() { return editor()->getZoom(); }
    };

    // A change that arrives from the host's automation on another thread.
    inline void automate (KST_Parameter& parameter, float normalisedValue)
    {
        std::thread ([&parameter, normalisedValue] { parameter.setValue (normalisedValue); }).join();
    }

    // A press at `from`, a drag to `to` and the release there, as the mouse would send them.
    inline void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        const auto event = [&c, from] (juce::Point<float> at, bool dragged)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                     juce::MouseInputSource::defaultTiltY, &c, &c, now, from, now, 1, dragged);
        };
        c.mouseDown (event (from, false));
        c.mouseDrag (event (to, true));
        c.mouseUp (event (to, true));
    }
}
