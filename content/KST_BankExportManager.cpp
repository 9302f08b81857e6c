#include "content/KST_BankExportManager.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"
#include "content/KST_LibraryRepair.h"
#include "content/KST_OperationJournal.h"
#include "content/KST_PackArchive.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_GuardedRead.h"
#include "core/framework/KST_Platform.h"
#include "core/framework/KST_ProcessorInterface.h"

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace
{
    const juce::String bankImageName { "bank.png" };
    constexpr int bankImageSide = 80;
    // As long as a save or a rename waits for the bank.
    constexpr int importBankLockTimeoutMs = 2000;

    juce::File getMainFolder()
    {
        return KST_FileManager::getInstance()->getMainFolder();
    }
    juce::File getPatchesFolder()
    {
        return KST_FileManager::getInstance()->getPatchesFolder();
    }
    juce::File getSamplesFolder()
    {
        return KST_FileManager::getInstance()->getSamplesFolder();
    }

    juce::File getDesktop()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    }

    // The bank's folder directly below Patches, or an invalid File for a name that is not one
    // plain folder name.
    juce::File getBankFolder (const juce::String& bankName)
    {
        if (! KST_FileManager::isSafeName (bankName))
            return {};
        const auto patches = getPatchesFolder();
        const auto folder = patches.getChildFile (bankName);
        return folder.getParentDirectory() == patches ? folder : juce::File();
    }

    // The framework's preview reads the file the user points at in the chooser as it finds
    // it; a pipe or a device there would hold the chooser. Only a regular file of a picture's
    // size is handed on, anything else shows as no file.
    struct RegularFileImagePreview final : juce::ImagePreviewComponent
    {
        void selectedFileChanged (const juce::File& file) override
        {
            const KST_GuardedRead look (file, KST_BankExportManager::maxImageFileBytes);
            juce::ImagePreviewComponent::selectedFileChanged (look.isOpen() ? file : juce::File());
        }
    };

    // Opens the chooser through the processor's platform (nothing without one); onChosen gets
    // the first chosen file, or an empty File when the choice was cancelled.
    void chooseOneFile (KST_ProcessorInterface* processor, const KST_Platform::FileChoice& choice,
                        std::function<void (const juce::File&)> onChosen)
    {
        if (auto* platform = processor != nullptr ? processor->getPlatform() : nullptr)
            platform->chooseFiles (choice, [callback = std::move (onChosen)] (const juce::Array<juce::File>& files)
                                   { callback (files.isEmpty() ? juce::File() : files.getFirst()); });
    }

    juce::String quotedTitle (const juce::String& name, const juce::String& what)
    {
        return " \"" + name + "\" " + what;
    }

    // A record's library path as a pack may carry it: "/" followed by plain names (the tag
    // folder, then the file), leading to a file inside the Samples folder.
    bool isSafeLibraryPath (const juce::String& localPath)
    {
        // No longer than an archive's entry names: a path of thousands of parts would exhaust
        // the stack where it is checked against the Samples folder.
        if (localPath.getNumBytesAsUTF8() > KST_PackArchive::maxEntryNameBytes || ! localPath.startsWithChar ('/')
            || localPath.containsChar ('\\'))
            return false;

        juce::StringArray parts;
        parts.addTokens (localPath.substring (1), "/", {});
        if (parts.size() < 2)
            return false;

        for (const auto& part : parts)
            if (! KST_FileManager::isSafeName (part))
                return false;
        return true;
    }

    // Folders made for an import, removed again (when still empty) if it fails; each is noted
    // in the import's journal before it is made.
    struct MadeFolders
    {
        explicit MadeFolders (KST_OperationJournal& journalToUse) : journal (journalToUse) {}

        bool make (const juce::File& folder)
        {
            // Another import of the same pack may make it at the same moment: a folder that is
            // there by now serves as well (no link does), but it is that import's to remove.
            if (folder.isDirectory())
                return true;
            if (! journal.willMakeFolder (folder))
                return false;
#if JUCE_WINDOWS
            const bool madeHere = folder.createDirectory().wasOk();
#else
            const bool madeHere = folder.getParentDirectory().createDirectory().wasOk()
                                  && ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0;
#endif
            if (! folder.isDirectory() || folder.isSymbolicLink())
                return false;
            if (madeHere)
                made.add (folder);
            return true;
        }

        // The bank's lock is released by then, and nobody else knew the folder.
        void removeEmpty()
        {
            for (int i = made.size(); --i >= 0;)
                KST_FileManager::removeFolderIfEmpty (made.getReference (i));
        }

        KST_OperationJournal& journal;
        juce::Array<juce::File> made;
    };

    // A bank file, staged as a hidden copy in the bank's folder.
    struct StagedFile
    {
        juce::File staged, target;
    };

    // Every copy is noted in the journal under the name it will get before the first is made.
    bool stageBankFiles (const juce::Array<juce::File>& sources, const juce::File& bankFolder,
                         juce::Array<StagedFile>& staged, KST_OperationJournal& journal)
    {
        juce::Array<juce::File> names;
        for (const auto& source : sources)
            names.add (KST_FileManager::hiddenSiblingOf (bankFolder.getChildFile (source.getFileName()), "part"));
        if (! journal.willStage (names))
            return false;

        for (int i = 0; i < sources.size(); ++i)
        {
            if (! KST_FileManager::stageCopyAs (sources.getReference (i), names.getReference (i)))
                return false;
            staged.add ({ names.getReference (i), bankFolder.getChildFile (sources.getReference (i).getFileName()) });
        }
        return true;
    }

    // Presets and pictures replace the bank's files of the same names.
    bool placeBankFiles (juce::Array<StagedFile>& staged, KST_PlacementLog& log)
    {
        for (auto& file : staged)
        {
            if (! log.replace (file.staged, file.target))
                return false;
            file.staged = juce::File();
        }
        return true;
    }

    void dropStagedBankFiles (const juce::Array<StagedFile>& staged)
    {
        for (const auto& file : staged)
            if (file.staged != juce::File())
                file.staged.deleteFile();
    }
}

