#pragma once

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_OtherEditors.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_Preset;
class KST_PresetListBox;
class KST_PresetManager;

// The preset list of the browser: one 60-pixel row per preset of the preset manager's
// filtered list, with the pack's cover image, the preset's name, the pack's name and a
// favourite star. Choosing a row only requests the preset; the processor loads it. Message
// thread only.

// The rows' title look: the label drawing of the editor's look-and-feel in the title font.
class PresetListBoxLookAndFeel_KST : public LookAndFeel_KST
{
public:
    juce::Font getLabelFont (juce::Label& label) override;
};

// The row title: never squeezes its text; edited in place by "Rename...".
class KST_PresetListBoxLabel : public juce::Label,
                               private juce::Timer
{
public:
    // How often, while the keyboard is away, it looks whether the click that took it is under way.
    static constexpr int clickWaitMs = 40;

    KST_PresetListBoxLabel (const juce::String& labelName, const juce::String& text);
    ~KST_PresetListBoxLabel() override;

protected:
    void textEditorFocusLost (juce::TextEditor& field) override;
    void editorShown (juce::TextEditor* field) override;
    void editorAboutToBeHidden (juce::TextEditor* field) override;

private:
    void timerCallback() override;
    bool clickUnderWay();
    void anotherEditorCameForward();

    KST_OtherEditors::Watch otherEditors { *this, [this] (juce::Component&) { anotherEditorCameForward(); } };

    // Last: taken off the label while the rest of it still exists.
    KST_ScopedLookAndFeel<PresetListBoxLookAndFeel_KST> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetListBoxLabel)
};

// The favourite star. Clicking does not toggle it; the row decides.
class KST_PresetFavoriteButton : public juce::Button
{
public:
    KST_PresetFavoriteButton();

    void setFavoriteState (bool isFavorite);
    bool isFavorite() const noexcept { return on; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    KST_ButtonStyle::StateIcons offIcons, onIcons;
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetFavoriteButton)
};

// A vertical gradient over the bottom of the list; the lower third is solid. Clicks pass
// through it.
class KST_GradientMask : public juce::Component
{
public:
    KST_GradientMask (juce::Colour top, juce::Colour bottom);
    void paint (juce::Graphics& g) override;

private:
    juce::Colour top, bottom;
};

// One row of the list.
class KST_PresetListBoxComponent : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::Label::Listener
{
public:
    static constexpr juce::uint32 selectedTextColour = 0xffdcdcdc;
    static constexpr juce::uint32 textColour = 0xff838383;

    KST_PresetListBoxComponent (KST_EditorInterface* editor, int row);
    ~KST_PresetListBoxComponent() override;

    // Shows one preset of the filtered list in the row.
    void update (const juce::String& presetName, const juce::String& bankName, bool favorite, int row, bool selected,
                 const juce::File& imageFile);

    // Lets go of the cover image until the next update reads it again.
    void releaseCoverImage() { coverImage = {}; }

    // "Rename..." and "Delete..." (an asynchronous menu at the pointer, through the platform), for
    // the preset that the row shows as it opens, wherever the list has moved that preset by the
    // time an item is chosen; nothing once it has gone.
    void showRowMenu();
    // What the menu's items do for the preset the row shows; public so that the menu's answer can
    // be given directly.
    void startRename();
    void askToDelete();

    void paint (juce::Graphics& g) override;
    // A right-click (or a click with the control key) opens the row's menu and nothing else;
    // any other click goes on to the list, which selects the row. Either acts on the preset that
    // the row showed as the button went down; the second press of a double-click on the one that
    // the first press acted on.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;

    int getRow() const noexcept { return rowIndex; }
    // False where the list has changed since the row was last filled, until it is filled again.
    bool showsItsPlace() const { return currentPresetFile() == shownFile; }
    const juce::String& getPresetName() const noexcept { return presetName; }
    const juce::String& getBankName() const noexcept { return bankName; }
    bool isSelected() const noexcept { return selected; }
    const juce::Image& getCoverImage() const noexcept { return coverImage; }
    juce::Label& getTitle() noexcept { return title; }
    KST_PresetFavoriteButton& getFavoriteButton() noexcept { return favoriteButton; }

private:
    static bool isMenuClick (const juce::MouseEvent& e);
    KST_PresetManager* presets() const;
    // The file of the preset the row shows now; invalid past the end of the list.
    juce::File currentPresetFile() const;
    // The filtered list's index of the preset that was in that file with that identity: in it
    // still, or renamed since in the same folder; -1 when it has gone.
    int findPresetSince (const juce::File& file, const juce::String& uuid) const;
    // The menu's items for the preset at that index of the filtered list, which may be another
    // row's by now.
    void startRenameAt (int index);
    void askToDeleteAt (int index);

    KST_PresetListBoxLabel title;
    juce::String presetName, bankName;
    // The preset the row shows, as it was last drawn: the list may have changed beneath it since.
    juce::File shownFile;
    juce::String shownUuid;
    // The preset it showed as the star went down.
    juce::File starPressedFile;
    juce::String starPressedUuid;
    // The preset that the last press on the row acted on, and when it went down: a double-click's
    // second press acts on it too.
    juce::File pressedFile;
    juce::String pressedUuid;
    juce::Time pressedTime;
    bool selected = false;
    juce::String savedName;
    // The preset whose title is being edited: the list may change while the editor is open.
    juce::File fileBeingRenamed;
    KST_PresetFavoriteButton favoriteButton;
    juce::Image coverImage;
    int rowIndex;
    KST_EditorInterface* editor;
    // The press that opened the menu, or that the row answered itself: its drag, release and
    // double-click are not handed on.
    bool pressKept = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetListBoxComponent)
};

// The list box's model: the preset manager's filtered list.
class KST_PresetListBoxModel : public juce::ListBoxModel
{
public:
    explicit KST_PresetListBoxModel (KST_EditorInterface* editor);

    void setListBox (KST_PresetListBox* box) noexcept { listBox = box; }

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged (int lastRowSelected) override;

    // The filtered list's index of the preset stored in that file, or -1.
    static int findFilteredIndex (const KST_PresetManager& presets, const juce::File& file);
    // The name a row shows for the preset.
    static juce::String shownName (const KST_Preset& preset);

private:
    KST_PresetManager* presets() const;

    KST_PresetListBox* listBox = nullptr;
    KST_EditorInterface* editor;
};

// The list box: black where no row is.
class KST_PresetListBox : public juce::ListBox
{
public:
    static constexpr int rowHeight = 60;

    KST_PresetListBox (const juce::String& boxName, KST_PresetListBoxModel* listModel);
    void paint (juce::Graphics& g) override;

    // The row that shows the filtered list's preset at that index, scrolled into view and filled
    // with what the list holds now; null past the list's end.
    KST_PresetListBoxComponent* showRow (int index);
};
