#pragma once

#include "content/KST_SampleRecord.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class KST_EditorInterface;

// One sub-menu of the sample menu while it is built: a tag and its samples, or the recent ones.
class TagSubMenuPair
{
public:
    virtual ~TagSubMenuPair() = default;

    juce::String tagName;
    juce::PopupMenu subMenu;
};

// The sample chooser's look: no face of the framework's, the text in the sampler's orange from
// x = 20 behind a small orange arrow at the left, and a pop-up that fades in.
class KST_SampleComboboxLnF : public LookAndFeel_KST
{
public:
    KST_SampleComboboxLnF();
    ~KST_SampleComboboxLnF() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    void preparePopupMenuWindow (juce::Component& window) override;

    std::unique_ptr<juce::Drawable> arrow;
};

// The sample chooser of the sample editor: a borderless box whose menu lists the library. Ids:
// library samples 1 .. N (sample i at id i + 1, in the sub-menu of its primary tag),
// "Clear current sample" N + 1 while a sample is loaded, "Import samples" N + 2, and the recent
// samples from getRecentBaseId() on. The box only builds the menu; its listener acts on the
// choice. Its menu opens through the editor's platform. Message thread only.
class KST_SampleComboBox : public juce::ComboBox
{
public:
    static constexpr int firstRecentId = 10000;

    KST_SampleComboBox (KST_EditorInterface* editor, const juce::String& name);
    ~KST_SampleComboBox() override;

    // Rebuilds every item from the library, the tags and the recent list; nothing is selected.
    void rebuildMenu();

    // The ids of the last rebuild.
    int getNumLibraryItems() const noexcept { return numLibraryItems; }
    int getClearItemId() const noexcept { return numLibraryItems + 1; }
    int getImportItemId() const noexcept { return numLibraryItems + 2; }
    // 10000, or just above "Import samples" for a library of more than 9997 samples.
    int getRecentBaseId() const noexcept { return juce::jmax (firstRecentId, numLibraryItems + 3); }

    // Opens the menu through the platform; a choice selects its item with a change
    // notification, also when the item was already selected.
    void showPopup() override;

    const std::vector<std::unique_ptr<TagSubMenuPair>>& getTagMenus() const noexcept { return tagMenus; }

private:
    KST_EditorInterface* editor;
    std::vector<std::unique_ptr<TagSubMenuPair>> tagMenus;
    std::unique_ptr<TagSubMenuPair> recentMenu;
    int numLibraryItems = 0;
    // Last: taken off the box while the rest of it still exists.
    KST_ScopedLookAndFeel<KST_SampleComboboxLnF> comboLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SampleComboBox)
};
