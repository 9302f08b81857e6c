#include "ui/editor/KST_PresetList.h"

#include "content/KST_BankExportManager.h"
#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_DesktopWindows.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/editor/KST_BrowserIcons.h"
#include "ui/editor/KST_DialogStyle.h"
#include "ui/editor/KST_PresetNameRules.h"

#include <utility>

namespace
{
    enum RowMenuItems
    {
        renameItem = 1,
        deleteItem = 2
    };
}

//==============================================================================
juce::Font PresetListBoxLookAndFeel_KST::getLabelFont (juce::Label& label)
{
    auto font = getTitleFont();
    label.setFont (font);
    return font;
}

//==============================================================================
KST_PresetListBoxLabel::KST_PresetListBoxLabel (const juce::String& labelName, const juce::String& text)
    : juce::Label (labelName, text)
{
    setMinimumHorizontalScale (1.0f);
    lookAndFeel.applyTo (*this);
}

KST_PresetListBoxLabel::~KST_PresetListBoxLabel() = default;

// A window manager that gives the keyboard to a window when it is clicked (openbox) takes it from
// the editor's window for the host's at every click, before it hands the click on. A click in the
// field being edited, where the musician puts the caret, so ended the rename with the part typed
// so far, and then, the field gone, went on to the row under it, which loaded its preset. While a
// click in this window is under way, the click decides: in the field the edit goes on; elsewhere
// in the editor it ends the edit, as any click outside the field does. Should the click never
// come (the window manager kept it), the edit ends once none is under way; should the host take
// the keyboard while the click in the field is held, the field takes it back as the click ends
// (the editor's keyboard keeper).
void KST_PresetListBoxLabel::textEditorFocusLost (juce::TextEditor& field)
{
    if (getCurrentTextEditor() == &field && juce::Component::getCurrentlyFocusedComponent() == nullptr
        && clickUnderWay())
    {
        startTimer (clickWaitMs);
        return;
    }
    juce::Label::textEditorFocusLost (field);
}

void KST_PresetListBoxLabel::timerCallback()
{
    auto* field = getCurrentTextEditor();
    if (field == nullptr || field->hasKeyboardFocus (true))
    {
        stopTimer();
        return;
    }
    if (clickUnderWay())
        return;
    stopTimer();
    juce::Label::textEditorFocusLost (*field);
}

// The title is modal while it is edited: a press in another editor would be looked up in this
// one, at the same point, and take the keyboard for this editor's window (KST_OtherEditors). So as
// another editor comes forward the rename ends first and takes the name typed, as a click
// elsewhere does.
void KST_PresetListBoxLabel::editorShown (juce::TextEditor* field)
{
    otherEditors.start();
    juce::Label::editorShown (field);
}

void KST_PresetListBoxLabel::editorAboutToBeHidden (juce::TextEditor* field)
{
    otherEditors.stop();
    juce::Label::editorAboutToBeHidden (field);
}

void KST_PresetListBoxLabel::anotherEditorCameForward()
{
    stopTimer();
    if (auto* field = getCurrentTextEditor())
        juce::Label::textEditorReturnKeyPressed (*field);
}

bool KST_PresetListBoxLabel::clickUnderWay()
{
    auto* peer = getPeer();
    return peer != nullptr && KST_DesktopWindows::clickUnderWayIn (*peer);
}

//==============================================================================
KST_PresetFavoriteButton::KST_PresetFavoriteButton() : juce::Button ("Favorite")
{
    const auto star = KST_ButtonStyle::createIcon (KST_BrowserIcons::star);
    offIcons = KST_ButtonStyle::tintStates (star.get(), juce::Colour (0xff838383), 0.1f, 0.2f);
    onIcons = KST_ButtonStyle::tintStates (star.get(), juce::Colour (0xfffcc400), 0.1f, 0.2f);
}

void KST_PresetFavoriteButton::setFavoriteState (bool isFavorite)
{
    on = isFavorite;
    repaint();
}