//==============================================================================
KST_BankExportManager::KST_BankExportManager (KST_ProcessorInterface* processorToUse)
    : KST_BankExportManager (processorToUse,
                             processorToUse != nullptr ? KST_PackLibrary::forProcessor (*processorToUse) : nullptr)
{
}

KST_BankExportManager::KST_BankExportManager (KST_ProcessorInterface* processorToUse,
                                              std::unique_ptr<KST_PackLibrary> libraryToUse)
    : processor (processorToUse), library (std::move (libraryToUse))
{
}

KST_BankExportManager::~KST_BankExportManager() = default;

void KST_BankExportManager::setNoticePresenter (NoticePresenter newPresenter)
{
    presenter = std::move (newPresenter);
}

//==============================================================================
bool KST_BankExportManager::getPackResultNotice (int code, const juce::String& name, Notice& notice)
{
    juce::String text;
    switch (code)
    {
        case importFailed: text = "We were not able to import the pack."; break;
        case importSucceeded:
            text = "You can find the sounds in the browser, just click on the tag with the name of the bank";
            break;
        case exportFailed: text = "We were not able to export the pack."; break;
        case tempNotCreated:
            text =
                "We were not able to export the pack. Seem's something is blocking us from writing to the hard-disk.";
            break;
        case descriptionMissing:
            text = "We were not able to import the pack. Seem's that tolvane_pack.xml is missing.";
            break;
        case sampleFolderNotCreated:
            text =
                "We were not able to import the pack. Seem's that we couldn't create the sample folder for the pack.";
            break;
        case noPresets: text = "The pack you are exporting contains no presets."; break;
        case invalidImage: text = "The image you selected seems to be invalid."; break;
        case wrongImageSize:
            text =
                "The image you selected is the wrong size. It needs to be an exact square .png or .bmp meausring 80px by 80px.";
            break;
        case imageUpdated: text = "We've updated the image for the pack, you should see it in the browser now"; break;
        default: return false;
    }

    notice.code = code;
    notice.text = text;
    notice.title = code == importSucceeded ? quotedTitle (name, "Pack Imported!")
                   : code == imageUpdated  ? quotedTitle (name, "Pack Image Updated!")
                                           : juce::String ("Oops!");
    return true;
}

void KST_BankExportManager::showPackResult (int code, const juce::String& name)
{
    Notice notice;
    if (getPackResultNotice (code, name, notice))
        showNotice (notice);
}

void KST_BankExportManager::showNotice (const Notice& notice)
{
    if (presenter != nullptr)
    {
        presenter (notice);
        return;
    }

    if (auto* platform = processor != nullptr ? processor->getPlatform() : nullptr)
        platform->showMessageBox (juce::MessageBoxIconType::InfoIcon, notice.title, notice.text);
}

