// Importing a 10-minute stereo WAV (44.1 kHz, 16 bits, about 106 MB) on the sampler page, as a
// drop or the chooser does it, and drawing its waveform:
//   SampleImport/whole       the message thread's whole share: reading the first 20 s, pitch
//                            detection, the copy into the library, the database row, making it
//                            current, the sampler's hand-over, the page's refresh with the
//                            waveform summary, and the first draw of the waveform.
//   SampleImport/fileCopy    the copy of the file alone, for comparison.
//   Waveform/summary         the summary of the loaded 20 s and the first draw.
//   Waveform/repaint         a repaint of the unchanged view (the play head moving).
//   Waveform/zoomed          a repaint after each zoom step.
// SampleImport/whole also renders the processor on a thread of its own, as a host's audio
// thread would, with a note held throughout: its counters give the longest block seen during
// the imports against the longest seen before them (a block lasts 11.6 ms at 44.1 kHz / 512).
//   tolvane_bench --benchmark_filter='SampleImport|Waveform'
#include "BenchFolders.h"
#include "content/KST_SampleManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_SampleFiles.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_WaveformView.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
    // A main folder of its own, holding the long file outside the library.
    juce::File importFolder()
    {
        static const juce::File folder = []
        {
            auto f = bench::newFolderInMainFolder ("import-library");
            f.getChildFile ("Incoming").createDirectory();
            return f;
        }();
        return folder;
    }

    // Ten minutes of a stereo bass line with some noise, written once.
    juce::File longFile()
    {
        static const juce::File file = []
        {
            const auto f = importFolder().getChildFile ("Incoming/Ten Minutes.wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 2, 16, {}, 0));
            constexpr int block = 44100;
            juce::AudioBuffer<float> audio (2, block);
            juce::Random random (1);
            for (int second = 0; second < 600; ++second)
            {
                for (int i = 0; i < block; ++i)
                {
                    const double t = (second * block + i) / 44100.0;
                    const float tone = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t));
                    audio.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
                    audio.setSample (1, i, tone * 0.8f + 0.05f * (random.nextFloat() - 0.5f));
                }
                writer->writeFromAudioSampleBuffer (audio, 0, block);
            }
            return f;
        }();
        return file;
    }

    // A processor, its editor and the sampler page over the import folder.
    struct ImportBench
    {
        ImportBench()
        {
            longFile();
            processor = std::make_unique<MirelAudioProcessor>();
            processor->setRateAndBufferSizeDetails (44100.0, 512);
            processor->prepareToPlay (44100.0, 512);
            editor = std::make_unique<MirelAudioProcessorEditor> (*processor);
            page = std::make_unique<KST_SamplerPanel> (editor.get());
        }

        KST_WaveformView& view() { return page->getSampleEditor().getWaveformView(); }
        KST_SampleManager& library() { return *processor->getSampleManager(); }
        KST_LevelManagerInterface& engine() { return *processor->getLevelManager(); }

        void paintView (juce::Image& image)
        {
            juce::Graphics g (image);
            view().paintEntireComponent (g, true);
        }

        // Takes the imported sample out of the library again, file and row.
        void forgetImports()
        {
            engine().unloadSample (true);
            while (library().getNumRecords() > 0)
                library().removeSample (library().getRecord (0), true);
        }

        // First, so that the page, the editor and the processor go before it.
        bench::ScopedMainFolder mainFolder { importFolder() };
        std::unique_ptr<MirelAudioProcessor> processor;
        std::unique_ptr<MirelAudioProcessorEditor> editor;
        std::unique_ptr<KST_SamplerPanel> page;
    };

    // The host's audio thread: blocks of 512 with a note held, the longest one timed.
    struct AudioThread
    {
        explicit AudioThread (MirelAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
        ~AudioThread()
        {
            stop = true;
            thread.join();
        }

        void run()
        {
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer noteOn, none;
            noteOn.addEvent (juce::MidiMessage::noteOn (1, 33, (juce::uint8) 100), 0);
            bool first = true;
            while (! stop)
            {
                const auto start = std::chrono::steady_clock::now();
                processor.processBlock (audio, first ? noteOn : none);
                first = false;
                const auto micros =
                    std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
                auto& slot = measuring ? longestDuring : longestBefore;
                if (micros > slot.load())
                    slot = micros;
                ++blocks;
                // Keeps to real time roughly, as a host would (a block is 11.6 ms).
                std::this_thread::sleep_for (std::chrono::microseconds (11000));
            }
        }

        MirelAudioProcessor& processor;
        std::atomic<bool> stop { false }, measuring { false };
        std::atomic<double> longestBefore { 0.0 }, longestDuring { 0.0 };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };
}

