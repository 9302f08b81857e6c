#include "content/KST_PackLibrary.h"

#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    // The processor's library: records and tags in the shared sample database, files and the
    // list through the sample manager.
    class ProcessorPackLibrary final : public KST_PackLibrary
    {
    public:
        explicit ProcessorPackLibrary (KST_ProcessorInterface& p) : processor (p) {}

        SampleRecord getSampleByUuid (const juce::String& uuid) override
        {
            if (auto* store = KST_PersistentStore::getInstance())
                return store->getSampleByUuid (uuid);
            return {};
        }

        juce::File getSampleFile (const SampleRecord& record) override
        {
            auto* samples = processor.getSampleManager();
            return samples != nullptr ? samples->getSampleFile (record) : juce::File();
        }

        bool addTagIfMissing (const juce::String& tag) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->addTagIfMissing (tag);
        }

        bool importPackSample (const SampleRecord& record, const juce::File& folder) override
        {
            auto* samples = processor.getSampleManager();
            return samples != nullptr && samples->importPackSample (record, folder);
        }

        void reloadSampleList() override
        {
            if (auto* samples = processor.getSampleManager())
                samples->reloadSampleList();
        }

    private:
        KST_ProcessorInterface& processor;
    };
}

std::unique_ptr<KST_PackLibrary> KST_PackLibrary::forProcessor (KST_ProcessorInterface& processor)
{
    return std::make_unique<ProcessorPackLibrary> (processor);
}
