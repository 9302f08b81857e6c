// libFuzzer harness for the two readers of outside bytes: the plug-in state that a host hands
// to setStateInformation, and a preset file (.mirl) on disk. One processor serves every input,
// as one plug-in instance serves a host; its main folder is a temporary folder.
//
// With TOLVANE_FUZZ_WRITE_SEEDS=<folder> set, the harness writes real blobs from this build
// into the folder and exits instead: the default state, a state after parameter changes, a
// saved preset file and the built-in default preset. They are the seed corpus.
#include "content/KST_DefaultPreset.h"
#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "tests/TestHelpers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    struct FuzzHost
    {
        juce::File folder;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
        std::unique_ptr<MirelAudioProcessor> processor;
        juce::File presetFile;
    };

    FuzzHost* host = nullptr;

    // Preset loads post messages for the editor; without a dispatch loop they would pile up.
    void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    void shutDown()
    {
        if (host == nullptr)
            return;
        host->processor.reset();
        drainMessages();
        host->juce.reset();
        host->folder.deleteRecursively();
        delete host;
        host = nullptr;
    }

    bool writeSeed (const juce::File& folder, const char* name, const void* data, size_t size)
    {
        return folder.getChildFile (name).replaceWithData (data, size);
    }

    int writeSeeds (const juce::File& folder)
    {
        auto& processor = *host->processor;
        auto* presets = processor.getPresetManager();
        bool ok = folder.createDirectory().wasOk();

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ok = ok && writeSeed (folder, "state-default", state.getData(), state.getSize());

        ok = ok && writeSeed (folder, "preset-builtin-default", KST_DefaultPreset::getData(),
                              KST_DefaultPreset::getSize());

        // Several sound parameters away from their defaults, spread over the table.
        const auto parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); i += 7)
            parameters[i]->setValueNotifyingHost (std::fmod (0.37f * (float) (i + 1), 1.0f));
        processor.getStateInformation (state);
        ok = ok && writeSeed (folder, "state-changed", state.getData(), state.getSize());

        // A preset file exactly as the preset manager saves it.
        ok = ok && presets->saveNewPreset ("Seed", "Fuzz");
        juce::MemoryBlock preset;
        ok = ok && presets->getCurrentPreset().getFile().loadFileAsData (preset);
        ok = ok && writeSeed (folder, "preset-saved.mirl", preset.getData(), preset.getSize());

        drainMessages();
        return ok ? 0 : 1;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    host = new FuzzHost();
    host->folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getNonexistentChildFile ("tolvane-fuzz-", "", false);
    host->folder.createDirectory();
    setenv ("TOLVANE_INSTALLDIR", host->folder.getFullPathName().toRawUTF8(), 1);

    host->juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    host->processor = std::make_unique<MirelAudioProcessor>();
    host->presetFile = KST_FileManager::getInstance()->getPatchesFolder()
                           .getChildFile ("Fuzz").getChildFile ("Input.mirl");
    host->presetFile.getParentDirectory().createDirectory();
    drainMessages();
    std::atexit (shutDown);

    if (const char* seeds = std::getenv ("TOLVANE_FUZZ_WRITE_SEEDS"))
        std::exit (writeSeeds (juce::File (seeds)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = *host->processor;
    auto* presets = processor.getPresetManager();

    // The host's path: the state blob as a host restores it.
    processor.setStateInformation (data, (int) size);

    // The preset-file path: the same bytes as a preset file, read as the browser lists it and
    // loaded as a selected preset.
    if (host->presetFile.replaceWithData (data, size))
    {
        const KST_Preset listed (host->presetFile);
        presets->loadPreset (listed);
        juce::String sampleUuid;
        KST_PresetManager::getSampleUuidOfPresetFile (host->presetFile, sampleUuid);
    }

    // A state saved after any input must be one that this reader takes back.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (! presets->loadStateInformation (saved.getData(), (int) saved.getSize()))
        __builtin_trap();

    drainMessages();
    return 0;
}
