/*
 * Builds the save-as overlay, a box placed at the fixed corner x0 = 160, y0 = 49 inside a 960 x
 * 700 area. The constructor fills in the current preset's name, fills the pack chooser and wires
 * the buttons. savePreset tidies and checks the name, picks the pack and calls saveNewPreset. Name
 * refusals appear in the small label beside the buttons and disappear as soon as the name is
 * edited. A failed write goes through showOops and leaves the dialog open. Saving successfully,
 * cancelling or clicking outside the box all send "hide panel".
 */
#include "ui/editor/KST_SaveAsDialog.h"

#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/editor/KST_PresetNameRules.h"

namespace
{
    constexpr juce::uint32 refusalColour = 0xffff5432;
}

KST_SaveAsDialog::KST_SaveAsDialog (KST_EditorInterface* editorToUse)
    : juce::Component ("save-as dialog"), editor (editorToUse)
{
    setSize (960, 700);

    auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr;

    nameEditor.setBounds (x0 + 20, y0 + 20, 260, 30);
    KST_DialogStyle::styleNameField (nameEditor, juce::Colour (0x00000000));
    // Typing is capped at the rules' maximum length, so savePreset never sees a longer typed name.
    nameEditor.setInputRestrictions (KST_PresetNameRules::maxNameLength);
    // The false flag means no change message is sent for this prefill.
    nameEditor.setText (presets != nullptr ? presets->getCurrentPresetName() : juce::String(), false);
    // A refusal goes once the name is being corrected.
    nameEditor.onTextChange = [this] { messageLabel.setText ({}, juce::dontSendNotification); };

    bankComboBox.setBounds (x0 + 20, y0 + 70, 260, 30);
    bankComboBox.setJustificationType (juce::Justification::centredLeft);
    KST_DialogStyle::styleChooser (bankComboBox);
    bankComboLookAndFeel.applyTo (bankComboBox);

    saveButton.setBounds (x0 + 20, y0 + 120, 60, 30);
    KST_DialogStyle::styleActionButton (saveButton);
    saveButton.onClick = [this] { savePreset(); };

    cancelButton.setBounds (x0 + 90, y0 + 120, 60, 30);
    KST_DialogStyle::styleCancelButton (cancelButton);
    cancelButton.onClick = [this] { sendActionMessage ("hide panel"); };

    // Refusals show beside the buttons, in up to three short lines.
    KST_DialogStyle::setUpLabel (messageLabel, messageLookAndFeel, { x0 + 160, y0 + 116, 125, 38 },
                                 KST_ParameterFonts::smallFont(), {}, juce::Justification::centredLeft);
    messageLabel.setBorderSize ({});
    messageLabel.setMinimumHorizontalScale (1.0f);
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (refusalColour));

    addAndMakeVisible (nameEditor);
    addAndMakeVisible (bankComboBox);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (messageLabel);

    fillBankComboBox();
}

KST_SaveAsDialog::~KST_SaveAsDialog() = default;

void KST_SaveAsDialog::fillBankComboBox()
{
    // The chooser is cleared first, so calling this again does not add the items twice.
    bankComboBox.clear (juce::dontSendNotification);

    auto* files = KST_FileManager::getInstance();
    auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr;
    const auto banks = files != nullptr ? files->getBankNames() : juce::StringArray();
    const auto currentBank = presets != nullptr ? presets->getCurrentBankName() : juce::String();

    // Empty pack names are skipped, but each item keeps the ID index + 1. For example, the banks
    // {"A", "", "B"} get the IDs 1 and 3. If the current pack is not among them, nothing is
    // selected.
    for (int i = 0; i < banks.size(); ++i)
    {
        const auto& bank = banks[i];
        if (bank.isEmpty())
            continue;
        bankComboBox.addItem (bank, i + 1);
        if (bank == currentBank)
            bankComboBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
}

void KST_SaveAsDialog::showMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
}

bool KST_SaveAsDialog::savePreset()
{
    // The checks below run on the tidied name, so a name that tidies down to nothing counts as
    // empty.
    const auto name = KST_PresetNameRules::tidy (nameEditor.getText());
    if (name.isEmpty())
    {
        showMessage ("You'll need to name the preset first!");
        return false;
    }

    if (KST_PresetNameRules::hasRefusedCharacters (name))
    {
        showMessage ("Ooops! You've got some funny letters in the patch name");
        return false;
    }

    auto bank = bankComboBox.getText();
    // When no pack is selected, the chooser's text is empty and the preset goes to defaultBank.
    if (bank.isEmpty())
        bank = defaultBank;

    // The preset manager makes the new preset current only once it is written.
    auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr;
    // A missing preset manager is reported the same way as a failed write.
    if (presets == nullptr || ! presets->saveNewPreset (name, bank))
    {
        KST_DialogStyle::showOops (editor, "The preset \"" + name + "\" could not be saved in the pack \"" + bank
                                               + "\". Check that its folder can be written to!");
        return false;
    }

    sendActionMessage ("hide panel");
    return true;
}

void KST_SaveAsDialog::mouseDown (const juce::MouseEvent& event)
{
    // The box here is the same 300 x 170 as the one paint draws.
    if (KST_DialogStyle::isOutsideBox (event, { x0, y0, 300, 170 }))
        sendActionMessage ("hide panel");
}

void KST_SaveAsDialog::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff202123).withAlpha (0.8f));
    // Only the area below the top 50 px is dimmed; that top strip stays uncovered.
    g.fillRect (0, 50, getWidth(), getHeight() - 50);

    g.setColour (juce::Colour (0xff2e3134));
    g.fillRoundedRectangle ((float) x0, (float) y0, 300.0f, 170.0f, 2.0f);

    g.setColour (juce::Colour (0xff414141));
    // Offsetting by half a pixel and shrinking by one keeps the 1 px outline on whole pixels and
    // inside the 300 x 170 box.
    g.drawRoundedRectangle ((float) x0 + 0.5f, (float) y0 + 0.5f, 299.0f, 169.0f, 2.0f, 1.0f);
}
