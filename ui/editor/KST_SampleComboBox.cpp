/*
 * Builds and shows the sample chooser. The look-and-feel draws no box face, only the label: an
 * arrow at the right end of a strip twice the arrow's width at the box's left edge, and the text
 * from x = 20. It also fades the pop-up in. The box fills its root menu from the level manager's
 * tag names and sample records, the sample manager's files and the persistent store's recent list.
 * showPopup works on a copy of the menu that rebuildMenu last left, ticks the selected id, and
 * opens it through the editor's platform; its callback selects the choice so the box's listeners
 * act on it.
 */
#include "ui/editor/KST_SampleComboBox.h"

#include "content/KST_PersistentStore.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MenuPlacement.h"

namespace
{
    const juce::Colour comboOrange { KST_Colours::samplerOrange };
}

KST_SampleComboboxLnF::KST_SampleComboboxLnF() : arrow (KST_ButtonStyle::createIcon (KST_ButtonIcons::comboArrow))
{
    // Every use of arrow checks for null, so the box still draws without the icon; one fixed
    // colour of the icon is recoloured to the sampler orange.
    if (arrow != nullptr)
        arrow->replaceColour (juce::Colour (0xff646464), comboOrange);
}

KST_SampleComboboxLnF::~KST_SampleComboboxLnF() = default;

// Draws nothing, so only the label paints the box.
void KST_SampleComboboxLnF::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

void KST_SampleComboboxLnF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label covers the whole box, so drawLabel's x = 20 text inset and the arrow strip are
    // measured from the box's own left edge.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
    label.setFont (getComboBoxFont (box));
}

void KST_SampleComboboxLnF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (arrow != nullptr)
    {
        // With onlyIncreaseInSize the arrow is never shrunk; e.g. a 10 px wide arrow is placed
        // right-aligned and vertically centred in a 20 px wide strip as tall as the label.
        const auto area = juce::Rectangle<float> (0.0f, 0.0f, 2.0f * (float) arrow->getWidth(),
                                                  (float) label.getHeight());
        arrow->drawWithin (g, area,
                           juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid
                               | juce::RectanglePlacement::onlyIncreaseInSize,
                           1.0f);
    }

    g.setFont (getDefaultFont());
    g.setColour (comboOrange);
    g.drawFittedText (label.getText(), juce::Rectangle<int> (20, 0, label.getWidth(), label.getHeight()),
                      juce::Justification::centredLeft, 1, 0.0f);
}

void KST_SampleComboboxLnF::preparePopupMenuWindow (juce::Component& window)
{
    letMenuShowThrough (window);
    // Alpha goes to 0 before the animator starts, so the window never shows fully opaque before
    // its 200 ms fade.
    window.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().fadeIn (&window, 200);
}

//==============================================================================
KST_SampleComboBox::KST_SampleComboBox (KST_EditorInterface* editorToUse, const juce::String& name)
    : juce::ComboBox (name), editor (editorToUse)
{
    comboLookAndFeel.applyTo (*this);
    // Built at construction, so the box has items before its first pop-up.
    rebuildMenu();
}

KST_SampleComboBox::~KST_SampleComboBox() = default;

