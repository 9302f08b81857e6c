/*
 * Builds the browser's tag cloud. It holds one toggle button per browser tag, laid out in wrapping
 * rows; a plain click adds that tag to the preset manager's filter or removes it, and a
 * right-click or control-click opens a pack menu for export, help and the cover image. The cloud
 * also hosts a fading form for naming a new pack, which checks the name and creates the pack's
 * folder before adding a tag button for it. While any tag menu is open, rebuilding the buttons
 * waits, and it runs asynchronously once the last menu closes.
 */
#include "ui/editor/KST_PresetTagCloud.h"

#include "content/KST_BankExportManager.h"
#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/editor/KST_BrowserIcons.h"
#include "ui/editor/KST_DialogStyle.h"
#include "ui/editor/KST_PresetNameRules.h"
#include "ui/editor/KST_WebLinks.h"

namespace
{
    const juce::Colour white (0xffffffff);

    // A press brightens by 0.13 and hover by 0.1; a press wins when both hold.
    juce::Colour forState (juce::Colour colour, bool highlighted, bool down)
    {
        return down ? colour.brighter (0.13f) : (highlighted ? colour.brighter (0.1f) : colour);
    }

    // A held control key or right button marks the click as a menu click rather than a toggle.
    bool menuModifiers (const juce::ModifierKeys& modifiers)
    {
        return modifiers.isCtrlDown() || modifiers.isRightButtonDown();
    }

    void fade (juce::Component& component, float alpha)
    {
        // The proxy image needs a display to be scaled for; without one the change is at once.
        const bool haveDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
        if (! haveDisplay)
        {
            component.setAlpha (alpha);
            return;
        }
        // The fade lasts overlayFadeMs, starts from rest and ends at linear speed; the proxy flag
        // makes the animator fade an image of the component rather than the component itself.
        juce::Desktop::getInstance().getAnimator().animateComponent (&component, component.getBounds(), alpha,
                                                                     KST_PresetTagCloud::overlayFadeMs, true, 0.0, 1.0);
    }
}

//==============================================================================
KST_TagButton::KST_TagButton (KST_EditorInterface* editorToUse, KST_PresetTagCloud& ownerToUse,
                              const juce::String& tagToShow, std::unique_ptr<juce::Drawable> iconToUse)
    : juce::ToggleButton (tagToShow),
      tag (tagToShow),
      owner (ownerToUse),
      icon (std::move (iconToUse)),
      editor (editorToUse)
{
    // clicked() flips the state itself, and only for non-menu clicks, so a menu click leaves the
    // toggle as it was.
    setClickingTogglesState (false);
}

float KST_TagButton::getIdealWidth()
{
    // An icon button is sized to its icon plus 10 pixels; a text button is sized to the tag's
    // width in the parameter font.
    if (icon != nullptr)
        return KST_ButtonStyle::iconBounds (icon.get()).getWidth() + 10.0f;
    return (float) KST_ButtonStyle::textWidth (KST_ParameterFonts::defaultFont(), tag);
}

void KST_TagButton::clicked (const juce::ModifierKeys& modifiers)
{
    // JUCE calls clicked() before the listeners, so the cloud's buttonClicked sees this flag and
    // the new toggle state.
    menuClick = menuModifiers (modifiers);
    if (menuClick)
        showMenu();
    else
        setToggleState (! getToggleState(), juce::dontSendNotification);
}

