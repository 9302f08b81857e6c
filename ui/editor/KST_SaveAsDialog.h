#pragma once

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_DialogStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The save-as overlay: a 300 x 170 box over the dimmed editor with the preset's name, a
// choice of pack and "save" and "cancel". Saving writes the current sound into the pack's
// folder as a new preset that then becomes current, and closes the dialog ("hide panel"); a
// refused name or a failed write keeps it open and says why. Message thread only.
class KST_SaveAsDialog : public juce::Component,
                         public juce::ActionBroadcaster
{
public:
    static constexpr const char* defaultBank = "My Subs";

    explicit KST_SaveAsDialog (KST_EditorInterface* editor);
    ~KST_SaveAsDialog() override;

    void fillBankComboBox();
    // False when nothing was saved (the reason is shown).
    bool savePreset();

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::ComboBox& getBankComboBox() noexcept { return bankComboBox; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getMessageLabel() noexcept { return messageLabel; }

private:
    void showMessage (const juce::String& text);

    KST_EditorInterface* editor;
    const int x0 = 160, y0 = 49;
    juce::TextEditor nameEditor;
    juce::ComboBox bankComboBox { "bank combo" };
    KST_ScopedLookAndFeel<KST_BankComboboxLnf> bankComboLookAndFeel;
    KST_Button saveButton { "save" };
    KST_Button cancelButton { "cancel" };
    KST_ScopedLookAndFeel<KST_DialogLabelLnf> messageLookAndFeel;
    juce::Label messageLabel { "message", {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SaveAsDialog)
};
