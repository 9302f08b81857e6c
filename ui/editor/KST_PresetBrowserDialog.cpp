/*
 * Builds a fixed layout around the panel's left edge x0: a list box fed by its own model, the tag
 * cloud inside a scrolling viewport, a gradient mask over the list's bottom edge, a shop link and
 * two icon buttons. The dialog listens to the preset manager and the pack manager and stops
 * listening to both in its destructor. Preset loads, list rebuilds and stored bank pictures go
 * through refreshList, which rebuilds rows and tags. The filtered-list action only refreshes the
 * rows. Either way the current preset is then selected again.
 */
#include "ui/editor/KST_PresetBrowserDialog.h"

#include "content/KST_BankExportManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_BrowserIcons.h"
#include "ui/editor/KST_DialogStyle.h"
#include "ui/editor/KST_PresetList.h"
#include "ui/editor/KST_PresetTagCloud.h"

namespace
{
    constexpr juce::uint32 grey = 0xff838383;
    constexpr juce::uint32 frame = 0xff414141;
    constexpr juce::uint32 panel = 0xff2e3134;
    constexpr juce::uint32 thumb = 0xff606060;
}

KST_PresetBrowserDialog::KST_PresetBrowserDialog (KST_EditorInterface* editorToUse)
    : juce::Component ("preset browser"), editor (editorToUse)
{
    setSize (960, 650);

    listModel = std::make_unique<KST_PresetListBoxModel> (editor);
    listBox = std::make_unique<KST_PresetListBox> ("preset listbox", listModel.get());
    // The model needs the list box back so that listBoxItemClicked can reach a row's component;
    // this is set before any updateContent.
    listModel->setListBox (listBox.get());
    tagCloud = std::make_unique<KST_PresetTagCloud> (editor);

    // Tag area.
    tagViewport.setBounds (x0 + 1, y0, 298, 120);
    tagViewport.setScrollBarThickness (7);
    tagViewport.setScrollBarsShown (true, false);
    tagViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (thumb));
    tagCloud->setSize (300, 120);
    tagCloud->layoutTags();
    // false: the viewport does not delete the tag cloud, which the tagCloud pointer owns.
    tagViewport.setViewedComponent (tagCloud.get(), false);
    addAndMakeVisible (tagViewport);

    // List.
    listBox->setBounds (x0 + 1, y0 + 121, 298, 420);
    addAndMakeVisible (*listBox);

    // Fades from the panel colour at zero alpha to the full panel colour over the list's last rows
    // (y0 + 505 to 544, the list ending at 541). It stays on top so the rows scroll beneath it,
    // and it takes no clicks.
    gradientMask = std::make_unique<KST_GradientMask> (juce::Colour (0x002e3134), juce::Colour (panel));
    gradientMask->setBounds (x0 + 1, y0 + 505, 298, 39);
    gradientMask->setAlwaysOnTop (true);
    addAndMakeVisible (*gradientMask);

    packShopButton = std::make_unique<KST_ImageTextButton> (editor, "More Tolvane packs", juce::Colour (frame),
                                                            juce::Colour (grey));
    // At least wide enough for its text before the link arrow.
    const int shopWidth = juce::jmax (150,
                                      KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), packShopButton->text)
                                          + 36);
    packShopButton->setBounds (x0 + 20, y0 + 546, shopWidth, 30);
    packShopButton->setOutlineOnly();
    packShopButton->addListener (this);
    addAndMakeVisible (*packShopButton);

    auto iconButton = [this] (const char* svg, const char* name, int x, const char* tip, std::function<void()> action)
    {
        auto button = std::make_unique<KST_ImageButton> (KST_ButtonStyle::createIcon (svg), name, juce::Colour (grey),
                                                         false);
        // Placed on the tag area's row at y 98; x is in this dialog's coordinates, so x0 + 257 and
        // x0 + 275 sit near the panel's right edge.
        button->setBounds (x, 98, 16, 16);
        button->setTooltip (tip);
        button->onClick = std::move (action);
        addAndMakeVisible (*button);
        return button;
    };
    newPackButton = iconButton (KST_BrowserIcons::plus, "Add Bank Button", x0 + 275, "New Pack",
                                [this] { tagCloud->showNewBankOverlay(); });
    // Named as in the pack manager's vocabulary; it imports.
    importButton = iconButton (KST_BrowserIcons::importPack, "Export Bank Button", x0 + 257, "Import Pack",
                               [this] { tagCloud->importPack(); });

    // Without an editor nothing is registered, and the list shows no rows because the model's
    // getNumRows returns 0.
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
    {
        presets->addActionListener (this);
        presets->addListener (this, true);
    }
    if (auto* packs = editor != nullptr ? editor->getBankExportManager() : nullptr)
        packs->addListener (this, true);

    listBox->updateContent();
    selectCurrentPreset();
}