static void SampleImportWhole (benchmark::State& state)
{
    ImportBench bench;
    juce::Image image (juce::Image::ARGB, bench.view().getWidth(), bench.view().getHeight(), true);
    const juce::StringArray paths (longFile().getFullPathName());

    // A loaded sample plays under the imports, so the sampler's hand-over happens mid-note.
    KST_SampleFiles::importAndLoad (bench.editor.get(), paths);
    AudioThread audio (*bench.processor);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    audio.measuring = true;

    for (auto _ : state)
    {
        if (! KST_SampleFiles::importAndLoad (bench.editor.get(), paths))
        {
            state.SkipWithError ("the import failed");
            break;
        }
        bench.paintView (image);

        state.PauseTiming();
        // Only the newest stays in the library, so the disk holds two copies at most.
        for (int i = bench.library().getNumRecords(); --i >= 0;)
        {
            const auto record = bench.library().getRecord (i);
            if (bench.engine().getLoadedSample (0) == nullptr
                || record.uuid != bench.engine().getLoadedSample (0)->record.uuid)
                bench.library().removeSample (record, true);
        }
        state.ResumeTiming();
    }

    audio.measuring = false;
    state.counters["audio_longest_before_ms"] = audio.longestBefore.load() / 1000.0;
    state.counters["audio_longest_during_ms"] = audio.longestDuring.load() / 1000.0;
    state.counters["audio_blocks"] = audio.blocks.load();
    bench.forgetImports();
}

static void SampleImportFileCopy (benchmark::State& state)
{
    const auto target = importFolder().getChildFile ("copy.wav");
    for (auto _ : state)
    {
        target.deleteFile();
        benchmark::DoNotOptimize (longFile().copyFileTo (target));
    }
    target.deleteFile();
}

// The view over a loaded 20-second stereo sample.
struct WaveformBench
{
    WaveformBench()
    {
        KST_SampleFiles::importAndLoad (bench.editor.get(), juce::StringArray (longFile().getFullPathName()));
        bench.library().getCurrentSampleSnapshot (bench.engine().getLoadedSample (0), snapshot);
        image = juce::Image (juce::Image::ARGB, bench.view().getWidth(), bench.view().getHeight(), true);
    }
    ~WaveformBench() { bench.forgetImports(); }

    ImportBench bench;
    KST_SampleSnapshot snapshot;
    juce::Image image;
};

static void WaveformSummary (benchmark::State& state)
{
    WaveformBench w;
    for (auto _ : state)
    {
        // Fresh audio each time, so the summary is made anew.
        state.PauseTiming();
        auto s = w.snapshot;
        s.audio = std::make_shared<const juce::AudioBuffer<float>> (*w.snapshot.audio);
        state.ResumeTiming();

        w.bench.view().setSample (s);
        w.bench.paintView (w.image);
    }
}

static void WaveformRepaint (benchmark::State& state)
{
    WaveformBench w;
    w.bench.paintView (w.image);
    for (auto _ : state)
        w.bench.paintView (w.image);
}

static void WaveformZoomed (benchmark::State& state)
{
    WaveformBench w;
    auto& view = w.bench.view();
    int step = 0;
    for (auto _ : state)
    {
        // Zoom in by a pixel at a time, about the middle, and back out from the full depth.
        state.PauseTiming();
        const juce::Point<float> down (190.0f, 0.0f);
        const int dy = (step++ % 150) + 1;
        const auto now = juce::Time::getCurrentTime();
        auto event = [&] (juce::Point<float> at, bool dragged)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view,
                                     now, down, now, 1, dragged);
        };
        if (dy == 1)
        {
            w.bench.library().saveViewRange (1.0f, 0.0f, view.getDuration());
            w.bench.page->getSampleEditor().refresh();
            view.mouseDown (event (down, false));
        }
        state.ResumeTiming();

        view.mouseDrag (event (down + juce::Point<float> (0.0f, (float) dy), true));
        w.bench.paintView (w.image);
    }
}

BENCHMARK (SampleImportWhole)
    ->Name ("SampleImport/whole")
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5)
    ->UseRealTime();
BENCHMARK (SampleImportFileCopy)
    ->Name ("SampleImport/fileCopy")
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5)
    ->UseRealTime();
BENCHMARK (WaveformSummary)->Name ("Waveform/summary")->Unit (benchmark::kMillisecond);
BENCHMARK (WaveformRepaint)->Name ("Waveform/repaint")->Unit (benchmark::kMicrosecond);
BENCHMARK (WaveformZoomed)->Name ("Waveform/zoomed")->Unit (benchmark::kMicrosecond);
