#pragma once

#include "ui/controls/KST_PlainButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KST_EditorInterface;
class KST_PresetManager;
class KST_PresetTagCloud;

// The top area of the preset browser: one toggle per pack (bank folder) and one for
// "Favorites", filtering the preset list; a right-click offers the pack's actions; the
// new-pack form creates a bank folder. Message thread only.

// One tag. Toggles itself on a plain click; a click with the control key or the right button
// opens its menu and leaves the toggle alone.
class KST_TagButton : public juce::ToggleButton
{
public:
    enum MenuItems
    {
        exportItem = 1,
        helpItem = 2,
        coverImageItem = 3
    };

    static constexpr const char* favoritesTag = "Favorites";

    // The icon, when given, is drawn in place of the text ("Favorites" gets the star).
    KST_TagButton (KST_EditorInterface* editor, KST_PresetTagCloud& owner, const juce::String& tag,
                   std::unique_ptr<juce::Drawable> icon);

    virtual float getIdealWidth();

    const juce::String& getTag() const noexcept { return tag; }
    bool hasIcon() const noexcept { return icon != nullptr; }
    // True while the click being delivered opened the menu.
    bool isMenuClick() const noexcept { return menuClick; }

    void clicked (const juce::ModifierKeys& modifiers) override;
    using juce::ToggleButton::clicked;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // What the menu's items do.
    void handleMenuResult (int result);

private:
    void showMenu();
    // False for "Favorites" and for a pack whose folder is gone, after telling the user so.
    bool checkIsPack (const juce::String& refusal);

    juce::String tag;
    KST_PresetTagCloud& owner;
    std::unique_ptr<juce::Drawable> icon;
    KST_EditorInterface* editor;
    bool menuClick = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_TagButton)
};

// The form for a new pack's name, shown over the tag cloud. Saving and cancelling are two
// separate callbacks, so no typed name can pass for a cancel.
class KST_NewBankOverlay : public juce::Component,
                           public juce::Button::Listener
{
public:
    KST_NewBankOverlay();
    ~KST_NewBankOverlay() override;

    // The text as typed (also when empty); the owner checks it.
    std::function<void (const juce::String&)> onSave;
    std::function<void()> onCancel;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }

private:
    juce::TextEditor nameEditor;
    KST_Button saveButton { "save" };
    KST_Button cancelButton { "cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_NewBankOverlay)
};

class KST_PresetTagCloud : public juce::Component,
                           public juce::Button::Listener
{
public:
    static constexpr int overlayFadeMs = 230;

    explicit KST_PresetTagCloud (KST_EditorInterface* editor);
    ~KST_PresetTagCloud() override;

    void createTagButtons();
    void syncTagToggles();
    // Deletes and recreates every tag. While a tag's menu is open the rebuild waits for the
    // menu to close, so the button being clicked is not deleted under it.
    void rebuildTags();
    void addTagButton (const juce::String& tag);
    void layoutTags();

    void showNewBankOverlay();
    void hideNewBankOverlay();
    bool isNewBankOverlayShowing() const noexcept { return newBankOverlay.getParentComponent() == this; }
    // The overlay's save: checks the name, creates Patches/name and adds its tag; a refused
    // name is answered with an "Oops!" box and keeps the overlay open.
    void saveNewBank (const juce::String& typedName);
    void importPack();

    // A tag's menu opens and closes (nested menus count).
    void menuOpened() noexcept { ++openMenus; }
    void menuClosed();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    int getNumTags() const noexcept { return tagButtons.size(); }
    KST_TagButton* getTagButton (int index) const noexcept { return tagButtons[index]; }
    KST_TagButton* findTagButton (const juce::String& tag) const;
    KST_NewBankOverlay& getNewBankOverlay() noexcept { return newBankOverlay; }

    // The refusal text for a new pack's name (already tidied), or empty when it may be used.
    static juce::String checkNewBankName (const juce::String& name);

private:
    KST_PresetManager* presets() const;

    juce::OwnedArray<KST_TagButton> tagButtons;
    KST_NewBankOverlay newBankOverlay;
    KST_EditorInterface* editor;
    std::unique_ptr<juce::Drawable> star;
    int openMenus = 0;
    bool rebuildPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetTagCloud)
};