void KST_PresetFavoriteButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& icons = on ? onIcons : offIcons;
    auto* copy = down ? icons.down.get() : (highlighted ? icons.hover.get() : icons.normal.get());

    if (copy != nullptr)
        copy->drawWithin (g, getLocalBounds().toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::doNotResize, 1.0f);
}

//==============================================================================
KST_GradientMask::KST_GradientMask (juce::Colour topColour, juce::Colour bottomColour)
    : top (topColour), bottom (bottomColour)
{
    setInterceptsMouseClicks (false, false);
}

void KST_GradientMask::paint (juce::Graphics& g)
{
    const auto x = (float) (getWidth() / 2);
    g.setGradientFill (juce::ColourGradient (top, x, 0.0f, bottom, x, (float) getHeight() * 0.666f, false));
    g.fillAll();
}

//==============================================================================
KST_PresetListBoxComponent::KST_PresetListBoxComponent (KST_EditorInterface* editorToUse, int row)
    : title ("PresetTitle", "Hello"), rowIndex (row), editor (editorToUse)
{
    // The row takes its clicks itself, so that a right-click never reaches the list's own
    // selection; every other click is handed on to the list (mouseDown and the others below).
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    // Never the keyboard's: it would take Return and Space after a click on the row as clicks,
    // and write the star into the preset's file.
    favoriteButton.setWantsKeyboardFocus (false);
    favoriteButton.setBounds (240, 20, 20, 20);
    favoriteButton.addListener (this);
    addAndMakeVisible (favoriteButton);

    title.setBounds (74, 10, 160, 20);
    title.setFont (KST_ButtonStyle::titleFont());
    title.setInterceptsMouseClicks (false, true);
    title.setJustificationType (juce::Justification::centredLeft);
    title.addListener (this);
    addAndMakeVisible (title);
}

KST_PresetListBoxComponent::~KST_PresetListBoxComponent()
{
    title.removeListener (this);
    favoriteButton.removeListener (this);
}

KST_PresetManager* KST_PresetListBoxComponent::presets() const
{
    return editor != nullptr ? editor->getPresetManager() : nullptr;
}

void KST_PresetListBoxComponent::update (const juce::String& name, const juce::String& bank, bool isFavorite, int row,
                                         bool isSelected, const juce::File& imageFile)
{
    presetName = name;
    bankName = bank;
    rowIndex = row;
    selected = isSelected;

    const auto* preset = presets() != nullptr ? presets()->getFilteredPreset (row) : nullptr;
    shownFile = preset != nullptr ? preset->getFile() : juce::File();
    shownUuid = preset != nullptr ? preset->getUuid() : juce::String();

    favoriteButton.setFavoriteState (isFavorite);
    // Kept as the framework's cache keeps a file's image, but read only when it is a regular
    // file: a pipe or a device under the picture's name must not hold the browser.
    const auto cacheKey = imageFile.hashCode64();
    coverImage = juce::ImageCache::getFromHashCode (cacheKey);
    if (coverImage.isNull())
    {
        coverImage = KST_BankExportManager::readImageFile (imageFile);
        juce::ImageCache::addImageToCache (coverImage, cacheKey);
    }

    title.setText (name, juce::dontSendNotification);
    title.setColour (juce::Label::textColourId,
                     isSelected ? juce::Colour (selectedTextColour).brighter (1.0f) : juce::Colour (textColour));
    repaint();
}

juce::File KST_PresetListBoxComponent::currentPresetFile() const
{
    auto* manager = presets();
    auto* preset = manager != nullptr ? manager->getFilteredPreset (rowIndex) : nullptr;
    return preset != nullptr ? preset->getFile() : juce::File();
}

int KST_PresetListBoxComponent::findPresetSince (const juce::File& file, const juce::String& uuid) const
{
    auto* manager = presets();
    if (manager == nullptr || file == juce::File())
        return -1;
    if (const int index = KST_PresetListBoxModel::findFilteredIndex (*manager, file); index >= 0)
        return index;
    const auto& list = manager->getFilteredList();
    for (int i = 0; i < list.size() && uuid.isNotEmpty(); ++i)
        if (list.getUnchecked (i)->getUuid() == uuid
            && list.getUnchecked (i)->getFile().getParentDirectory() == file.getParentDirectory())
            return i;
    return -1;
}