KST_PresetBrowserDialog::~KST_PresetBrowserDialog()
{
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
    {
        presets->removeActionListener (this);
        presets->removeListener (this);
    }
    if (auto* packs = editor != nullptr ? editor->getBankExportManager() : nullptr)
        packs->removeListener (this);
    // The shop button outlives this body, as members are destroyed afterwards, so it is detached
    // here.
    packShopButton->removeListener (this);
}

//==============================================================================
void KST_PresetBrowserDialog::selectCurrentPreset()
{
    auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr;
    // On -1 the rows stay empty, which clears any selection.
    const int index = presets != nullptr ? presets->getCurrentFilteredIndex() : -1;

    // Shown, not asked for: a click that waits must not be withdrawn by the selection of the
    // preset that is current meanwhile.
    juce::SparseSet<int> rows;
    if (index != -1)
    {
        // The range is half-open, so index 4 selects only row 4.
        rows.addRange ({ index, index + 1 });
        listBox->scrollToEnsureRowIsOnscreen (index);
    }
    // dontSendNotification keeps the model's selectedRowsChanged, which requests a preset, from
    // running.
    listBox->setSelectedRows (rows, juce::dontSendNotification);
}

void KST_PresetBrowserDialog::refreshList()
{
    // A bank picture written since is read again by the rows: the cache keeps an image by its
    // file's path for as long as anyone holds it, so the rows let go of theirs first.
    for (int row = 0; row < listModel->getNumRows(); ++row)
        if (auto* rowComponent = dynamic_cast<KST_PresetListBoxComponent*> (listBox->getComponentForRowNumber (row)))
            rowComponent->releaseCoverImage();
    // Drops the images no row holds any more, so the updateContent below reads changed pictures
    // from disk.
    juce::ImageCache::releaseUnusedImages();
    listBox->updateContent();
    tagCloud->rebuildTags();
    selectCurrentPreset();
}

void KST_PresetBrowserDialog::messageReceived (KST_Message* message)
{
    if (message == nullptr)
        return;

    switch (message->type)
    {
        case KST_MessageTypes::presetLoadFinished:
        case KST_MessageTypes::presetListRebuilt:
        case KST_MessageTypes::bankImageStored: refreshList(); break;
        default: break;
    }
}

void KST_PresetBrowserDialog::actionListenerCallback (const juce::String& message)
{
    // Only this exact text is handled; the tag cloud is left as it is here.
    if (message == "KST_PresetManager::updateFilteredList")
    {
        listBox->updateContent();
        selectCurrentPreset();
    }
}

void KST_PresetBrowserDialog::buttonClicked (juce::Button* button)
{
    // The icon buttons act through onClick, so only the shop button arrives here.
    if (button != packShopButton.get())
        return;

    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->openUrl (juce::URL (packShopUrl));
}

//==============================================================================
void KST_PresetBrowserDialog::mouseDown (const juce::MouseEvent& event)
{
    // A press outside this box broadcasts to the action listeners; a press inside does nothing
    // here.
    if (KST_DialogStyle::isOutsideBox (event, { x0, y0 + 30, 270, 340 }))
        sendActionMessage ("hide preset browser");
}

void KST_PresetBrowserDialog::paint (juce::Graphics& g)
{
    // Dims everything below the top 20 pixels at 80 % opacity.
    g.setColour (juce::Colour (0xff202123).withAlpha (0.8f));
    g.fillRect (0, 20, getWidth(), getHeight() - 20);

    g.setColour (juce::Colour (panel));
    // The strip under the list that the shop button sits on (y0 + 540 to 590).
    g.fillRect (x0, y0 + 540, 300, 50);
}

void KST_PresetBrowserDialog::paintOverChildren (juce::Graphics& g)
{
    // Over the tag area and the list: at a zoom such as 70 % the frame and the line fall inside
    // device pixels that the children next to them are widened over.
    g.setColour (juce::Colour (frame));
    // The half-unit offsets put the one-unit stroke on pixel centres.
    g.drawRoundedRectangle ((float) x0 + 0.5f, (float) y0 - 0.5f, 299.0f, 590.0f, 2.0f, 1.0f);
    // The one-unit row between the tag area and the list.
    g.fillRect (juce::Rectangle<float> ((float) x0, (float) y0 + 120.0f, 300.0f, 1.0f));
}