//==============================================================================
juce::PropertySet KST_BankExportManager::sampleRecordToPropertySet (const SampleRecord& record)
{
    juce::PropertySet set (false); // keys are case-sensitive
    set.setValue ("name", record.name);
    set.setValue ("local_path", record.local_path);
    set.setValue ("hash", record.hash);
    set.setValue ("uuid", record.uuid);
    set.setValue ("midiNote", record.midiNote);
    set.setValue ("tags", record.tags);
    set.setValue ("type", record.type);
    set.setValue ("detectedPitch", juce::var (record.detectedPitch));
    set.setValue ("primaryTag", record.primaryTag);
    set.setValue ("itemId", record.itemId);
    set.setValue ("source", record.source);
    return set;
}

void KST_BankExportManager::sampleRecordFromPropertySet (const juce::PropertySet& set, SampleRecord& record)
{
    record.name = set.getValue ("name");
    record.local_path = set.getValue ("local_path");
    record.hash = set.getValue ("hash");
    record.uuid = set.getValue ("uuid");
    record.midiNote = set.getValue ("midiNote");
    record.tags = set.getValue ("tags");
    record.type = set.getValue ("type");
    record.detectedPitch = set.containsKey ("detectedPitch")
                               ? KST_BinaryXml::readDouble (set.getValue ("detectedPitch"))
                               : 0.0;
    record.primaryTag = set.getValue ("primaryTag");
    record.itemId = set.containsKey ("itemId") ? KST_BinaryXml::readInt (set.getValue ("itemId")) : 0;
    record.source = set.getValue ("source");
}

//==============================================================================
void KST_BankExportManager::chooseAndExportPack (const juce::String& bankName)
{
    KST_Platform::FileChoice choice;
    choice.title = "Choose where to export the pack...";
    choice.initialLocation = getDesktop().getChildFile (bankName + ".tolpack");
    choice.patterns = "*";
    choice.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    chooseOneFile (processor, choice, [this, bankName] (const juce::File& file) { exportPack (bankName, file); });
}

bool KST_BankExportManager::exportPack (const juce::String& bankName, const juce::File& out)
{
    // A folder of its own: another instance exporting or importing at the same time has its
    // own, and neither removes the other's.
    const KST_OperationJournal work ("Export");
    if (! work.isValid())
    {
        showPackResult (tempNotCreated, bankName);
        return false;
    }

    bool written = false;
    const auto files = collectPackFiles (bankName, work.getFolder());

    if (files.size() == 1)
        showPackResult (noPresets, bankName);

    // An empty file list means the description could not be written; the archive would lack it.
    if (! files.isEmpty() && out != juce::File() && KST_PackArchive::write (files, out))
    {
        written = true;
        showNotice ({ exportSucceeded, quotedTitle (bankName, "Pack Exported!"),
                      "You can find it here: " + out.getFullPathName() });
    }
    else
    {
        showPackResult (exportFailed, bankName);
    }

    return written;
}

juce::Array<juce::File> KST_BankExportManager::collectPackFiles (const juce::String& bankName,
                                                                 const juce::File& workFolder)
{
    juce::Array<juce::File> result;
    const auto dir = getBankFolder (bankName);
    if (dir == juce::File() || ! workFolder.isDirectory())
        return result;

    juce::XmlElement xml ("tolvane_pack");
    xml.setAttribute ("name", bankName);

    if (dir.isDirectory())
    {
        const auto samplesFolder = getSamplesFolder();
        for (const auto& file : dir.findChildFiles (juce::File::findFiles, true, "*"))
        {
            // The folder's lock file and the temporaries of writes under way are not the bank's.
            if (KST_FileManager::isWorkFileName (file.getFileName()))
                continue;

            juce::String uuid;
            if (library != nullptr && file.getFileExtension() == ".mirl"
                && KST_PresetManager::getSampleUuidOfPresetFile (file, uuid))
            {
                auto record = library->getSampleByUuid (uuid);
                const auto sampleFile = library->getSampleFile (record);

                // Only files of the library go into a pack, whatever a record's path says.
                if (sampleFile.existsAsFile() && sampleFile.isAChildOf (samplesFolder))
                {
                    result.add (sampleFile);
                    if (record.source != "factory")
                    {
                        record.source = "SoundDesigner";
                        record.primaryTag = bankName;
                        record.local_path = "/" + bankName + "/" + sampleFile.getFileName();
                    }
                    xml.addChildElement (sampleRecordToPropertySet (record).createXml ("sample").release());
                }
            }
            result.add (file);
        }
    }

    const auto description = workFolder.getChildFile (descriptionFileName);
    const auto block = KST_BinaryXml::encode (xml);
    if (! KST_FileManager::replaceFileContents (description, block.getData(), block.getSize()))
        return {};

    result.add (description);
    return result;
}