void KST_PresetListBoxComponent::paint (juce::Graphics& g)
{
    if (selected)
    {
        g.fillAll (juce::Colour (0xff202123));
        g.setColour (juce::Colour (0xfffcc400));
        // The part of a bar three units wide on x 1 that lies inside the row: at a zoom that
        // widens the row's clip by a pixel, the half unit left of it fell on the browser's frame.
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 2.5f, (float) getHeight()));
    }

    g.setColour (juce::Colour (selected ? selectedTextColour : textColour));
    g.setFont (KST_ParameterFonts::defaultFont());
    g.drawText (bankName, 80, 30, 150, 20, juce::Justification::centredLeft, true);

    if (coverImage.isValid())
        g.drawImageWithin (coverImage, 20, 10, 40, 40, juce::RectanglePlacement::centred);
}

//==============================================================================
void KST_PresetListBoxComponent::showRowMenu()
{
    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    if (platform == nullptr)
        return;

    juce::PopupMenu menu;
    menu.addItem (renameItem, "Rename...");
    menu.addItem (deleteItem, "Delete...");

    // The answer applies to the preset that the row showed when the menu opened. A rename that
    // the right-click ended re-sorts the list beneath the row, which is then refilled with what
    // its place holds, and the list may change otherwise while the menu is open; the editor may
    // close.
    juce::Component::SafePointer<KST_PresetListBoxComponent> safeThis (this);
    platform->showMenuAsync (menu, KST_MenuPlacement::atPointer (*this),
                             [safeThis, menuFile = shownFile, menuUuid = shownUuid] (int result)
                             {
        const int index = safeThis != nullptr ? safeThis->findPresetSince (menuFile, menuUuid) : -1;
        if (index < 0)
            return;

        if (result == renameItem)
            safeThis->startRenameAt (index);
        else if (result == deleteItem)
            safeThis->askToDeleteAt (index);
    });
}

//==============================================================================
bool KST_PresetListBoxComponent::isMenuClick (const juce::MouseEvent& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

void KST_PresetListBoxComponent::mouseDown (const juce::MouseEvent& e)
{
    // A right-click only opens the row's menu: handed on to the list, it would select the row,
    // and selecting loads that preset over the sound being edited.
    pressKept = isMenuClick (e);
    if (pressKept)
    {
        showRowMenu();
        return;
    }

    // The press that ends a rename under way (another row's, or this one's) renames first, and
    // the list re-sorts beneath the row before it is drawn again: this place may then hold
    // another preset, the renamed one among them, and the list's own click would select the
    // place. The preset shown here is the one clicked. A double-click's second press comes once
    // the row has been refilled with what its place holds now; it aims at the first press's.
    const bool secondPress = e.getNumberOfClicks() > 1 && pressedFile != juce::File()
                             && e.eventTime - pressedTime
                                    <= juce::RelativeTime::milliseconds (juce::MouseEvent::getDoubleClickTimeout());
    if (! secondPress)
    {
        pressedFile = shownFile;
        pressedUuid = shownUuid;
    }
    pressedTime = e.eventTime;

    pressKept = currentPresetFile() != pressedFile;
    if (pressKept)
    {
        if (const int index = findPresetSince (pressedFile, pressedUuid); index >= 0)
            presets()->requestPresetAtIndex (index);
        return;
    }
    if (auto* row = getParentComponent())
        row->mouseDown (e.getEventRelativeTo (row));
}

void KST_PresetListBoxComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* row = getParentComponent(); row != nullptr && ! pressKept)
        row->mouseDrag (e.getEventRelativeTo (row));
}

void KST_PresetListBoxComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* row = getParentComponent(); row != nullptr && ! pressKept)
        row->mouseUp (e.getEventRelativeTo (row));
}

void KST_PresetListBoxComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* row = getParentComponent(); row != nullptr && ! pressKept)
        row->mouseDoubleClick (e.getEventRelativeTo (row));
}

