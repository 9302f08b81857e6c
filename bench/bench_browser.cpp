// Cost of the preset browser with a large library (2,000 presets in 20 packs): opening it
// (building the list, the tags and the selection), one full repaint of the list, scrolling by a
// row and repainting, and refiltering by a tag.
#include "BenchFolders.h"
#include "content/KST_PresetManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_PresetList.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include "content/KST_BinaryXml.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    constexpr int numPresets = 2000;
    constexpr int numPacks = 20;

    // The library lives in a main folder of its own, made once; the browser's benchmarks point
    // the plug-in at it while they run.
    juce::File libraryFolder()
    {
        static const juce::File folder = []
        {
            auto f = bench::newFolderInMainFolder ("browser-library");
            const auto patches = f.getChildFile ("Patches");

            for (int pack = 0; pack < numPacks; ++pack)
            {
                const auto bank = patches.getChildFile ("Pack " + juce::String (pack + 1));
                bank.createDirectory();

                juce::Image cover (juce::Image::ARGB, 80, 80, true);
                {
                    juce::Graphics g (cover);
                    g.fillAll (juce::Colour::fromHSV ((float) pack / (float) numPacks, 0.7f, 0.8f, 1.0f));
                }
                juce::FileOutputStream png (bank.getChildFile ("bank.png"));
                juce::PNGImageFormat().writeImageToStream (cover, png);
            }

            for (int i = 0; i < numPresets; ++i)
            {
                juce::XmlElement preset ("mirel_preset");
                auto* info = preset.createNewChildElement ("info");
                info->setAttribute ("name", "Preset " + juce::String (i).paddedLeft ('0', 4) + " with a long name");
                info->setAttribute ("uuid", juce::Uuid().toDashedString());
                info->setAttribute ("product_uuid", "1.0");
                if (i % 7 == 0)
                    info->setAttribute ("favorited", "1");
                const auto block = KST_BinaryXml::encode (preset);
                patches.getChildFile ("Pack " + juce::String (i % numPacks + 1))
                    .getChildFile ("Preset " + juce::String (i) + ".mirl")
                    .replaceWithData (block.getData(), block.getSize());
            }
            return f;
        }();
        return folder;
    }

    // A processor and its editor over the large library.
    struct BrowserBench
    {
        BrowserBench()
        {
            processor = std::make_unique<MirelAudioProcessor>();
            editor = std::make_unique<MirelAudioProcessorEditor> (*processor);
        }

        // First, so that the editor and the processor go before it.
        bench::ScopedMainFolder mainFolder { libraryFolder() };
        std::unique_ptr<MirelAudioProcessor> processor;
        std::unique_ptr<MirelAudioProcessorEditor> editor;
    };

    void paintList (KST_PresetBrowserDialog& browser, juce::Image& image)
    {
        juce::Graphics g (image);
        browser.getListBox().paintEntireComponent (g, true);
    }
}

// Opening the browser: the list box fills its visible rows, the tag cloud is built and the
// current preset's row is selected.
static void BrowserOpen (benchmark::State& state)
{
    BrowserBench bench;
    if (bench.processor->getPresetManager()->getFilteredList().size() != numPresets)
        state.SkipWithError ("library not listed");

    for (auto _ : state)
    {
        KST_PresetBrowserDialog browser (bench.editor.get());
        benchmark::DoNotOptimize (browser.getListModel().getNumRows());
    }
}

// One repaint of the whole list (298 x 420, seven visible rows with images, names and stars).
static void BrowserListRepaint (benchmark::State& state)
{
    BrowserBench bench;
    KST_PresetBrowserDialog browser (bench.editor.get());
    juce::Image image (juce::Image::ARGB, browser.getListBox().getWidth(), browser.getListBox().getHeight(), true);

    for (auto _ : state)
        paintList (browser, image);
}

// Scrolling by one row and repainting, over the whole list and back: what a scroll wheel costs.
static void BrowserScrollOneRow (benchmark::State& state)
{
    BrowserBench bench;
    KST_PresetBrowserDialog browser (bench.editor.get());
    auto& viewport = *browser.getListBox().getViewport();
    juce::Image image (juce::Image::ARGB, browser.getListBox().getWidth(), browser.getListBox().getHeight(), true);
    const int limit = (numPresets - 7) * KST_PresetListBox::rowHeight;
    int y = 0;

    for (auto _ : state)
    {
        y = y + KST_PresetListBox::rowHeight > limit ? 0 : y + KST_PresetListBox::rowHeight;
        viewport.setViewPosition (0, y);
        paintList (browser, image);
    }
}

// Switching a pack's tag on and off: the preset manager refilters 2,000 presets and the list
// takes the new content.
static void BrowserToggleTag (benchmark::State& state)
{
    BrowserBench bench;
    KST_PresetBrowserDialog browser (bench.editor.get());
    auto& presets = *bench.processor->getPresetManager();
    bool on = false;

    for (auto _ : state)
    {
        on = ! on;
        if (on)
            presets.addTagToFilter ("Pack 3");
        else
            presets.removeTagFromFilter ("Pack 3");
        browser.actionListenerCallback ("KST_PresetManager::updateFilteredList");
    }
}

BENCHMARK (BrowserOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BrowserListRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BrowserScrollOneRow)->Unit (benchmark::kMillisecond);
BENCHMARK (BrowserToggleTag)->Unit (benchmark::kMicrosecond);
