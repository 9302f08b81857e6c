#pragma once

#include "core/framework/KST_Message.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_WebLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_GradientMask;
class KST_PresetListBox;
class KST_PresetListBoxModel;
class KST_PresetTagCloud;

// The preset browser: an overlay of 960 x 650 under the top bar that dims the editor and shows,
// in a 300-pixel panel, the tag cloud, the list of the filtered presets and a link to the pack
// shop, with buttons for a new pack and for importing one. Keeps itself current from the
// preset manager's and the pack manager's messages and asks the main window to close it
// ("hide preset browser") on a click outside the panel. Message thread only.
class KST_PresetBrowserDialog : public juce::Component,
                                public juce::ActionBroadcaster,
                                public juce::ActionListener,
                                public juce::Button::Listener,
                                public KST_MessageListener
{
public:
    static constexpr const char* packShopUrl = KST_WebLinks::packs;

    explicit KST_PresetBrowserDialog (KST_EditorInterface* editor);
    ~KST_PresetBrowserDialog() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    // The panel's frame and the line under the tag area.
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override {}
    void actionListenerCallback (const juce::String& message) override;
    void buttonClicked (juce::Button* button) override;
    void messageReceived (KST_Message* message) override;

    void selectCurrentPreset();
    void refreshList();

    KST_PresetTagCloud& getTagCloud() noexcept { return *tagCloud; }
    KST_PresetListBox& getListBox() noexcept { return *listBox; }
    KST_PresetListBoxModel& getListModel() noexcept { return *listModel; }
    juce::Button& getPackShopButton() noexcept { return *packShopButton; }
    juce::Button& getNewPackButton() noexcept { return *newPackButton; }
    juce::Button& getImportButton() noexcept { return *importButton; }

private:
    KST_EditorInterface* editor;
    const int x0 = 160, y0 = 0;

    // Destroyed in reverse order: the buttons, the tag cloud, the mask, the viewport, the list
    // box and last the model the list box uses.
    std::unique_ptr<KST_PresetListBoxModel> listModel;
    std::unique_ptr<KST_PresetListBox> listBox;
    juce::Viewport tagViewport { "TOP" };
    std::unique_ptr<KST_GradientMask> gradientMask;
    std::unique_ptr<KST_ImageTextButton> packShopButton;
    std::unique_ptr<KST_PresetTagCloud> tagCloud;
    std::unique_ptr<KST_ImageButton> newPackButton;
    std::unique_ptr<KST_ImageButton> importButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PresetBrowserDialog)
};
