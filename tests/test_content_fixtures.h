#pragma once

#include "FakeProcessor.h"
#include "NullEngine.h"
#include "TestHelpers.h"
#include "content/KST_FileManager.h"
#include "content/KST_ModelManager.h"
#include "content/KST_PresetManager.h"
#include "content/KST_SampleManager.h"
#include "core/engine/KST_LevelManager_Mirel.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_ProcessorInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

namespace content_test
{
    // The names of the presets the browser lists now, in its order.
    inline juce::StringArray filteredNames (const KST_PresetManager& presets)
    {
        juce::StringArray names;
        for (auto* p : presets.getFilteredList())
            names.add (p->getName());
        return names;
    }

    // Points the main folder at a fresh sub-folder of the test binary's folder for the life of
    // the object, and back afterwards.
    class ScopedMainFolder
    {
    public:
        ScopedMainFolder()
        {
            const auto* outer = std::getenv ("TOLVANE_INSTALLDIR");
            previous = outer != nullptr ? outer : "";
            const auto base = previous.isNotEmpty() ? juce::File (previous)
                                                    : juce::File::getSpecialLocation (juce::File::tempDirectory);
            folder = base.getNonexistentChildFile ("content-", "", false);
            folder.createDirectory();
            setenv ("TOLVANE_INSTALLDIR", folder.getFullPathName().toRawUTF8(), 1);
            KST_FileManager::getInstance()->reloadLocations();
        }

        ~ScopedMainFolder()
        {
            if (previous.isNotEmpty())
                setenv ("TOLVANE_INSTALLDIR", previous.toRawUTF8(), 1);
            else
                unsetenv ("TOLVANE_INSTALLDIR");
            KST_FileManager::getInstance()->reloadLocations();
            folder.deleteRecursively();
        }

        juce::File patches() const { return folder.getChildFile ("Patches"); }

        juce::File folder;

    private:
        juce::String previous;
    };

    // An engine that only counts what the preset manager asks of it. With stallBackgroundData
    // its background data never comes, as with model files on storage that does not answer: the
    // wait for it lasts until it is called off.
    class CountingEngine final : public tolvane_test::NullEngine
    {
    public:
        std::atomic<int> resets { 0 }, notesReleased { 0 };
        std::atomic<bool> stallBackgroundData { false }, waitingForBackgroundData { false },
            backgroundWaitCalledOff { false };

        void resetAllModules() override { ++resets; }
        void allNotesOff() override { ++notesReleased; }
        bool waitForBackgroundData (const std::function<bool()>& cancelled) override
        {
            if (! stallBackgroundData.load())
                return true;
            waitingForBackgroundData = true;
            // Bounded, so that a wait nobody calls off fails the test instead of hanging it.
            const auto end = tolvane_test::deadlineIn (10000);
            while (! cancelled() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (1);
            backgroundWaitCalledOff = cancelled();
            return false;
        }
    };

    // The content side of the processor: settings, the 136 parameters and the preset manager,
    // built in the processor's order, on an engine that counts; with the sample library when
    // asked for (the engine then still plays nothing).
    class ContentProcessor final : public tolvane_test::FakeProcessorBase
    {
    public:
        explicit ContentProcessor (bool withSampleLibrary = false)
        {
            if (withSampleLibrary)
                samples = std::make_unique<KST_SampleManager>();
            settings = std::make_unique<KST_ModelManager> (this);
            parameters = std::make_unique<KST_ParameterManager> (this);
            linkSampleRegionParameters (*this);
            presets = std::make_unique<KST_PresetManager> (this);
            settings->applySettingsToParameters();
        }

        ~ContentProcessor() override
        {
            presets.reset();
            parameters.reset();
            settings.reset();
        }

        KST_Parameter& parameter (const juce::String& identifier)
        {
            return *parameters->getParameterByName (identifier);
        }
        float value (const juce::String& identifier) { return parameter (identifier).getValue(); }

        CountingEngine engine;
        std::unique_ptr<KST_SampleManager> samples;
        std::unique_ptr<KST_ModelManager> settings;
        std::unique_ptr<KST_ParameterManager> parameters;
        std::unique_ptr<KST_PresetManager> presets;
        std::atomic<int> suspensions { 0 }, resumptions { 0 };

        KST_ModelManager* getModelManager() override { return settings.get(); }
        KST_ParameterManager* getParameterManager() override { return parameters.get(); }
        KST_LevelManagerInterface* getLevelManager() override { return &engine; }
        KST_SampleManager* getSampleManager() override { return samples.get(); }
        KST_PresetManager* getPresetManager() override { return presets.get(); }
        void setProcessingSuspended (bool shouldBeSuspended) override
        {
            ++(shouldBeSuspended ? suspensions : resumptions);
            FakeProcessorBase::setProcessingSuspended (shouldBeSuspended);
        }
    };

    // Two writers of one file as two processes meet: first runs here, and at its first flush
    // (it has read what it merges and is about to replace the file) second starts on another
    // thread and gets up to 300 ms to finish before first goes on.
    struct WritersAtOnce
    {
        bool secondStarted = false, firstWritten = false, secondWritten = false;
    };
    inline WritersAtOnce writeWhileTheFirstIsAboutToReplace (const std::function<bool()>& first,
                                                             const std::function<bool()>& second)
    {
        std::atomic<bool> started { false };
        std::future<bool> secondWrite;
        KST_FileManager::setFlushObserver (
            [&] (const juce::File&)
            {
            if (started.exchange (true))
                return;
            secondWrite = std::async (std::launch::async, second);
            secondWrite.wait_for (std::chrono::milliseconds (300));
        });
        WritersAtOnce outcome;
        outcome.firstWritten = first();
        outcome.secondWritten = secondWrite.valid() && secondWrite.get();
        KST_FileManager::setFlushObserver (nullptr);
        outcome.secondStarted = started.load();
        return outcome;
    }

    // Writes a preset file holding the given element.
    bool writePresetFile (const juce::File& file, const juce::XmlElement& element);

    // A "mirel_preset" element with an info and the given parameter values.
    std::unique_ptr<juce::XmlElement>
    makePresetXml (const juce::String& name, const juce::String& uuid,
                   std::initializer_list<std::pair<const char*, const char*>> values = {});
}
