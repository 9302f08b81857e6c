#pragma once

#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_DialogStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The sound designers' overlay for the sample that the sampler plays: stores its main tag and
// display name in the library (moving its file into the tag's folder when the tag changes), or
// deletes it from the library. A failed move changes neither the record nor the file and says
// so. Message thread only.
class KST_SampleToFactoryDialog : public juce::Component,
                                  public juce::ActionBroadcaster
{
public:
    static const char* const addInstructions;
    static const char* const editInstructions;

    explicit KST_SampleToFactoryDialog (KST_EditorInterface* editor);
    ~KST_SampleToFactoryDialog() override;

    void setUpEditMode();
    // The store button. False when nothing was stored (no sample, or a refusal that is shown).
    bool addSampleToFactory();
    // The delete button.
    void deleteSample();

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getInstructionsLabel() noexcept { return instructionsLabel; }
    juce::Label& getSuccessLabel() noexcept { return successLabel; }
    juce::Label& getResultLabel() noexcept { return resultLabel; }
    juce::ComboBox& getTagComboBox() noexcept { return tagComboBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    KST_Button& getStoreButton() noexcept { return storeButton; }
    KST_TextButton& getDeleteButton() noexcept { return deleteButton; }

private:
    void showSuccess();

    KST_EditorInterface* editor;
    int x0 = 0, y0 = 0;
    KST_ScopedLookAndFeel<KST_DialogLabelLnf> labelLookAndFeel;
    juce::Label titleLabel, instructionsLabel, tagLabel, displayNameLabel, successLabel, resultLabel;
    juce::ComboBox tagComboBox;
    KST_ScopedLookAndFeel<KST_BankComboboxLnf> tagComboLookAndFeel;
    juce::TextEditor nameEditor;
    KST_Button storeButton { "Add To Factory" };
    KST_TextButton deleteButton { "delete sample", 14 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SampleToFactoryDialog)
};
