#include "content/KST_BankExportManager.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"
#include "content/KST_PackArchive.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_Platform.h"
#include "core/framework/KST_ProcessorInterface.h"

namespace
{
    const juce::String bankImageName { "bank.png" };
    constexpr int bankImageSide = 80;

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
        return getPatchesFolder().getChildFile (bankName);
    }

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
        if (! localPath.startsWithChar ('/') || localPath.containsChar ('\\'))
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

    // Copies every source file to its name in folder. Nothing in folder changes until every
    // copy has been made beside its target; then each replaces its target.
    bool copyAllInto (const juce::Array<juce::File>& sources, const juce::File& folder)
    {
        juce::OwnedArray<juce::TemporaryFile> copies;
        for (const auto& source : sources)
        {
            auto* copy = copies.add (new juce::TemporaryFile (folder.getChildFile (source.getFileName()),
                                                              juce::TemporaryFile::useHiddenFile));
            if (! source.copyFileTo (copy->getFile()))
                return false; // the copies made so far go with their TemporaryFile objects
        }

        bool ok = true;
        for (auto* copy : copies)
            ok = copy->overwriteTargetFileWithTemporary() && ok;
        return ok;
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

juce::File KST_BankExportManager::getTempFolder() const
{
    return getMainFolder().getChildFile ("Temp");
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
    record.detectedPitch = set.getDoubleValue ("detectedPitch", 0.0);
    record.primaryTag = set.getValue ("primaryTag");
    record.itemId = set.getIntValue ("itemId", 0);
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
    const auto temp = getTempFolder();
    if (! temp.createDirectory())
    {
        showPackResult (tempNotCreated, bankName);
        return false;
    }

    bool written = false;
    const auto files = collectPackFiles (bankName);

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

    temp.deleteRecursively();
    return written;
}

juce::Array<juce::File> KST_BankExportManager::collectPackFiles (const juce::String& bankName)
{
    juce::Array<juce::File> result;
    const auto dir = getBankFolder (bankName);
    if (dir == juce::File())
        return result;

    juce::XmlElement xml ("tolvane_pack");
    xml.setAttribute ("name", bankName);

    if (dir.isDirectory())
    {
        const auto samplesFolder = getSamplesFolder();
        for (const auto& file : dir.findChildFiles (juce::File::findFiles, true, "*"))
        {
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

    const auto description = getTempFolder().getChildFile (descriptionFileName);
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
    const auto packName = pack.getFileNameWithoutExtension();
    if (! KST_FileManager::isSafeName (packName))
        return false;

    const auto temp = getTempFolder();
    const auto dir = temp.getChildFile ("Import").getChildFile (packName);

    // The work folder is ours: whatever an earlier import left there is cleared, so that
    // nothing of another pack slips into this one.
    dir.deleteRecursively();
    bool ok = dir.createDirectory() && KST_PackArchive::extractAll (pack, dir).wasOk()
              && importUnpackedPack (dir, name);

    temp.deleteRecursively();
    return ok;
}

bool KST_BankExportManager::importUnpackedPack (const juce::File& dir, juce::String& name)
{
    const auto description = dir.getChildFile (descriptionFileName);
    juce::MemoryBlock block;
    if (! description.existsAsFile() || description.getSize() > KST_BinaryXml::maxFileBytes
        || ! description.loadFileAsData (block))
    {
        showPackResult (descriptionMissing, {});
        return false;
    }

    const auto xml = KST_BinaryXml::decode (block);
    if (xml == nullptr || ! KST_BinaryXml::tagIs (*xml, "tolvane_pack"))
        return false;

    name = xml->getStringAttribute ("name");

    //==========================================================================
    // Everything the pack asks for is checked before anything is written.
    const auto bankDir = getBankFolder (name);
    if (bankDir == juce::File() || library == nullptr)
        return false;

    const auto samplesFolder = getSamplesFolder();
    const auto tagFolder = samplesFolder.getChildFile (name);

    juce::Array<SampleRecord> records;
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

        const auto target = library->getSampleFile (record);
        const auto source = dir.getChildFile (record.local_path.fromLastOccurrenceOf ("/", false, false));
        if (! target.isAChildOf (samplesFolder) || ! source.existsAsFile()
            || ! (target.getParentDirectory().isDirectory() || target.getParentDirectory() == tagFolder))
            return false;

        records.add (record);
    }

    juce::Array<juce::File> bankFiles;
    bankFiles.addArray (dir.findChildFiles (juce::File::findFiles, false, "*.mirl;*.tolvx"));
    bankFiles.addArray (dir.findChildFiles (juce::File::findFiles, false, "*.bmp;*.png"));

    //==========================================================================
    // The samples, then the bank.
    if ((library->addTagIfMissing (name) || ! tagFolder.isDirectory()) && ! tagFolder.createDirectory())
    {
        showPackResult (sampleFolderNotCreated, {});
        return false;
    }

    for (const auto& record : records)
        if (! library->importPackSample (record, dir))
            return false;

    library->reloadSampleList();

    if (! bankDir.createDirectory() || ! copyAllInto (bankFiles, bankDir))
        return false;

    const auto thirdParty = dir.getChildFile ("ThirdParty");
    if (thirdParty.isDirectory())
        thirdParty.copyDirectoryTo (getMainFolder().getChildFile ("ThirdParty"));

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
        imagePreview = std::make_unique<juce::ImagePreviewComponent>();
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

bool KST_BankExportManager::storeBankImage (const juce::File& imageFile, const juce::String& bankName)
{
    const auto image = imageFile.existsAsFile() ? juce::ImageFileFormat::loadFrom (imageFile) : juce::Image();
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