void KST_SampleComboBox::rebuildMenu()
{
    clear (juce::dontSendNotification);
    // Sub-menus are filled in tagMenus first and added to the root only at the end, once each
    // holds all its samples.
    tagMenus.clear();

    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;

    // One pair per tag name, in the engine's order, which becomes the order of the tag sub-menus
    // in the root.
    if (engine != nullptr)
        for (const auto& tag : engine->getTagNames())
        {
            tagMenus.push_back (std::make_unique<TagSubMenuPair>());
            tagMenus.back()->tagName = tag;
        }

    // Without an engine the count is 0, so the loop never touches engine and the clear and import
    // ids become 1 and 2.
    numLibraryItems = engine != nullptr ? engine->getNumSamples() : 0;
    for (int i = 0; i < numLibraryItems; ++i)
    {
        const auto record = engine->getSampleRecord (i);
        const auto file = library != nullptr ? library->getSampleFile (record) : juce::File();
        // Present only when the library gives a non-empty path that exists; with no library the
        // File is empty, so every entry is marked missing.
        const bool present = file.getFullPathName().isNotEmpty() && file.exists();

        TagSubMenuPair* pair = nullptr;
        // The first pair whose name matches takes the sample, so a tag name listed twice fills
        // only its first sub-menu.
        for (auto& candidate : tagMenus)
            if (candidate->tagName == record.primaryTag)
            {
                pair = candidate.get();
                break;
            }

        // A primary tag that the tag table lacks still gets its sub-menu, after the others, so
        // that no sample is out of reach.
        if (pair == nullptr)
        {
            tagMenus.push_back (std::make_unique<TagSubMenuPair>());
            tagMenus.back()->tagName = record.primaryTag;
            pair = tagMenus.back().get();
        }

        // Id i + 1 keeps 0 free, which ComboBox treats as no selection; e.g. sample 0 gets id 1
        // and sample 4 id 5.
        pair->subMenu.addItem (i + 1, present ? record.name : record.name + " - missing!", true, false);
    }

    recentMenu = std::make_unique<TagSubMenuPair>();
    recentMenu->tagName = "Recent samples";
    if (auto* store = KST_PersistentStore::getInstance())
    {
        const auto recent = store->getRecentSamples();
        // Recent ids count up from getRecentBaseId(); with 20 library samples the third recent
        // entry gets id 10002 and is labelled "3.  name".
        for (size_t k = 0; k < recent.size(); ++k)
            recentMenu->subMenu.addItem (getRecentBaseId() + (int) k,
                                         juce::String ((int) k + 1) + ".  " + recent[k].name, true, false);
    }

    auto* root = getRootMenu();
    // Root order: recent sub-menu, separator, tag sub-menus, then optionally clear, then import.
    root->addSubMenu (recentMenu->tagName, recentMenu->subMenu, true);
    root->addSeparator();
    for (auto& pair : tagMenus)
        root->addSubMenu (pair->tagName, pair->subMenu, true);

    // Clear is offered only while slot 0 holds a sample, but its id stays reserved, so import is N
    // + 2 either way.
    if (engine != nullptr && engine->isSampleLoaded (0))
    {
        root->addSeparator();
        root->addItem (getClearItemId(), "Clear current sample");
    }

    root->addSeparator();
    root->addItem (getImportItemId(), "Import samples");
}

void KST_SampleComboBox::showPopup()
{
    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    // Without a platform the pop-up closes at once and nothing opens.
    if (platform == nullptr)
    {
        hidePopup();
        return;
    }

    // Ticks go on a copy, so the stored root menu keeps none; the recursive iterator reaches items
    // inside sub-menus, and separators and sub-menu headers with id 0 are left alone.
    auto menu = *getRootMenu();
    const int selectedId = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }
    menu.setLookAndFeel (&getLookAndFeel());

    // One column, at least as wide as the box, with rows as tall as it.
    auto options = KST_MenuPlacement::attachedTo (*this)
                       .withMinimumWidth (getWidth())
                       .withMaximumNumColumns (1)
                       .withStandardItemHeight (getHeight());

    // The menu answers later; the safe pointer drops the answer if the box was deleted in between.
    juce::Component::SafePointer<KST_SampleComboBox> safe (this);
    platform->showMenuAsync (menu, options,
                             [safe] (int result)
                             {
        if (safe == nullptr)
            return;
        // The framework keeps the box "open" until told otherwise.
        safe->hidePopup();
        // 0 means the menu was dismissed with no choice.
        if (result == 0)
            return;
        // As the framework's own box: the item already selected sends no change, so choosing
        // the sample that plays again keeps its region.
        if (result != safe->getSelectedId())
            safe->setSelectedId (result, juce::sendNotificationSync);
    });
}
