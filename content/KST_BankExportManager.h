#pragma once

#include "content/KST_PackLibrary.h"
#include "content/KST_SampleRecord.h"
#include "core/framework/KST_Message.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KST_OperationJournal;
class KST_ProcessorInterface;

// The pack manager: writes a bank of the Patches folder, with the library samples its presets
// use, into a pack archive; reads packs back into the library; sets a bank's picture; and
// tells the user the outcome of each in a message box.
//
// Everything runs on the message thread. The message boxes and file choosers go through the
// processor's platform and are asynchronous, so the host's message thread never runs a modal
// loop; the operations go on at once.
class KST_BankExportManager : public KST_MessageBroadcaster
{
public:
    // Codes of showPackResult; any other code shows nothing.
    enum ResultCode
    {
        importFailed = 0,
        importSucceeded = 1,
        exportFailed = 2,
        tempNotCreated = 4,
        descriptionMissing = 6,
        sampleFolderNotCreated = 7,
        noPresets = 8,
        invalidImage = 9,
        wrongImageSize = 10,
        imageUpdated = 11
    };

    // The code that the export's own success box carries to a notice listener.
    static constexpr int exportSucceeded = -1;

    // One message box as it is shown.
    struct Notice
    {
        int code = 0;
        juce::String title, text;
    };
    // Shows a notice; the default shows an information box with one "OK" button,
    // asynchronously, through the processor's platform. Tests may replace it.
    using NoticePresenter = std::function<void (const Notice&)>;

    // Touches no file. The library is the processor's sample manager and sample database.
    explicit KST_BankExportManager (KST_ProcessorInterface* processor);
    KST_BankExportManager (KST_ProcessorInterface* processor, std::unique_ptr<KST_PackLibrary> library);
    ~KST_BankExportManager() override;

    void setNoticePresenter (NoticePresenter presenter);

    //==========================================================================
    // Export.
    // Opens the save chooser; the export runs when a file has been chosen.
    void chooseAndExportPack (const juce::String& bankName);
    // Exports the bank to out (an empty File when the choice was cancelled) and shows the
    // outcome. The description is written to a work folder of this export's own below "Temp",
    // removed afterwards whatever happened. True when the archive was written.
    bool exportPack (const juce::String& bankName, const juce::File& out);
    // The archive's files in entry order: each file below the bank's folder, a preset's
    // library sample just before the preset, and last the description, which is written to
    // workFolder on the way. Empty when the bank name is not one plain folder name or the
    // description cannot be written.
    juce::Array<juce::File> collectPackFiles (const juce::String& bankName, const juce::File& workFolder);

    //==========================================================================
    // Import.
    // Opens the open chooser for ".tolpack" and ".tolvxpack" files.
    void chooseAndImportPack();
    // Imports a chosen file with the extension ".tolpack" or ".tolvxpack" (case-sensitive)
    // and shows the outcome; anything else (no file, a folder, another extension) is ignored.
    void importChosenFile (const juce::File& file);
    // Unpacks the pack into a work folder of this import's own below "Temp" (removed
    // afterwards) and imports it; name receives the pack's bank name. The description and
    // every entry are checked before anything is written; then every sample and bank file is
    // staged beside its place, and only when all are staged are they moved into place, with
    // the samples' rows and the tag written in the same database transaction. A refused or
    // failed pack leaves the library, the banks and the presets as they were. Samples never
    // overwrite a file that another record owns (KST_PackLibrary).
    //
    // The bank folder's lock (the one that saves, renames and favourites take) is held while
    // files are placed in the bank or taken back. Every step that changes the library is noted
    // in the work folder's journal (KST_OperationJournal) before it is taken, so that an import
    // that a crash cuts short is finished or undone by the next start (KST_LibraryRepair); an
    // import first does that for any other import whose process has gone.
    bool importPack (const juce::File& pack, juce::String& name);

    // The description of a pack: its bank name and sample records. False when the block does
    // not decode, its root is not "tolvane_pack", the bank name is not one plain folder name,
    // or a sample's path is not "/" followed by plain names.
    static bool readDescription (const juce::MemoryBlock& block, juce::String& name,
                                 juce::Array<SampleRecord>& records);

    //==========================================================================
    // Bank picture.
    // Opens the image chooser for the bank; always false (the outcome comes later).
    bool chooseBankImage (const juce::String& bankName);
    // Stores an 80 x 80 PNG or similar picture as the bank's "bank.png" (always PNG data),
    // shows the outcome and posts message type 15.
    bool storeBankImage (const juce::File& imageFile, const juce::String& bankName);
    static bool isValidBankImageSize (int width, int height);
    // A picture file (a bank's "bank.png", or one chosen for it) decoded, or an invalid image
    // when it is not a regular file of at most maxImageFileBytes or does not decode; tooLarge,
    // when given, tells whether it was a regular file over that size.
    static juce::Image readImageFile (const juce::File& file, bool* tooLarge = nullptr);
    // A bank's picture is 80 x 80 pixels, a few kilobytes as PNG; no picture file that could
    // become one comes near this.
    static constexpr juce::int64 maxImageFileBytes = 16 * 1024 * 1024;

    //==========================================================================
    // Messages.
    void showPackResult (int code, const juce::String& name);
    // The notice of a code, or false for a code that shows nothing.
    static bool getPackResultNotice (int code, const juce::String& name, Notice& notice);

    //==========================================================================
    // A sample record in the pack description.
    static juce::PropertySet sampleRecordToPropertySet (const SampleRecord& record);
    static void sampleRecordFromPropertySet (const juce::PropertySet& set, SampleRecord& record);

    static constexpr const char* descriptionFileName = "tolvane-pack.xml";

private:
    void showNotice (const Notice& notice);
    bool importUnpackedPack (KST_OperationJournal& journal, juce::String& name);

    KST_ProcessorInterface* processor;
    std::unique_ptr<KST_PackLibrary> library;
    // Made with the first image choice: a component needs the GUI to be up.
    std::unique_ptr<juce::ImagePreviewComponent> imagePreview;
    NoticePresenter presenter;

    JUCE_DECLARE_NON_COPYABLE (KST_BankExportManager)
};