void KST_PresetListBoxComponent::startRename()
{
    title.setEditable (true, false, false);
    title.setInterceptsMouseClicks (false, true);
    title.showEditor();
}

void KST_PresetListBoxComponent::askToDelete()
{
    askToDeleteAt (findPresetSince (shownFile, shownUuid));
}

void KST_PresetListBoxComponent::startRenameAt (int index)
{
    // The title is edited where the preset is shown now: after a re-sort, in another row, which
    // the list scrolls to where needed.
    auto* list = findParentComponentOfClass<KST_PresetListBox>();
    if (auto* row = list != nullptr ? list->showRow (index) : nullptr)
        row->startRename();
}

void KST_PresetListBoxComponent::askToDeleteAt (int index)
{
    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    const auto* preset = presets() != nullptr ? presets()->getFilteredPreset (index) : nullptr;
    if (platform == nullptr || preset == nullptr)
        return;
    const auto file = preset->getFile();

    juce::Component::SafePointer<KST_PresetListBoxComponent> safeThis (this);
    platform->askOkCancel (juce::MessageBoxIconType::WarningIcon, "Delete preset",
                           "Do you really want to delete the preset \"" + KST_PresetListBoxModel::shownName (*preset)
                               + "\"? This can't be undone.",
                           [safeThis, file] (bool ok)
                           {
        if (! ok || safeThis == nullptr)
            return;

        auto* manager = safeThis->presets();
        if (manager == nullptr)
            return;

        // The list may have changed while the box was open.
        const int indexNow = KST_PresetListBoxModel::findFilteredIndex (*manager, file);
        if (indexNow < 0)
            return;

        if (! manager->deletePreset (indexNow))
            KST_DialogStyle::showOops (safeThis->editor, "The preset could not be deleted.");
    });
}

//==============================================================================
void KST_PresetListBoxComponent::buttonClicked (juce::Button* button)
{
    if (button != &favoriteButton)
        return;

    // The preset shown as the star went down: a rename that the press ended has re-sorted the
    // list, and the row may have been refilled before the release.
    auto* manager = presets();
    const bool pressed = starPressedFile != juce::File();
    const int index = pressed
                          ? findPresetSince (std::exchange (starPressedFile, {}), std::exchange (starPressedUuid, {}))
                          : findPresetSince (shownFile, shownUuid);
    auto* preset = manager != nullptr ? manager->getFilteredPreset (index) : nullptr;
    if (preset == nullptr)
        return;

    const bool newState = ! preset->isFavorited();
    if (! manager->setFavorite (index, newState))
    {
        // The file keeps its flag, and so does the row.
        KST_DialogStyle::showOops (editor, newState ? "The preset could not be marked as a favourite."
                                                    : "The preset could not be removed from your favourites.");
        return;
    }

    favoriteButton.setFavoriteState (newState);
    preset->setFavorited (newState);
}

void KST_PresetListBoxComponent::buttonStateChanged (juce::Button* button)
{
    if (button == &favoriteButton && favoriteButton.isDown())
    {
        starPressedFile = shownFile;
        starPressedUuid = shownUuid;
    }
}

void KST_PresetListBoxComponent::editorShown (juce::Label*, juce::TextEditor& textEditor)
{
    savedName = title.getText();
    fileBeingRenamed = currentPresetFile();
    textEditor.setInputRestrictions (KST_PresetNameRules::maxNameLength);
}

