#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_ImageButton;
class KST_ImageTextButton;
class KST_LogoButton;
class KST_TextButton;

// The about-and-links overlay that the product logo opens: it darkens the whole editor and
// shows a box with the header picture, links to the maker's videos, blog, community and
// support pages, the packs page and the version line. A click outside the box closes it
// ("hide panel").
class MRWelcomePanel : public KST_Component,
                       public juce::ActionBroadcaster,
                       public juce::Button::Listener,
                       public juce::Component
{
public:
    static constexpr int panelWidth = 960;
    static constexpr int panelHeight = 700;
    static constexpr int boxWidth = 474;
    static constexpr int boxHeight = 630;
    static constexpr int headerHeight = 274;

    explicit MRWelcomePanel (KST_EditorInterface* editor);
    ~MRWelcomePanel() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

    // "1.1.8 (R436)": the version the panel shows, independent of the host-visible version.
    static const juce::String& getVersionText();
    // "Version 1.1.8 (R436)   <build date and time>".
    static juce::String getVersionLine();
    // The header picture, 948 x 548 with alpha, shown at half size; made once per process.
    static juce::Image getHeaderImage();

    juce::Button& getPacksButton() const noexcept;
    juce::Button& getLinkButton (int index) const noexcept;

private:
    std::unique_ptr<KST_LogoButton> productLogo;
    std::unique_ptr<KST_ImageButton> makerLogo;
    juce::Image headerImage;
    std::unique_ptr<KST_ImageTextButton> packsButton;
    std::unique_ptr<KST_TextButton> tutorialsButton;
    std::unique_ptr<KST_TextButton> blogButton;
    std::unique_ptr<KST_TextButton> communityButton;
    std::unique_ptr<KST_TextButton> supportButton;
    float boxX = 0.0f, boxY = 0.0f;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRWelcomePanel)
};
