/*
 * Builds the sound designers' overlay, a centred 400 x 390 box on a dimmed 960 x 700 area, for the
 * sample the level manager has loaded at index 0. The constructor lays out the add-mode texts and
 * then calls setUpEditMode, which switches the texts and the button to edit mode when a sample is
 * loaded. addSampleToFactory checks the chosen tag and, if the tag changed, copies the audio file
 * into that tag's samples folder. It then stores the new record through sampleChanged and only
 * after that deletes the old file; a failure along the way restores the record and reports it with
 * showOops. deleteSample and a click outside the box both send "hide panel" to the owner.
 */
#include "ui/editor/KST_SampleToFactoryDialog.h"

#include "content/KST_FileManager.h"
#include "content/KST_Sample.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"

namespace
{
    // The look-and-feel's title, medium and default fonts: one typeface at 20, 16 and 14.
    juce::Font titleFont()
    {
        return KST_ButtonStyle::titleFont();
    }
    juce::Font mediumFont()
    {
        return KST_ParameterFonts::defaultFont().withHeight (16.0f);
    }
    juce::Font defaultFont()
    {
        return KST_ParameterFonts::defaultFont();
    }
}

const char* const KST_SampleToFactoryDialog::addInstructions =
    "If you're reading this, you're a sound designer! Here you can add a sample to the factory bank.\n"
    "\n"
    "1) Select a tag for the sample, this will the heading it will show up under.\n"
    "2) Give it a descriptive display name.\n"
    "3) Press \"Add To Factory\" to copy the audio file to the factory bank.\n";

const char* const KST_SampleToFactoryDialog::editInstructions =
    "If you're reading this, you're a sound designer! Here you can edit a sample's meta data.\n"
    "\n"
    "1) You can update the main tag.\n"
    "2) You can change the descriptive name.\n"
    "3) Press \"Save\" to save changes you've made.\n"
    "4) \"Delete\" removes a sample from Tolvane, there is no going back!!\n";

KST_SampleToFactoryDialog::KST_SampleToFactoryDialog (KST_EditorInterface* editorToUse)
    : juce::Component ("sample-to-factory dialog"), editor (editorToUse)
{
    setSize (960, 700);
    // With the 960 x 700 size just set, x0 = (960 - 400) / 2 = 280 and y0 = (700 - 390) / 2 = 155.
    // paint and mouseDown use the same 400 x 390 box, so all three must change together.
    x0 = (getWidth() - 400) / 2;
    y0 = (getHeight() - 390) / 2;

    KST_DialogStyle::setUpLabel (titleLabel, labelLookAndFeel, { x0 + 10, y0 + 20, 390, 20 }, titleFont(),
                                 "Add Imported Sample To Factory", juce::Justification::centred);
    KST_DialogStyle::setUpLabel (instructionsLabel, labelLookAndFeel, { x0 + 10, y0 + 40, 380, 120 }, defaultFont(),
                                 addInstructions, juce::Justification::centredLeft);
    instructionsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff838383));
    KST_DialogStyle::setUpLabel (tagLabel, labelLookAndFeel, { x0, y0 + 160, 400, 20 }, mediumFont(),
                                 "Select a tag for the sample", juce::Justification::centredTop);
    tagLabel.setColour (juce::Label::textColourId, juce::Colour (KST_DialogStyle::accent));

    tagComboBox.setBounds (x0 + 70, y0 + 190, 260, 30);
    KST_DialogStyle::styleChooser (tagComboBox);
    tagComboLookAndFeel.applyTo (tagComboBox);
    // Without an editor or level manager the chooser stays empty. Empty tag names are skipped, but
    // each item keeps the ID index + 1, so an ID still points back to its position in getTagNames;
    // the offset also keeps IDs above 0, which JUCE's ComboBox does not accept as an item ID.
    if (auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr)
    {
        const auto tags = engine->getTagNames();
        for (int i = 0; i < tags.size(); ++i)
            if (tags[i].isNotEmpty())
                tagComboBox.addItem (tags[i], i + 1);
    }
    // ID 1 is the first entry of getTagNames; if that name was empty and skipped, no item carries
    // ID 1.
    tagComboBox.setSelectedId (1, juce::dontSendNotification);

    KST_DialogStyle::setUpLabel (displayNameLabel, labelLookAndFeel, { x0, y0 + 240, 400, 20 }, mediumFont(),
                                 "Set display name", juce::Justification::centredTop);
    displayNameLabel.setColour (juce::Label::textColourId, juce::Colour (KST_DialogStyle::accent));

    nameEditor.setBounds (x0 + 70, y0 + 270, 260, 30);
    KST_DialogStyle::styleNameField (nameEditor, juce::Colour (0x00000000));
    nameEditor.setTextToShowWhenEmpty ("A Descriptive Name", juce::Colour (0xffffffff));

    storeButton.setBounds (x0 + 70, y0 + 320, 120, 30);
    KST_DialogStyle::styleActionButton (storeButton);
    storeButton.onClick = [this] { addSampleToFactory(); };

    // Only the top-left is set here: 7 px below the store button's top, which gives 482 with y0 =
    // 155.
    deleteButton.setTopLeftPosition (x0 + 240, (int) ((float) y0 + 320.0f + 7.0f));
    deleteButton.setTextColour (juce::Colour (0xff838383));
    deleteButton.onClick = [this] { deleteSample(); };

    // The success and result labels cover the same rows as the tag and name inputs (y0 + 220 to y0
    // + 320), so they are added hidden further down and only shown by showSuccess after the inputs
    // are hidden.
    KST_DialogStyle::setUpLabel (successLabel, labelLookAndFeel, { x0, y0 + 220, 400, 20 }, mediumFont(), "Success!",
                                 juce::Justification::centredTop);
    successLabel.setColour (juce::Label::textColourId, juce::Colour (KST_DialogStyle::accent));
    KST_DialogStyle::setUpLabel (resultLabel, labelLookAndFeel, { x0, y0 + 240, 400, 80 }, mediumFont(), {},
                                 juce::Justification::centredTop);
    resultLabel.setColour (juce::Label::textColourId, juce::Colour (KST_DialogStyle::accent));

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (instructionsLabel);
    addAndMakeVisible (tagLabel);
    addAndMakeVisible (tagComboBox);
    addAndMakeVisible (displayNameLabel);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (storeButton);
    addAndMakeVisible (deleteButton);
    addChildComponent (successLabel);
    addChildComponent (resultLabel);

    // This runs last because matching the sample's tag needs the chooser's items to exist already.
    setUpEditMode();
}