void KST_TagButton::showMenu()
{
    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    // Without a platform no menu opens, and the menu count is left as it was.
    if (platform == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (exportItem, "Export Pack");
    menu.addSeparator();
    menu.addItem (helpItem, "Read help on how to export a pack");
    menu.addItem (coverImageItem, "Update the cover image...");

    // The cloud holds back rebuilds until the menu has closed; the pointers cover the editor
    // closing meanwhile.
    juce::Component::SafePointer<KST_TagButton> safeThis (this);
    juce::Component::SafePointer<KST_PresetTagCloud> safeOwner (&owner);
    // menuClosed lowers the count again from the callback, whatever item was chosen.
    owner.menuOpened();
    platform->showMenuAsync (menu, KST_MenuPlacement::atPointer (*this),
                             [safeThis, safeOwner] (int result)
                             {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
        if (safeOwner != nullptr)
            safeOwner->menuClosed();
    });
}

bool KST_TagButton::checkIsPack (const juce::String& refusal)
{
    auto* files = KST_FileManager::getInstance();
    // Favorites is never a pack; any other tag must be a safe name that names an existing folder
    // inside the Patches folder.
    const bool isPack = tag != favoritesTag && files != nullptr && KST_FileManager::isSafeName (tag)
                        && files->getPatchesFolder().getChildFile (tag).isDirectory();
    if (! isPack)
        KST_DialogStyle::showOops (editor, refusal);
    return isPack;
}

void KST_TagButton::handleMenuResult (int result)
{
    // The refusal dialog shows even without an export manager; only the export or image chooser
    // then needs packs.
    auto* packs = editor != nullptr ? editor->getBankExportManager() : nullptr;

    if (result == exportItem)
    {
        if (checkIsPack (
                tag == favoritesTag
                    ? "\"Favorites\" collects your favourite presets from every pack, so it can't be exported. Try one of your packs!"
                    : "The pack \"" + tag + "\" is no longer in the Patches folder, so it can't be exported."))
            if (packs != nullptr)
                packs->chooseAndExportPack (tag);
    }
    else if (result == helpItem)
    {
        if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
            platform->openUrl (juce::URL (KST_WebLinks::exportPackHelp));
    }
    else if (result == coverImageItem)
    {
        if (checkIsPack (tag == favoritesTag
                             ? "\"Favorites\" is not a pack and has no cover image. Try one of your packs!"
                             : "The pack \"" + tag
                                   + "\" is no longer in the Patches folder, so it has no cover image."))
            if (packs != nullptr)
                packs->chooseBankImage (tag);
    }
}

void KST_TagButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();

    // A toggled-on button is filled yellow with black text or icon, and an off button dark grey
    // with grey text or icon.
    g.setColour (forState (juce::Colour (on ? 0xfffcc400 : 0xff2e3134), highlighted, down));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    if (icon == nullptr)
    {
        const auto textColour = on ? juce::Colour (0xff000000)
                                   : forState (juce::Colour (0xff838383), highlighted, down);
        // Text drops one pixel while pressed, but not while menu modifiers are held, so a menu
        // click does not look like a toggle.
        const int y = (down && ! menuModifiers (juce::ModifierKeys::currentModifiers)) ? 1 : 0;
        g.setColour (textColour);
        g.setFont (KST_ParameterFonts::defaultFont());
        g.drawText (tag, 0, y, getWidth(), getHeight(), juce::Justification::centred, false);
        return;
    }

    const auto colour = forState (juce::Colour (on ? 0xff000000 : 0xff838383), highlighted, down);
    // The icon's white is swapped for the state colour only while drawing and then swapped back,
    // so the next paint finds white again.
    icon->replaceColour (white, colour);
    // The icon sits 4 pixels in from each side and moves down a pixel when pressed.
    const juce::Rectangle<int> area (4, down ? 5 : 4, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 8, 0));
    icon->drawWithin (g, area.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                      1.0f);
    icon->replaceColour (colour, white);
}

//==============================================================================
KST_NewBankOverlay::KST_NewBankOverlay()
{
    KST_DialogStyle::styleNameField (nameEditor, juce::Colour (0xff2e3134));
    // The field takes at most maxNameLength characters.
    nameEditor.setInputRestrictions (KST_PresetNameRules::maxNameLength);
    nameEditor.setColour (juce::TextEditor::highlightColourId,
                          juce::Colour (KST_DialogStyle::outline).withBrightness (0.1f));
    nameEditor.setTextToShowWhenEmpty ("New Patch Pack Name", juce::Colour (0xffffffff));
    addAndMakeVisible (nameEditor);

    KST_DialogStyle::styleActionButton (saveButton);
    KST_DialogStyle::styleCancelButton (cancelButton);

    for (auto* button : { &saveButton, &cancelButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

KST_NewBankOverlay::~KST_NewBankOverlay()
{
    saveButton.removeListener (this);
    cancelButton.removeListener (this);
}

void KST_NewBankOverlay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff202123));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 2.0f);
    // The rounded fill gives four rounded corners; the plain rectangle from y 11 down squares off
    // the bottom two, so only the top corners stay rounded.
    g.fillRect (1, 11, getWidth() - 2, getHeight() - 12);
}