//==============================================================================
void KST_BankExportManager::chooseAndImportPack()
{
    KST_Platform::FileChoice choice;
    choice.title = "Choose the pack you want to import...";
    choice.initialLocation = getDesktop();
    choice.patterns = "*.tolpack;*.tolvxpack";
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooseOneFile (processor, choice, [this] (const juce::File& file) { importChosenFile (file); });
}

void KST_BankExportManager::importChosenFile (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    if (! file.existsAsFile() || (extension != ".tolpack" && extension != ".tolvxpack"))
        return;

    juce::String name;
    const bool ok = importPack (file, name);
    showPackResult (ok ? importSucceeded : importFailed, name);
}

bool KST_BankExportManager::importPack (const juce::File& pack, juce::String& name)
{
    // An import that a crash cut short is finished or undone first, so that this one finds the
    // library whole (and does not file its samples beside files that no row names).
    if (auto* store = KST_PersistentStore::getInstance())
        KST_LibraryRepair::repairAbandonedOperations (*store, getMainFolder());

    // A folder of its own, whatever the pack's file is called: two imports at once (of other
    // packs or the same one) never share or remove each other's work.
    KST_OperationJournal work ("Import");
    return work.isValid() && KST_PackArchive::extractAll (pack, work.getFolder()).wasOk()
           && importUnpackedPack (work, name);
}

bool KST_BankExportManager::readDescription (const juce::MemoryBlock& block, juce::String& name,
                                             juce::Array<SampleRecord>& records)
{
    records.clearQuick();
    const auto xml = KST_BinaryXml::decode (block);
    if (xml == nullptr || ! KST_BinaryXml::tagIs (*xml, "tolvane_pack"))
        return false;

    name = xml->getStringAttribute ("name");
    if (! KST_FileManager::isSafeName (name))
        return false;

    for (auto* child : xml->getChildIterator())
    {
        if (! KST_BinaryXml::tagIs (*child, "sample"))
            continue;

        SampleRecord record;
        juce::PropertySet set (false);
        set.restoreFromXml (*child);
        sampleRecordFromPropertySet (set, record);

        if (! isSafeLibraryPath (record.local_path))
            return false;
        records.add (record);
    }
    return true;
}

bool KST_BankExportManager::importUnpackedPack (KST_OperationJournal& journal, juce::String& name)
{
    const auto dir = journal.getFolder();
    const auto description = dir.getChildFile (descriptionFileName);
    juce::MemoryBlock block;
    if (KST_GuardedRead::readWhole (description, KST_BinaryXml::maxFileBytes, block)
        != KST_GuardedRead::Outcome::opened)
    {
        showPackResult (descriptionMissing, {});
        return false;
    }

    //==========================================================================
    // Everything the pack asks for is checked before anything is written.
    juce::Array<SampleRecord> records;
    if (! readDescription (block, name, records) || library == nullptr)
        return false;

    const auto bankDir = getBankFolder (name);
    const auto samplesFolder = getSamplesFolder();
    const auto tagFolder = samplesFolder.getChildFile (name);

    juce::Array<KST_PackSample> samples;
    for (const auto& record : records)
    {
        const auto target = library->getSampleFile (record);
        const auto source = dir.getChildFile (record.local_path.fromLastOccurrenceOf ("/", false, false));
        if (! target.isAChildOf (samplesFolder) || ! source.existsAsFile()
            || ! (target.getParentDirectory().isDirectory() || target.getParentDirectory() == tagFolder))
            return false;

        samples.add ({ record, source, {} });
    }

    juce::Array<juce::File> bankFiles;
    bankFiles.addArray (dir.findChildFiles (juce::File::findFiles, false, "*.mirl;*.tolvx"));
    bankFiles.addArray (dir.findChildFiles (juce::File::findFiles, false, "*.bmp;*.png"));

    //==========================================================================
    // Staged: every sample and bank file is copied, whole and flushed, beside the place it
    // goes to, under a hidden name. Nothing the library or the browser shows has changed.
    // Every step that changes a folder of the library is noted in the journal first.
    MadeFolders made (journal);
    if (! made.make (tagFolder))
    {
        showPackResult (sampleFolderNotCreated, {});
        return false;
    }

    juce::Array<StagedFile> stagedBank;
    KST_PlacementLog log (&journal);
    bool ok = made.make (bankDir) && library->stageSamples (samples, &journal)
              && stageBankFiles (bankFiles, bankDir, stagedBank, journal);

    // The bank's lock, which saves, renames and favourites take, is held from the first file
    // placed to the last one kept aside or taken back: a preset that another instance moves
    // into the bank meanwhile is neither replaced unseen nor removed by a rollback.
    std::unique_ptr<KST_FileManager::FolderLock> bankLock;
    if (ok)
    {
        bankLock = std::make_unique<KST_FileManager::FolderLock> (bankDir, importBankLockTimeoutMs);
        ok = ! bankLock->hasTimedOut();
    }

    // Placed: the samples, then the bank, each file in one rename, and the rows and the tag,
    // in one transaction of the database; a failure anywhere takes all of it back.
    ok = ok
         && library->runInTransaction (
             [&]
             {
        bool added = false;
        if (! library->placeSamples (samples, log) || ! placeBankFiles (stagedBank, log)
            || ! library->ensureTag (name, added))
            return false;
        if (added)
            journal.tagAdded (name);
        return journal.placed();
            });

    if (! ok)
    {
        log.rollback();
        KST_PackLibrary::dropStaged (samples);
        dropStagedBankFiles (stagedBank);
        bankLock.reset();
        made.removeEmpty();
        return false;
    }

    // Committed: what is left is tidying, which the next start finishes if this one cannot.
    journal.committed();
    log.finish();
    bankLock.reset();
    library->reloadSampleList();

    const auto thirdParty = dir.getChildFile ("ThirdParty");
    if (thirdParty.isDirectory())
        KST_FileManager::copyFolder (thirdParty, getMainFolder().getChildFile ("ThirdParty"));

    if (processor != nullptr)
        if (auto* presets = processor->getPresetManager())
        {
            presets->rebuildPresetList();
            presets->updateFilteredList();
        }

    return true;
}

