// libFuzzer harness for the readers of outside bytes: the plug-in state that a host hands to
// setStateInformation, a preset file (.mirl) on disk, a pack archive (.tolpack) as the user
// imports it, and the pack description (tolvane-pack.xml) inside such an archive. One
// processor serves every input, as one plug-in instance serves a host; its main folder is a
// temporary folder.
//
// The first byte of an input chooses the reader (its value modulo 4, see InputKind); the rest
// is what that reader gets. After every input the current state must survive a save, a load
// and a second save byte for byte; the harness aborts with a message otherwise.
//
// With TOLVANE_FUZZ_WRITE_SEEDS=<folder> set, the harness writes real blobs from this build
// and exits instead: the default state, a state after parameter changes, a saved preset file,
// the built-in default preset, a pack exported from a bank with a preset and its library
// sample, and that pack's description. They are the seed corpora: <folder>/state holds them
// behind their kind bytes for this harness, and <folder>/state_blob, preset_xml,
// pack_description and zip_entries hold them as the fast in-memory harnesses of the same
// names take them (states and presets with their first few parameters, the preset files as
// their XML text, the archive as a compact one of the same kind).
#include "FuzzSupport.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_DefaultPreset.h"
#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/engine/MirelAudioProcessor.h"
#include "tests/TestHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    enum InputKind
    {
        stateKind = 0, // a host's state blob
        presetFileKind = 1, // a preset file
        packArchiveKind = 2, // a whole pack archive
        packDescriptionKind = 3, // the description inside an otherwise fixed pack
        numInputKinds = 4
    };

    // The bank, preset and library sample of the seed pack; a fuzzed description finds the
    // same preset and sample beside it in the archive.
    const juce::String seedBank ("Fuzz");
    const juce::String seedSampleName ("Seed.wav");
    const juce::String seedPresetName ("Seed.mirl");

    struct FuzzHost
    {
        juce::File folder;
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
        std::unique_ptr<MirelAudioProcessor> processor;
        juce::File presetFile;
        juce::File packFile;
        juce::MemoryBlock seedSample;
        // What the Patches and Samples folders held before any input: an import may add
        // banks and sample folders, which go again after each pack input.
        juce::Array<juce::File> originalContent;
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

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "\ntolvane fuzz: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    // A quarter second of a 110 Hz sine as a 16-bit mono WAV.
    juce::MemoryBlock makeSampleWav()
    {
        juce::MemoryBlock block;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100.0, 1, 16, {}, 0));
            if (writer == nullptr)
                return {};
            juce::AudioBuffer<float> audio (1, 11025);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i,
                                 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / 44100.0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return block;
    }

    juce::File getPatchesFolder()
    {
        return KST_FileManager::getInstance()->getPatchesFolder();
    }
    juce::File getSamplesFolder()
    {
        return KST_FileManager::getInstance()->getSamplesFolder();
    }

    juce::Array<juce::File> contentFolders()
    {
        juce::Array<juce::File> result;
        for (const auto& folder : { getPatchesFolder(), getSamplesFolder() })
            result.addArray (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"));
        return result;
    }

    // Removes what a pack import added below Patches and Samples, and its third-party folder,
    // so that the folders the preset list scans do not grow from input to input.
    void removeImportedContent()
    {
        for (const auto& file : contentFolders())
            if (! host->originalContent.contains (file))
                file.deleteRecursively();
        KST_FileManager::getInstance()->getMainFolder().getChildFile ("ThirdParty").deleteRecursively();
    }

    // Imports the pack file as a chosen file; the pack manager's notices go nowhere.
    void importPackFile()
    {
        host->processor->getBankExportManager()->importChosenFile (host->packFile);
        removeImportedContent();
    }

    // An archive of the fixed preset and sample with the given description.
    bool writePackWithDescription (const void* data, size_t size)
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (KST_DefaultPreset::getData(), KST_DefaultPreset::getSize(),
                                                       false),
                          0, seedPresetName, juce::Time());
        builder.addEntry (new juce::MemoryInputStream (host->seedSample, false), 0, seedSampleName, juce::Time());
        builder.addEntry (new juce::MemoryInputStream (data, size, true), 0, KST_BankExportManager::descriptionFileName,
                          juce::Time());
        juce::MemoryOutputStream zip;
        return builder.writeToStream (zip, nullptr)
               && host->packFile.replaceWithData (zip.getData(), zip.getDataSize());
    }

    // The current state, saved, loaded and saved again: the same bytes. The processor's
    // setStateInformation hands the bytes to the preset manager's loadStateInformation; this
    // calls it directly to learn whether it took them.
    void checkStateRoundTrip()
    {
        auto& processor = *host->processor;
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        if (! processor.getPresetManager()->loadStateInformation (saved.getData(), (int) saved.getSize()))
            fail ("a state saved by the processor is not taken back by setStateInformation");

        juce::MemoryBlock again;
        processor.getStateInformation (again);
        if (again != saved)
            fail ("getStateInformation -> setStateInformation -> getStateInformation changed the bytes");
    }

    bool writeRawSeed (const juce::File& folder, const char* reader, const char* name, const void* data, size_t size)
    {
        const auto target = folder.getChildFile (reader);
        return target.createDirectory().wasOk() && target.getChildFile (name).replaceWithData (data, size);
    }

    // A copy of a preset element, or of a state's preset elements, with only its first few
    // parameters: the fast harnesses read every input whole, and a short input leaves more of
    // their time to its structure.
    std::unique_ptr<juce::XmlElement> compactCopy (const juce::XmlElement& element)
    {
        constexpr int keptParameters = 12;
        auto copy = std::make_unique<juce::XmlElement> (element.getTagName());
        for (int i = 0; i < element.getNumAttributes(); ++i)
            copy->setAttribute (element.getAttributeName (i), element.getAttributeValue (i));

        int parameters = 0;
        for (auto* child : element.getChildIterator())
        {
            if (child->hasTagName ("mirel_preset"))
                copy->addChildElement (compactCopy (*child).release());
            else if (! child->hasTagName ("parameter") || parameters++ < keptParameters)
                copy->addChildElement (new juce::XmlElement (*child));
        }
        return copy;
    }

    // A small archive of the seed pack's kind: a short sample, a compact preset, a folder
    // entry and the description.
    juce::MemoryBlock compactPack (const juce::XmlElement& preset, const juce::MemoryBlock& description)
    {
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> audio (1, 64);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (0.1 * i));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (wav, true), 4, seedSampleName, juce::Time());
        builder.addEntry (new juce::MemoryInputStream (KST_BinaryXml::encode (preset), true), 4, seedPresetName,
                          juce::Time());
        builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock(), true), 0, "ThirdParty/", juce::Time());
        builder.addEntry (new juce::MemoryInputStream (description, true), 4,
                          KST_BankExportManager::descriptionFileName, juce::Time());
        juce::MemoryOutputStream zip;
        builder.writeToStream (zip, nullptr);
        return zip.getMemoryBlock();
    }

    // The fast harness of each kind takes the bytes without the kind byte, states and presets
    // compacted; the preset reader takes the text inside the container; the archive reader a
    // compact archive of the same kind.
    bool writeFastSeed (const juce::File& folder, const char* name, InputKind kind, const void* data, size_t size)
    {
        switch (kind)
        {
            case stateKind:
            case presetFileKind:
            {
                const auto element = KST_BinaryXml::decode (data, size);
                if (element == nullptr)
                    return false;
                const auto compact = compactCopy (*element);
                if (kind == stateKind)
                {
                    const auto block = KST_BinaryXml::encode (*compact);
                    return writeRawSeed (folder, "state_blob", name, block.getData(), block.getSize());
                }
                const auto text = compact->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
                return writeRawSeed (folder, "preset_xml", name, text.toRawUTF8(), text.getNumBytesAsUTF8());
            }
            case packDescriptionKind:
            {
                if (! writeRawSeed (folder, "pack_description", name, data, size))
                    return false;
                const auto preset = KST_BinaryXml::decode (KST_DefaultPreset::getData(), KST_DefaultPreset::getSize());
                const auto pack = compactPack (*compactCopy (*preset), juce::MemoryBlock (data, size));
                return writeRawSeed (folder, "zip_entries", name, pack.getData(), pack.getSize());
            }
            case packArchiveKind: return true; // the description's seed gives the compact archive
            case numInputKinds: break;
        }
        return false;
    }

    bool writeSeed (const juce::File& folder, const char* name, InputKind kind, const void* data, size_t size)
    {
        const auto kindByte = (uint8_t) kind;
        juce::MemoryBlock seed;
        seed.append (&kindByte, 1);
        seed.append (data, size);
        return writeRawSeed (folder, "state", name, seed.getData(), seed.getSize())
               && writeFastSeed (folder, name, kind, data, size);
    }

    // A library sample used by a preset of the seed bank, exported as a pack.
    bool writePackSeeds (const juce::File& folder)
    {
        auto& processor = *host->processor;
        auto& engine = processor.getEngine();

        const auto sampleFile = getSamplesFolder().getChildFile ("Imported").getChildFile (seedSampleName);
        SampleRecord record;
        record.uuid = "fuzz-seed";
        record.name = seedSampleName;
        record.local_path = "/Imported/" + seedSampleName;
        record.midiNote = "45";
        record.detectedPitch = 110.0;
        record.primaryTag = "Imported";
        bool ok = sampleFile.getParentDirectory().createDirectory().wasOk()
                  && sampleFile.replaceWithData (host->seedSample.getData(), host->seedSample.getSize())
                  && KST_PersistentStore::getInstance()->addSampleRecord (record);
        if (ok)
            engine.getSampleManager()->reloadSampleList();
        ok = ok && engine.loadSampleByUuid (record.uuid, -1, false)
             && processor.getPresetManager()->saveNewPreset ("Sampled", seedBank);

        const auto pack = host->folder.getChildFile ("seed.tolpack");
        ok = ok && processor.getBankExportManager()->exportPack (seedBank, pack);

        juce::MemoryBlock archive;
        ok = ok && pack.loadFileAsData (archive)
             && writeSeed (folder, "pack-exported", packArchiveKind, archive.getData(), archive.getSize());

        juce::ZipFile zip (pack);
        const int index = zip.getIndexOfFileName (KST_BankExportManager::descriptionFileName);
        std::unique_ptr<juce::InputStream> in (index >= 0 ? zip.createStreamForEntry (index) : nullptr);
        juce::MemoryBlock description;
        ok = ok && in != nullptr && in->readIntoMemoryBlock (description) > 0
             && writeSeed (folder, "pack-description", packDescriptionKind, description.getData(),
                           description.getSize());
        return ok;
    }

    int writeSeeds (const juce::File& folder)
    {
        auto& processor = *host->processor;
        auto* presets = processor.getPresetManager();
        bool ok = folder.createDirectory().wasOk();

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ok = ok && writeSeed (folder, "state-default", stateKind, state.getData(), state.getSize());

        ok = ok
             && writeSeed (folder, "preset-builtin-default", presetFileKind, KST_DefaultPreset::getData(),
                           KST_DefaultPreset::getSize());

        // Several sound parameters away from their defaults, spread over the table.
        const auto parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); i += 7)
            parameters[i]->setValueNotifyingHost (std::fmod (0.37f * (float) (i + 1), 1.0f));
        processor.getStateInformation (state);
        ok = ok && writeSeed (folder, "state-changed", stateKind, state.getData(), state.getSize());

        // A preset file exactly as the preset manager saves it.
        ok = ok && presets->saveNewPreset ("Seed", seedBank);
        juce::MemoryBlock preset;
        ok = ok && presets->getCurrentPreset().getFile().loadFileAsData (preset);
        ok = ok && writeSeed (folder, "preset-saved.mirl", presetFileKind, preset.getData(), preset.getSize());

        ok = ok && writePackSeeds (folder);

        drainMessages();
        if (! ok)
            std::fprintf (stderr, "tolvane fuzz: could not write every seed\n");
        return ok ? 0 : 1;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    host = new FuzzHost();
    host->folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tolvane-fuzz-", "", false);
    host->folder.createDirectory();
    setenv ("TOLVANE_INSTALLDIR", host->folder.getFullPathName().toRawUTF8(), 1);

    host->juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    host->processor = std::make_unique<MirelAudioProcessor>();
    // Pack import tells its outcome in message boxes; here nobody is there to close them.
    host->processor->getBankExportManager()->setNoticePresenter ([] (const KST_BankExportManager::Notice&) {});
    host->presetFile = getPatchesFolder().getChildFile ("Fuzz").getChildFile ("Input.mirl");
    host->presetFile.getParentDirectory().createDirectory();
    // Outside the main folder, as a pack on the user's desktop would be.
    host->packFile = host->folder.getChildFile ("Desktop").getChildFile ("Input.tolpack");
    host->packFile.getParentDirectory().createDirectory();
    host->seedSample = makeSampleWav();
    drainMessages();
    std::atexit (shutDown);

    if (const char* seeds = std::getenv ("TOLVANE_FUZZ_WRITE_SEEDS"))
    {
        // The instance goes before the process ends, as a host's does: what it owns must not
        // outlive the framework's count of live objects.
        const int status = writeSeeds (juce::File (seeds));
        shutDown();
        std::exit (status);
    }

    host->originalContent = contentFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* input, size_t inputSize)
{
    if (inputSize == 0)
        return 0;

    auto& processor = *host->processor;
    auto* presets = processor.getPresetManager();
    const auto kind = (InputKind) (input[0] % numInputKinds);
    const uint8_t* data = input + 1;
    const size_t size = inputSize - 1;

    switch (kind)
    {
        case stateKind:
            // The host's path: the state blob as a host restores it.
            processor.setStateInformation (data, (int) size);
            break;

        case presetFileKind:
            // The bytes as a preset file, read as the browser lists it and loaded as a
            // selected preset.
            if (host->presetFile.replaceWithData (data, size))
            {
                const KST_Preset listed (host->presetFile);
                presets->loadPreset (listed);
                juce::String sampleUuid;
                KST_PresetManager::getSampleUuidOfPresetFile (host->presetFile, sampleUuid);
            }
            break;

        case packArchiveKind:
            if (host->packFile.replaceWithData (data, size))
                importPackFile();
            break;

        case packDescriptionKind:
            if (writePackWithDescription (data, size))
                importPackFile();
            break;

        case numInputKinds: break;
    }

    checkStateRoundTrip();
    drainMessages();
    return 0;
}
