#pragma once

#include "KST_RecordingPlatform.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "test_content_fixtures.h"
#include "test_ui_editor_fixture.h"
#include "ui/editor/KST_SampleComboBox.h"
#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_SampleEditorOverlay.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_TunerPanel.h"
#include "ui/editor/KST_WaveformView.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace sampler_test
{
    // The sampler's host parameters that its tests set and read.
    namespace param
    {
        enum : int
        {
            loopOn = KST_ParameterIndex::sampler1LoopOn,
            start = KST_ParameterIndex::sampler1Start,
            end = KST_ParameterIndex::sampler1End,
            loopStart = KST_ParameterIndex::sampler1LoopStart,
            loopEnd = KST_ParameterIndex::sampler1LoopEnd,
            fadeIn = 45,
            fadeOut = 46,
            crossfade = 50
        };
    }

    // A WAV file of `seconds` of a sine (mono or stereo) at 44100 Hz, 16 bits.
    inline juce::File writeTone (const juce::File& file, double seconds, int channels = 1, double hz = 110.0)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) channels, 16, {}, 0));
        const int frames = (int) (seconds * 44100.0);
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                // A decaying pluck, so the waveform has a shape worth looking at.
                const double t = i / 44100.0;
                audio.setSample (c, i,
                                 (float) (0.8 * std::exp (-t * 1.5)
                                          * std::sin (2.0 * juce::MathConstants<double>::pi * hz * t)));
            }
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    // The processor and its editor over a fresh main folder, everything that would leave the
    // window recorded, and the sampler page built on the editor's interface (the sound panel
    // that holds it in the plug-in is another component).
    struct SamplerRig
    {
        content_test::ScopedMainFolder main;
        editor_test::EditorRig rig;
        KST_RecordingPlatform* platform = nullptr;
        std::unique_ptr<KST_SamplerPanel> page;

        SamplerRig()
        {
            auto owned = std::make_unique<KST_RecordingPlatform>();
            platform = owned.get();
            rig.processor.setPlatform (std::move (owned));
            editor_test::runMessageLoop (20);
            for (const auto* tag : { "Imported", "Bass", "Keys" })
                store().addTag (tag);
            buildPage();
        }

        ~SamplerRig() { page.reset(); }

        void buildPage()
        {
            page = std::make_unique<KST_SamplerPanel> (rig.editor.get());
            // As the editor does when it opens: every control hears its parameter once.
            for (int i = 0; i < KST_NumParameters; ++i)
                if (auto* p = parameter (i))
                    p->notifyListeners (false);
        }

        KST_EditorInterface* editor() { return rig.editor.get(); }
        KST_LevelManagerInterface& engine() { return *rig.processor.getLevelManager(); }
        KST_SampleManager& library() { return *rig.processor.getSampleManager(); }
        static KST_PersistentStore& store() { return *KST_PersistentStore::getInstance(); }
        KST_Parameter* parameter (int index) { return rig.processor.getParameterManager()->getParameter (index); }
        float value (int index) { return parameter (index)->getValue(); }

        KST_SampleEditor& sampleEditor() { return page->getSampleEditor(); }
        KST_WaveformView& view() { return sampleEditor().getWaveformView(); }
        KST_SampleEditorOverlay& overlay() { return sampleEditor().getOverlay(); }
        KST_SampleComboBox& combo() { return sampleEditor().getSampleComboBox(); }
        KST_TunerPanel& tuner() { return page->getTunerPanel(); }

        juce::File samples() const { return main.folder.getChildFile ("Samples"); }
        juce::File outside() const { return main.folder.getChildFile ("Elsewhere"); }

        // A library record with its file (unless the path leads nowhere) and the list re-read.
        SampleRecord addSample (const juce::String& uuid, const juce::String& name, const juce::String& tag,
                                const juce::String& localPath, double seconds = 0.5, bool writeFile = true)
        {
            if (writeFile && localPath.startsWithChar ('/'))
                writeTone (samples().getChildFile (localPath.substring (1)), seconds);
            SampleRecord r;
            r.uuid = uuid;
            r.name = name;
            r.primaryTag = tag;
            r.local_path = localPath;
            r.midiNote = "45";
            r.detectedPitch = 110.0;
            store().addSampleRecord (r);
            library().reloadSampleList();
            editor_test::runMessageLoop (5);
            return r;
        }

        // Prepares the processor (44.1 kHz, blocks of 512) and renders `blocks` blocks with a note
        // that starts in the first and is held.
        void playNote (int blocks)
        {
            auto& processor = rig.processor;
            processor.prepareToPlay (44100.0, 512);
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
            for (int i = 0; i < blocks; ++i)
            {
                processor.processBlock (block, midi);
                midi.clear();
            }
        }

        // Chooses a menu item as the user would: the menu opens and answers with the id.
        void choose (int id)
        {
            platform->menuAnswers.push_back (id);
            combo().showPopup();
        }

        // Every file below the main folder, relative to it, sorted.
        juce::StringArray allFiles() const
        {
            juce::StringArray paths;
            for (const auto& f : main.folder.findChildFiles (juce::File::findFiles, true, "*"))
                if (! f.getFileName().startsWith ("Tolvane.db"))
                    paths.add (f.getRelativePathFrom (main.folder));
            paths.sort (false);
            return paths;
        }
    };

    // A mouse event on the component with the press at `down` and the mouse now at `at`.
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                 juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c,
                                 now, down, now, 1, dragged);
    }
}
