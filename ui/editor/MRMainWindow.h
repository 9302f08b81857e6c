#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/editor/KST_HelpPopUpItemLnf.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_CircleButton;
class KST_ImageParameterButton;

// The editor's only child, 961 x 701 design units that the editor scales by the zoom. Holds
// the fixed panels, the help button and label, the glide button, and the stack of overlays
// (preset browser, save-as, welcome, sample-to-factory) that it opens and closes on plain-text
// action messages from the top bar, the sound panel and the overlays themselves.
class MRMainWindow : public KST_Component,
                     public juce::ActionListener,
                     public juce::Component,
                     public juce::ChangeListener
{
public:
    static constexpr int windowWidth = 961;
    static constexpr int windowHeight = 701;
    static constexpr int overlayFadeInMs = 300;
    static constexpr int overlayFadeOutMs = 230;
    static constexpr int helpFadeMs = 300;

    explicit MRMainWindow (KST_EditorInterface* editor);
    ~MRMainWindow() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // The message switchboard; texts other than the overlay vocabulary are ignored.
    void actionListenerCallback (const juce::String& message) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // Takes ownership; pauses the animated displays and fades the overlay in from 30 %.
    void pushOverlay (juce::Component* component, int y);
    // Deletes the top overlay at once (a proxy image carries its fade-out) and resumes the
    // animated displays. Nothing when no overlay is open.
    void popOverlay();

    void showHelpTipText (const juce::String& text, bool fadeIn);
    void hideHelpTip();

    void showHelpMenu();
    void handleHelpMenuResult (int result);
    // Opens a fresh legato window in a call-out box below the glide button.
    void showLegatoWindow();
    // The legato window's call-out box while it is open, else null.
    juce::CallOutBox* getLegatoCallOut() const noexcept { return legatoCallOut.get(); }

    int getNumOverlays() const noexcept { return overlays.size(); }
    juce::Component* getOverlay (int index) const noexcept { return overlays[index]; }
    bool isOverlayOpen() const noexcept { return overlayOpen; }
    juce::Label& getHelpLabel() noexcept { return helpLabel; }
    juce::Button* getHelpButton() const noexcept;
    juce::Button* getGlideButton() const noexcept;
    juce::Component* getTopBar() const noexcept { return topBar.get(); }
    juce::Component* getMeteringPanel() const noexcept { return meteringPanel.get(); }
    juce::Component* getCompressorPanel() const noexcept { return compressorPanel.get(); }
    juce::Component* getSoundPanel() const noexcept { return soundPanel.get(); }
    juce::Component* getDistortionPanel() const noexcept { return distortionPanel.get(); }

private:
    // One creation function per fixed panel and per overlay (MRMainWindowChildren.cpp). Each
    // returns the component at its own size; the main window places it, and listens to its
    // action messages when it is a juce::ActionBroadcaster.
    std::unique_ptr<juce::Component> createTopBar();
    std::unique_ptr<juce::Component> createMeteringPanel();
    std::unique_ptr<juce::Component> createCompressorPanel();
    std::unique_ptr<juce::Component> createSoundPanel();
    std::unique_ptr<juce::Component> createDistortionPanel();
    std::unique_ptr<juce::Component> createPresetBrowser();
    std::unique_ptr<juce::Component> createSaveAsDialog();
    std::unique_ptr<juce::Component> createSampleToFactoryDialog();
    std::unique_ptr<juce::Component> createWelcomePanel();
    std::unique_ptr<juce::Component> createLegatoWindow();

    void addPanel (juce::Component& panel, int x, int y, bool listenToActions);
    void listenToActions (juce::Component& component);
    // Places a fresh overlay at (0, y) above everything and listens to its messages.
    void openOverlay (std::unique_ptr<juce::Component> overlay, int y);
    // The overlay fades with the framework's animator; where there is a display, a proxy
    // image of the overlay carries the fade, as the animator needs a screen to scale it for.
    void fadeOverlay (juce::Component& overlay, float finalAlpha, int milliseconds, double startSpeed);
    // Deletes the legato window's call-out box and then the window, at once.
    void closeLegatoWindow();

    std::unique_ptr<juce::Component> topBar;
    std::unique_ptr<juce::Component> meteringPanel;
    std::unique_ptr<juce::Component> compressorPanel;
    std::unique_ptr<juce::Component> soundPanel;
    std::unique_ptr<juce::Component> distortionPanel;
    juce::OwnedArray<juce::Component> overlays;
    std::unique_ptr<KST_CircleButton> helpButton;
    juce::Label helpLabel;
    std::unique_ptr<KST_ImageParameterButton> glideButton;
    KST_EditorInterface* editor;
    // Before the menu, which goes first and with it the menu's reference to the look.
    KST_ScopedLookAndFeel<KST_HelpPopUpItemLnf> helpLookAndFeel;
    juce::PopupMenu helpMenu;
    bool overlayOpen = false;
    juce::TooltipWindow tooltipWindow;
    // The open legato window and its box. Owned here, not by the box, so that closing the
    // editor deletes them with it: the window's controls must not outlive the editor and the
    // processor that they point to.
    std::unique_ptr<juce::Component> legatoWindow;
    std::unique_ptr<juce::CallOutBox> legatoCallOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRMainWindow)
};
