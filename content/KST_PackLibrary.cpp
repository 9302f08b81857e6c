#include "content/KST_PackLibrary.h"

#include "content/KST_FileManager.h"
#include "content/KST_PersistentStore.h"

namespace
{
    // The processor's library: records and tags in the shared sample database, files in the
    // Samples folder.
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
            // The Samples folder's path followed directly by the record's path.
            return juce::File (KST_FileManager::getInstance()->getSamplesFolder().getFullPathName() + record.local_path);
        }

        bool addTagIfMissing (const juce::String& tag) override
        {
            auto* store = KST_PersistentStore::getInstance();
            return store != nullptr && store->addTagIfMissing (tag);
        }

        bool importPackSample (const SampleRecord& record, const juce::File& folder) override
        {
            auto* store = KST_PersistentStore::getInstance();
            if (store == nullptr)
                return false;

            const bool known = store->containsSample (record.uuid);
            const auto target = getSampleFile (record);
            const auto source = folder.getChildFile (record.local_path.fromLastOccurrenceOf ("/", false, false));

            // Through a temporary sibling: a failed copy keeps the library's file.
            juce::TemporaryFile copy (target, juce::TemporaryFile::useHiddenFile);
            if (! source.existsAsFile() || ! source.copyFileTo (copy.getFile()) || ! copy.overwriteTargetFileWithTemporary())
                return false;
            // A known sample keeps its row; only its file is replaced.
            return known || store->addSampleRecord (record);
        }

        // The processor keeps no sample list of its own yet; once its sample manager exists,
        // this is where the list is re-read after an import.
        void reloadSampleList() override { juce::ignoreUnused (processor); }

    private:
        KST_ProcessorInterface& processor;
    };
}

std::unique_ptr<KST_PackLibrary> KST_PackLibrary::forProcessor (KST_ProcessorInterface& processor)
{
    return std::make_unique<ProcessorPackLibrary> (processor);
}