void KST_NewBankOverlay::resized()
{
    nameEditor.setBounds (20, 20, getWidth() - 40, 30);
    saveButton.setBounds (20, 70, 60, 30);
    cancelButton.setBounds (90, 70, 60, 30);
}

void KST_NewBankOverlay::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        if (onSave != nullptr)
            onSave (nameEditor.getText());
    }
    else if (button == &cancelButton)
    {
        if (onCancel != nullptr)
            onCancel();
    }
}

//==============================================================================
KST_PresetTagCloud::KST_PresetTagCloud (KST_EditorInterface* editorToUse)
    : editor (editorToUse), star (KST_ButtonStyle::createIcon (KST_BrowserIcons::star))
{
    newBankOverlay.onSave = [this] (const juce::String& name) { saveNewBank (name); };
    newBankOverlay.onCancel = [this] { hideNewBankOverlay(); };

    createTagButtons();
    syncTagToggles();
}

KST_PresetTagCloud::~KST_PresetTagCloud()
{
    // Clearing the callbacks and stopping the fade keep the overlay from calling back into or
    // animating a cloud that is going away.
    newBankOverlay.onSave = nullptr;
    newBankOverlay.onCancel = nullptr;
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&newBankOverlay, false);
    for (auto* button : tagButtons)
        button->removeListener (this);
}

KST_PresetManager* KST_PresetTagCloud::presets() const
{
    return editor != nullptr ? editor->getPresetManager() : nullptr;
}

void KST_PresetTagCloud::createTagButtons()
{
    auto* manager = presets();
    // Without a preset manager the cloud shows only the Favorites tag.
    const auto tags = manager != nullptr ? manager->getBrowserTags() : juce::StringArray (KST_TagButton::favoritesTag);
    for (const auto& tag : tags)
        addTagButton (tag);
}

void KST_PresetTagCloud::syncTagToggles()
{
    auto* manager = presets();
    for (auto* button : tagButtons)
        button->setToggleState (manager != nullptr && manager->getTagFilter().contains (button->getTag()),
                                juce::dontSendNotification);
}

void KST_PresetTagCloud::rebuildTags()
{
    // While a tag menu is open, the rebuild is only marked as pending, so the buttons stay as they
    // are until the menu has answered.
    if (openMenus > 0)
    {
        rebuildPending = true;
        return;
    }
    rebuildPending = false;

    for (auto* button : tagButtons)
        button->removeListener (this);
    tagButtons.clear();

    createTagButtons();
    syncTagToggles();

    // New buttons are added on top; the open form stays above them.
    if (isNewBankOverlayShowing())
        newBankOverlay.toFront (false);
}

void KST_PresetTagCloud::menuClosed()
{
    // jmax keeps the count from going below zero when closes outnumber opens.
    openMenus = juce::jmax (0, openMenus - 1);
    if (openMenus == 0 && rebuildPending)
    {
        // Not inside the button's own click, which is still on the call stack.
        juce::Component::SafePointer<KST_PresetTagCloud> safeThis (this);
        juce::MessageManager::callAsync (
            [safeThis]
            {
            if (safeThis != nullptr && safeThis->rebuildPending)
                safeThis->rebuildTags();
        });
    }
}

void KST_PresetTagCloud::addTagButton (const juce::String& tag)
{
    std::unique_ptr<juce::Drawable> icon;
    // Each Favorites button gets its own copy of the star, since painting recolours the icon in
    // place.
    if (tag == KST_TagButton::favoritesTag && star != nullptr)
        icon = star->createCopy();

    auto* button = new KST_TagButton (editor, *this, tag, std::move (icon));
    // The button is 15 pixels wider than its ideal width and 20 high; layoutTags then places it.
    button->setBounds (0, 0, (int) (button->getIdealWidth() + 15.0f), 20);
    button->addListener (this);
    tagButtons.add (button);
    addAndMakeVisible (button);
    layoutTags();
}