KST_SampleToFactoryDialog::~KST_SampleToFactoryDialog() = default;

void KST_SampleToFactoryDialog::setUpEditMode()
{
    // Without a loaded sample, the dialog keeps the add-mode texts and the "Add To Factory" label.
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* sample = engine != nullptr ? engine->getLoadedSample (0) : nullptr;
    if (sample == nullptr)
        return;

    titleLabel.setText ("Edit Sample", juce::dontSendNotification);
    instructionsLabel.setText (editInstructions, juce::dontSendNotification);
    displayNameLabel.setText ("Update display name", juce::dontSendNotification);
    nameEditor.setText (sample->record.name, false);
    tagLabel.setText ("Update the tag", juce::dontSendNotification);

    // If no item's text equals the sample's primary tag, the constructor's selection stays. If
    // several items match, the last one wins.
    for (int i = 0; i < tagComboBox.getNumItems(); ++i)
        if (tagComboBox.getItemText (i) == sample->record.primaryTag)
            tagComboBox.setSelectedId (tagComboBox.getItemId (i), juce::dontSendNotification);

    // The label is a plain field of the button, so the button has to be repainted for the new text
    // to show.
    storeButton.text = "Save";
    storeButton.repaint();
}

bool KST_SampleToFactoryDialog::addSampleToFactory()
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;
    // A null file manager, library or sample makes the call return false without showing any
    // message.
    auto* files = KST_FileManager::getInstance();
    auto* sample = engine != nullptr ? engine->getLoadedSample (0) : nullptr;
    if (sample == nullptr || library == nullptr || files == nullptr)
        return false;

    // This copy of the record is what gets restored if the library refuses the new one.
    const SampleRecord oldRecord = sample->record;
    const auto newTag = tagComboBox.getText();
    const auto displayName = nameEditor.getText();
    const bool tagChanged = oldRecord.primaryTag != newTag;

    // The tag names the sample's folder below Samples.
    if (! KST_FileManager::isSafeName (newTag))
    {
        KST_DialogStyle::showOops (editor,
                                   "The tag \"" + newTag + "\" can't be used as a folder name. Choose another tag!");
        return false;
    }

    const auto oldFile = library->getSampleFile (oldRecord);
    // If the library gives no file for the record, the loaded sample's own file name is used
    // instead.
    auto fileName = oldFile.getFileName();
    if (fileName.isEmpty())
        fileName = sample->fileName;
    // This is set only once a copy in a different file has been made and checked; the old file is
    // deleted only in that case.
    bool deleteOldFile = false;

    if (tagChanged)
    {
        const auto folder = files->getSamplesSubfolder (newTag);
        auto newFile = folder.getChildFile (fileName);

        // If the file name held path parts, getChildFile would resolve outside the folder and the
        // parent check would fail; either way nothing has been changed yet.
        if (! folder.isDirectory() || newFile.getParentDirectory() != folder)
        {
            KST_DialogStyle::showOops (editor, "The folder of the tag \"" + newTag
                                                   + "\" could not be made. Nothing was changed.");
            return false;
        }

        // A record may already point into the new tag's folder: then the file stays where it is.
        if (! KST_FileManager::isSameFile (newFile, oldFile))
        {
            // Another sample's file of the same name is never replaced.
            if (newFile.exists())
                newFile = folder.getNonexistentChildFile (newFile.getFileNameWithoutExtension(),
                                                          newFile.getFileExtension(), true);

            // A copy counts only if the source exists, copySampleFile reports success, and the new
            // file exists with the same byte size. Because newFile did not exist before this
            // point, deleting it on failure removes only this attempt's partial copy.
            const bool copied = oldFile.existsAsFile() && engine->copySampleFile (oldFile, newFile)
                                && newFile.existsAsFile() && newFile.getSize() == oldFile.getSize();
            if (! copied)
            {
                newFile.deleteFile();
                KST_DialogStyle::showOops (editor,
                                           "The sample's audio file could not be copied into the folder of the tag \""
                                               + newTag + "\". Nothing was changed.");
                return false;
            }

            // Picks up a name that was numbered above, so local_path points at the file that was
            // actually written.
            fileName = newFile.getFileName();
            deleteOldFile = true;
        }
    }

    auto record = oldRecord;
    record.primaryTag = newTag;
    // Only the source "user" is relabelled; every other source stays as it was.
    if (record.source == "user")
        record.source = "SoundDesigner";
    record.name = displayName;
    // The path is rebuilt even when the tag is unchanged. For example, the tag "Drums" with the
    // file "kick.wav" gives "/Drums/kick.wav".
    record.local_path = "/" + newTag + "/" + fileName;

    // The row is replaced in one step; only then does the old file go. A database that
    // refuses keeps the old row and file, and the copy made for the new tag goes again.
    sample->record = record;
    if (! engine->sampleChanged (sample))
    {
        // The in-memory record is put back first, so the loaded sample matches the row that the
        // library kept.
        sample->record = oldRecord;
        if (deleteOldFile)
            library->getSampleFile (record).deleteFile();
        KST_DialogStyle::showOops (editor, "The sample could not be saved in the library. Nothing was changed.");
        return false;
    }

    // The library decides whether the old file may go. If it may not, the file stays next to the
    // new copy.
    if (deleteOldFile && library->isDeletableLibraryFile (oldFile))
        oldFile.deleteFile();

    showSuccess();
    return true;
}