void KST_PresetListBoxComponent::labelTextChanged (juce::Label*)
{
    const auto name = KST_PresetNameRules::tidy (title.getText());
    auto restore = [this] { title.setText (savedName, juce::dontSendNotification); };

    if (KST_PresetNameRules::hasRefusedCharacters (name))
    {
        KST_DialogStyle::showOops (editor, "The patch name contains illegal characters. Try a different name!");
        restore();
        return;
    }

    if (name.isEmpty())
    {
        KST_DialogStyle::showOops (editor, "The patch name is empty. Try giving it a full name!");
        restore();
        return;
    }

    auto* manager = presets();
    const int index = manager != nullptr ? KST_PresetListBoxModel::findFilteredIndex (*manager, fileBeingRenamed) : -1;
    if (index < 0 || name == savedName)
    {
        restore();
        return;
    }

    // Renaming onto another preset of the pack would replace it.
    const auto target = fileBeingRenamed.getParentDirectory().getChildFile (name + ".mirl");
    if (target.exists() && ! KST_FileManager::isSameFile (target, fileBeingRenamed))
    {
        KST_DialogStyle::showOops (editor, "There is already a preset called \"" + name
                                               + "\" in this pack. Try a different name!");
        restore();
        return;
    }

    title.setText (name, juce::dontSendNotification);
    if (! manager->renamePreset (index, name))
    {
        KST_DialogStyle::showOops (editor, "The preset could not be renamed.");
        restore();
    }
}

//==============================================================================
KST_PresetListBoxModel::KST_PresetListBoxModel (KST_EditorInterface* editorToUse) : editor (editorToUse) {}

KST_PresetManager* KST_PresetListBoxModel::presets() const
{
    return editor != nullptr ? editor->getPresetManager() : nullptr;
}

int KST_PresetListBoxModel::getNumRows()
{
    auto* manager = presets();
    return manager != nullptr ? manager->getFilteredList().size() : 0;
}

juce::Component* KST_PresetListBoxModel::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<KST_PresetListBoxComponent*> (existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new KST_PresetListBoxComponent (editor, row);
    }

    auto* manager = presets();
    if (auto* preset = manager != nullptr ? manager->getFilteredPreset (row) : nullptr)
        rowComponent->update (shownName (*preset), preset->getBank(), preset->isFavorited(), row, isRowSelected,
                              preset->getBankImageFile());

    return rowComponent;
}

void KST_PresetListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! (event.mods.isCtrlDown() || event.mods.isRightButtonDown()) || listBox == nullptr)
        return;

    if (auto* rowComponent = dynamic_cast<KST_PresetListBoxComponent*> (listBox->getComponentForRowNumber (row)))
        rowComponent->showRowMenu();
}

void KST_PresetListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    auto* manager = presets();
    if (lastRowSelected == -1 || manager == nullptr)
        return;

    // Also the current preset's row: a click back on it withdraws a request that waits.
    manager->requestPresetAtIndex (lastRowSelected);
}

juce::String KST_PresetListBoxModel::shownName (const KST_Preset& preset)
{
    return preset.isDamaged() ? preset.getName() + " (damaged)" : preset.getName();
}

int KST_PresetListBoxModel::findFilteredIndex (const KST_PresetManager& presets, const juce::File& file)
{
    if (file == juce::File())
        return -1;

    const auto& list = presets.getFilteredList();
    for (int i = 0; i < list.size(); ++i)
        if (list.getUnchecked (i)->getFile() == file)
            return i;
    return -1;
}

//==============================================================================
KST_PresetListBox::KST_PresetListBox (const juce::String& boxName, KST_PresetListBoxModel* listModel)
    : juce::ListBox (boxName, listModel)
{
    setRowHeight (rowHeight);
    getViewport()->setSingleStepSizes (20, rowHeight);
    getViewport()->setScrollBarThickness (7);
    getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff606060));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff2e3134));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xff414141));
}

void KST_PresetListBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

KST_PresetListBoxComponent* KST_PresetListBox::showRow (int index)
{
    auto* listModel = getModel();
    if (listModel == nullptr || index < 0 || index >= listModel->getNumRows())
        return nullptr;

    const auto rowAt = [this, index]
    {
        scrollToEnsureRowIsOnscreen (index);
        auto* row = dynamic_cast<KST_PresetListBoxComponent*> (getComponentForRowNumber (index));
        return row != nullptr && row->getRow() == index && row->showsItsPlace() ? row : nullptr;
    };
    if (auto* row = rowAt())
        return row;
    // The list refills its rows after a change only by a message, which may not have come yet.
    updateContent();
    return rowAt();
}