KST_TagButton* KST_PresetTagCloud::findTagButton (const juce::String& tag) const
{
    for (auto* button : tagButtons)
        if (button->getTag() == tag)
            return button;
    return nullptr;
}

void KST_PresetTagCloud::layoutTags()
{
    constexpr int left = 8;
    int x = left, y = 5;
    for (auto* button : tagButtons)
    {
        const int w = button->getWidth();
        // A row takes buttons while its run (each button and the gap after it) stays below 270.
        if (x - left + w + 5 >= 270)
        {
            y += 30;
            x = left;
        }

        button->setBounds (x, y, w, 20);
        x += w + 5;
    }

    // Rows sit at y 5, 35, 65 and 95. Only a fourth row (y 95, 95 + 30 = 125) grows the cloud, to
    // a height of 135; three rows leave the bounds unchanged, and the cloud never shrinks here.
    if (y + 30 >= 120)
        setBounds (0, 0, 300, y + 40);
}

//==============================================================================
void KST_PresetTagCloud::showNewBankOverlay()
{
    // Starting at zero alpha makes the fade rise from transparent instead of flashing the form
    // first.
    newBankOverlay.setAlpha (0.0f);
    newBankOverlay.setVisible (true);
    newBankOverlay.setBounds (getLocalBounds());
    addChildComponent (newBankOverlay);
    newBankOverlay.toFront (false);
    fade (newBankOverlay, 1.0f);
}

void KST_PresetTagCloud::hideNewBankOverlay()
{
    if (! isNewBankOverlayShowing())
        return;
    fade (newBankOverlay, 0.0f);
    // The fade runs on the animator's proxy image, so the form can leave the cloud straight away.
    removeChildComponent (&newBankOverlay);
}

juce::String KST_PresetTagCloud::checkNewBankName (const juce::String& name)
{
    // An empty refusal string means the name passed every check; they run in order: empty, refused
    // or unsafe characters, then a case-insensitive clash with Favorites.
    if (name.isEmpty())
        return "The pack name is empty. Try giving it a full name!";
    if (KST_PresetNameRules::hasRefusedCharacters (name) || ! KST_FileManager::isSafeName (name))
        return "The pack name contains illegal characters. Try a different name!";
    if (name.equalsIgnoreCase (KST_TagButton::favoritesTag))
        return "\"Favorites\" is already the tag of your favourite presets. Try a different name!";
    return {};
}

void KST_PresetTagCloud::saveNewBank (const juce::String& typedName)
{
    // The name is trimmed first, so an input of only spaces is refused as empty.
    const auto name = KST_PresetNameRules::tidy (typedName);
    const auto refusal = checkNewBankName (name);
    if (refusal.isNotEmpty())
    {
        KST_DialogStyle::showOops (editor, refusal);
        return;
    }

    auto* manager = presets();
    // Without a manager, or when the folder cannot be created, the form stays open behind the
    // error dialog.
    if (manager == nullptr || ! manager->createBankFolder (name))
    {
        KST_DialogStyle::showOops (editor, "The folder of the pack \"" + name + "\" could not be created.");
        return;
    }

    hideNewBankOverlay();
    // An existing pack keeps its one tag.
    if (findTagButton (name) == nullptr)
        addTagButton (name);
}

void KST_PresetTagCloud::importPack()
{
    if (auto* packs = editor != nullptr ? editor->getBankExportManager() : nullptr)
        packs->chooseAndImportPack();
}

//==============================================================================
void KST_PresetTagCloud::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202123));
}

void KST_PresetTagCloud::resized()
{
    // The form always covers the whole cloud, including after layoutTags grows it.
    newBankOverlay.setBounds (getLocalBounds());
}

void KST_PresetTagCloud::buttonClicked (juce::Button* button)
{
    auto* tagButton = dynamic_cast<KST_TagButton*> (button);
    auto* manager = presets();
    // Menu clicks have already opened their menu and left the toggle as it was, so they do not
    // touch the filter.
    if (tagButton == nullptr || manager == nullptr || tagButton->isMenuClick())
        return;

    // Either call refilters the list, which the browser hears.
    if (tagButton->getToggleState())
        manager->addTagToFilter (tagButton->getTag());
    else
        manager->removeTagFromFilter (tagButton->getTag());
}