void KST_SampleToFactoryDialog::showSuccess()
{
    // The inputs and their captions are hidden so the success and result labels can take their
    // place.
    for (juce::Component* c : { (juce::Component*) &tagComboBox, (juce::Component*) &nameEditor,
                                (juce::Component*) &tagLabel, (juce::Component*) &displayNameLabel })
        c->setVisible (false);
    storeButton.setEnabled (false);
    storeButton.setVisible (false);
    successLabel.setVisible (true);

    // The hidden fields still hold their text, so the message shows what was just stored. For
    // example: showing up as "Big Kick" under the tag "Drums".
    resultLabel.setText ("Your sample is now showing up as \"" + nameEditor.getText()
                             + "\" under\n"
                               "the tag \""
                             + tagComboBox.getText() + "\" in the samples menu.",
                         juce::dontSendNotification);
    resultLabel.setVisible (true);
    // Hiding delete leaves the message as the box's only content once the store has been done.
    deleteButton.setVisible (false);
}

void KST_SampleToFactoryDialog::deleteSample()
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;
    auto* sample = engine != nullptr ? engine->getLoadedSample (0) : nullptr;
    if (sample == nullptr || library == nullptr)
        return;

    // If the library refuses, the sample stays loaded and the panel stays open with the error
    // shown.
    if (! library->removeSample (sample->record, true))
    {
        KST_DialogStyle::showOops (editor, "The sample could not be removed from the library.");
        return;
    }
    // The sample is unloaded only after the library has dropped its record.
    engine->unloadSample (true);
    sendActionMessage ("hide panel");
}

void KST_SampleToFactoryDialog::mouseDown (const juce::MouseEvent& event)
{
    // A click outside the 400 x 390 box painted below closes the dialog, in the same way as
    // finishing a delete.
    if (KST_DialogStyle::isOutsideBox (event, { x0, y0, 400, 390 }))
        sendActionMessage ("hide panel");
}

void KST_SampleToFactoryDialog::paint (juce::Graphics& g)
{
    // Dims the whole 960 x 700 area at 85% opacity before drawing the box.
    g.fillAll (juce::Colour (0xff0a0a0a).withAlpha (0.85f));
    g.setColour (juce::Colour (0xff2e3134));
    g.fillRoundedRectangle ((float) x0, (float) y0, 400.0f, 390.0f, 4.0f);
}