//==============================================================================
bool KST_BankExportManager::chooseBankImage (const juce::String& bankName)
{
    if (imagePreview == nullptr)
        imagePreview = std::make_unique<RegularFileImagePreview>();
    imagePreview->setSize (200, 200);

    KST_Platform::FileChoice choice;
    choice.title = "Choose an image to open...";
    choice.initialLocation = getDesktop().getChildFile (bankImageName);
    choice.patterns = "*.png;*.bmp";
    choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    choice.preview = imagePreview.get();
    // A cancelled choice is an invalid image and says so.
    chooseOneFile (processor, choice, [this, bankName] (const juce::File& file) { storeBankImage (file, bankName); });
    return false;
}

bool KST_BankExportManager::isValidBankImageSize (int width, int height)
{
    return width == bankImageSide && height == bankImageSide;
}

juce::Image KST_BankExportManager::readImageFile (const juce::File& file, bool* tooLarge)
{
    juce::MemoryBlock data;
    const auto outcome = KST_GuardedRead::readWhole (file, maxImageFileBytes, data);
    if (tooLarge != nullptr)
        *tooLarge = outcome == KST_GuardedRead::Outcome::tooLarge;
    if (outcome != KST_GuardedRead::Outcome::opened)
        return {};
    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

bool KST_BankExportManager::storeBankImage (const juce::File& imageFile, const juce::String& bankName)
{
    // No picture of 80 x 80 pixels comes near the size the reader takes, so one beyond it (a
    // photo, a screenshot of a large screen) is told that it has the wrong size.
    bool tooLarge = false;
    const auto image = readImageFile (imageFile, &tooLarge);
    if (tooLarge)
    {
        showPackResult (wrongImageSize, {});
        return false;
    }
    if (! image.isValid())
    {
        showPackResult (invalidImage, {});
        return false;
    }

    if (! isValidBankImageSize (image.getWidth(), image.getHeight()))
    {
        showPackResult (wrongImageSize, {});
        return false;
    }

    const auto dir = getBankFolder (bankName);
    if (dir == juce::File() || ! dir.isDirectory())
        return false;

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
        return false;

    // Through a temporary sibling: a failed write keeps the old picture.
    if (! KST_FileManager::replaceFileContents (dir.getChildFile (bankImageName), png.getData(), png.getDataSize()))
        return false;

    showPackResult (imageUpdated, bankName);
    sendMessage (new KST_Message (KST_MessageTypes::bankImageStored), posted);
    return true;
}
