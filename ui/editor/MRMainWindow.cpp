/*
 * Builds the plug-in's main view: five fixed panels, a help button with its menu, a help-tip label
 * and a glide button that opens a legato call-out box. The panels and overlays come from the
 * creation functions and report through plain-text action messages. actionListenerCallback turns
 * those messages into pushes and pops on a stack of overlays. Each push pauses the editor's
 * animated components and each pop resumes them. Overlays, the help label and the call-out box all
 * fade through the desktop's shared component animator. Menus open asynchronously through the
 * platform, and their answers come back only while this window still exists.
 */
#include "ui/editor/MRMainWindow.h"

#include "content/KST_ModelManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_CustomPopItem.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_HelpPopUpItemLnf.h"
#include "ui/editor/KST_WebLinks.h"

namespace
{
    // 14 x 12 outline of a small piano keyboard with three black keys.
    const char* const glideIconSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"12\" viewBox=\"0 0 14 12\">"
        "<rect x=\"0.5\" y=\"0.5\" width=\"13\" height=\"11\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/>"
        "<path d=\"M3 1 H5 V7 H3 Z M6 1 H8 V7 H6 Z M9 1 H11 V7 H9 Z\" fill=\"#ffffff\"/>"
        "<path d=\"M4 7 V11.5 M7 7 V11.5 M10 7 V11.5\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/>"
        "</svg>";

    // One entry of the help menu. Its item id is what handleHelpMenuResult matches against the
    // menu's result. It must be nonzero, because a popup menu returns 0 when dismissed, and it
    // must differ from helpTipSwitchItemId, which that function checks first.
    struct HelpLink
    {
        int itemId;
        const char* text;
        const char* url;
    };

    // In menu order.
    const HelpLink helpLinks[] = {
        { 1, "Watch Tolvane walk-through videos on youtube", KST_WebLinks::walkThroughVideos },
        { 2, "Watch how a classic bass line is recreated with Tolvane", KST_WebLinks::tutorialVideo },
        { 6, "See Tolvane quick tips on Instagram", KST_WebLinks::quickTips },
        { 3, "Visit help forum, the KST team is there daily", KST_WebLinks::community },
        { 4, "Found a bug? Let us know and we'll fix it", KST_WebLinks::support },
    };

    // The help menu's on/off item for hover tips; no entry in helpLinks uses this id.
    constexpr int helpTipSwitchItemId = 5;

    // The single desktop-wide animator, shared by the overlays, the help label and the legato
    // call-out box.
    juce::ComponentAnimator& animator()
    {
        return juce::Desktop::getInstance().getAnimator();
    }
}

// Each panel added later sits in front of the ones before it. Action messages are heard only from
// the top bar and the sound panel, the two added with listen set to true.
MRMainWindow::MRMainWindow (KST_EditorInterface* editorInterface) : editor (editorInterface)
{
    setSize (windowWidth, windowHeight);

    topBar = createTopBar();
    addPanel (*topBar, 0, 0, true);
    meteringPanel = createMeteringPanel();
    addPanel (*meteringPanel, 500, 70, false);
    compressorPanel = createCompressorPanel();
    addPanel (*compressorPanel, 730, 370, false);
    soundPanel = createSoundPanel();
    addPanel (*soundPanel, 40, 70, true);
    distortionPanel = createDistortionPanel();
    addPanel (*distortionPanel, 500, 370, false);

    helpLookAndFeel.applyTo (helpMenu);

    helpButton = std::make_unique<KST_CircleButton> ("?");
    // For the 961 x 701 window this puts the 20 x 20 button at (901, 671), in the bottom-right
    // corner.
    helpButton->setBounds (getWidth() - 60, getHeight() - 30, 20, 20);
    helpButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    helpButton->setClickingTogglesState (true);
    helpButton->onClick = [this] { showHelpMenu(); };
    addAndMakeVisible (*helpButton);

    // The label runs from x 61 to x 901 and ends where the help button starts; right justification
    // keeps the tip text next to the button.
    helpLabel.setBounds (getWidth() - 900, getHeight() - 30, 840, 20);
    helpLabel.setJustificationType (juce::Justification::centredRight);
    helpLabel.setEditable (false, false, false);
    helpLabel.setColour (juce::Label::textColourId, juce::Colour (0xff838383));
    helpLabel.setFont (KST_ButtonStyle::defaultFont());
    addAndMakeVisible (helpLabel);

    glideButton = std::make_unique<KST_ImageParameterButton> (editor, juce::Colour (0xffff8a00),
                                                              KST_ButtonStyle::createIcon (glideIconSvg), "glide",
                                                              false);
    // The button lies at (36, 671) along the bottom edge, opposite the help button.
    glideButton->setBounds (36, getHeight() - 30, 60, 20);
    glideButton->helpId = 68;
    // Each click builds a new legato window; showLegatoWindow first closes any box already open.
    glideButton->onClick = [this] { showLegatoWindow(); };
    addAndMakeVisible (*glideButton);

    // Boxes and choosers open over the plug-in's window, wherever the host put it.
    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->setDialogParent (this);
}

// The dialog parent is cleared only while it still points here, so a window that has since
// registered itself keeps its registration.
MRMainWindow::~MRMainWindow()
{
    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        if (platform->getDialogParent() == this)
            platform->setDialogParent (nullptr);
    closeLegatoWindow();
}

juce::Button* MRMainWindow::getHelpButton() const noexcept
{
    return helpButton.get();
}
juce::Button* MRMainWindow::getGlideButton() const noexcept
{
    return glideButton.get();
}

// The position is in this window's coordinates. Registering the listener happens before the panel
// becomes visible.
void MRMainWindow::addPanel (juce::Component& panel, int x, int y, bool listen)
{
    panel.setTopLeftPosition (x, y);
    if (listen)
        listenToActions (panel);
    addAndMakeVisible (panel);
}

// A component that is not a juce::ActionBroadcaster is passed over without notice, and its
// messages are never heard.
void MRMainWindow::listenToActions (juce::Component& component)
{
    if (auto* broadcaster = dynamic_cast<juce::ActionBroadcaster*> (&component))
        broadcaster->addActionListener (this);
}

void MRMainWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202123));
}

// The pointer reaches this window's own background only outside the children, so crossing that
// edge in either direction removes a tip a child has shown.
void MRMainWindow::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void MRMainWindow::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

//==============================================================================
void MRMainWindow::actionListenerCallback (const juce::String& message)
{
    // Toggles on the overlayOpen flag rather than on the stack. When the flag is false the browser
    // opens at y 50; otherwise the top overlay is popped, whatever it is.
    if (message == "show preset browser")
    {
        if (! overlayOpen)
            openOverlay (createPresetBrowser(), 50);
        else
            popOverlay();
        overlayOpen = ! overlayOpen;
    }
    else if (message == "show saveas dialog" || message == "show save sample to factory")
    {
        // Replaces the top overlay when the flag says one is open, then pushes the new dialog at y
        // 0.
        if (overlayOpen)
            popOverlay();
        openOverlay (message == "show saveas dialog" ? createSaveAsDialog() : createSampleToFactoryDialog(), 0);
        overlayOpen = ! overlayOpen;
    }
    else if (message == "show welcome panel")
    {
        // Leaves overlayOpen alone. With the welcome panel up and the flag false, a later "show
        // preset browser" opens the browser above it instead of closing anything.
        openOverlay (createWelcomePanel(), 0);
    }
    else if (message == "hide panel" || message == "hide preset browser")
    {
        // Pops one overlay only, so one that lies below the top overlay stays open.
        overlayOpen = false;
        popOverlay();
    }
}

// A creation function that returns null leaves everything as it was. Listening is set up while
// this function still owns the overlay, and release then hands it to the overlays array inside
// pushOverlay.
void MRMainWindow::openOverlay (std::unique_ptr<juce::Component> overlay, int y)
{
    if (overlay == nullptr)
        return;
    listenToActions (*overlay);
    pushOverlay (overlay.release(), y);
}

void MRMainWindow::pushOverlay (juce::Component* component, int y)
{
    // Returns before pausing, so a null pointer never unbalances the pause/resume pairs.
    if (component == nullptr)
        return;

    if (editor != nullptr)
        editor->pauseAnimatedComponents();

    // Each new overlay goes in front of every earlier one, so the last element of the array is
    // always the one on top.
    overlays.add (component);
    addChildComponent (component);
    component->setTopLeftPosition (0, y);
    // Starts at 30 % alpha and then rises to full over overlayFadeInMs (300 ms) with a start speed
    // of 0.6.
    component->setAlpha (0.3f);
    component->setVisible (true);
    fadeOverlay (*component, 1.0f, overlayFadeInMs, 0.6);
}

void MRMainWindow::popOverlay()
{
    // Returning here before the resume call keeps each resume paired with an earlier pause.
    if (overlays.isEmpty())
        return;

    auto* top = overlays.getLast();
    // The fade has to start before the removal so that, with a display, the animator's proxy
    // already holds the overlay's image when the overlay itself is deleted.
    fadeOverlay (*top, 0.0f, overlayFadeOutMs, 0.3);
    removeChildComponent (top);
    overlays.removeLast();

    // Resumes the animated components once per pop, matching the pause in pushOverlay.
    if (editor != nullptr)
        editor->resumeAnimatedComponents();
}

void MRMainWindow::fadeOverlay (juce::Component& overlay, float finalAlpha, int milliseconds, double startSpeed)
{
    // The animator's proxy image is scaled for the display it lies on; without any display
    // (a headless host) the overlay fades itself, and a closing one simply goes.
    const bool haveDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (! haveDisplay && finalAlpha <= 0.0f)
        return;

    // The proxy is used only when there is a display. The fade ends at a speed of 1.0 and keeps
    // the overlay's current bounds.
    animator().animateComponent (&overlay, overlay.getBounds(), finalAlpha, milliseconds, haveDisplay, startSpeed, 1.0);
}

//==============================================================================
void MRMainWindow::showHelpTipText (const juce::String& text, bool fadeIn)
{
    // Sets the text without notifying listeners, so only the label's look changes.
    helpLabel.setText (text, juce::dontSendNotification);

    if (fadeIn)
    {
        // Starting from zero makes each new tip fade in fully, even over one that was still
        // showing.
        helpLabel.setAlpha (0.0f);
        animator().fadeIn (&helpLabel, helpFadeMs);
    }
    else
    {
        // A fade still running would otherwise keep changing the alpha.
        animator().cancelAnimation (&helpLabel, false);
        helpLabel.setVisible (true);
        helpLabel.setAlpha (1.0f);
    }
}

void MRMainWindow::hideHelpTip()
{
    // Fades over helpFadeMs (300 ms). A following showHelpTipText with fadeIn false cancels this
    // fade and shows the label at full alpha.
    animator().fadeOut (&helpLabel, helpFadeMs);
}

//==============================================================================
void MRMainWindow::showHelpMenu()
{
    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;
    // Without a model manager the tips count as off, and the menu offers to switch them on.
    const int enabled = settings != nullptr ? settings->getPersistedInt (KST_SettingsKey::helpTips) : 0;

    // Rebuilt on every click so that the switch item's label matches the setting as stored at that
    // moment.
    helpMenu.clear();
    helpMenu.addSectionHeader ("Need help with Tolvane?");

    for (const auto& link : helpLinks)
        helpMenu.addItem (KST_TextWithLinkPopItem (link.itemId, link.text));

    helpMenu.addSeparator();
    // The item is enabled and never ticked; its text states the action a click would take.
    helpMenu.addItem (helpTipSwitchItemId,
                      enabled != 0 ? "Don't show me the help tips when I hover" : "Show me the help tips when I hover",
                      true, false);

    const float zoom = editor != nullptr ? editor->getZoom() : 1.0f;
    auto area = helpButton->getScreenBounds();
    // Moves the target area left by 300 design units times the zoom; at zoom 1.5 it starts 450
    // pixels left of the help button.
    area.setX ((int) ((float) area.getX() - zoom * 300.0f));

    const auto options = KST_MenuPlacement::insideEditor (juce::PopupMenu::Options()
                                                              .withTargetComponent (helpButton.get())
                                                              .withTargetScreenArea (area)
                                                              .withPreferredPopupDirection (
                                                                  juce::PopupMenu::Options::PopupDirection::upwards),
                                                          *helpButton);

    // A second click while the menu is open must not open another one.
    helpButton->setInterceptsMouseClicks (false, false);

    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    if (platform == nullptr)
    {
        // No menu will be shown, so no result will arrive to switch clicks back on; this line does
        // it instead.
        helpButton->setInterceptsMouseClicks (true, true);
        return;
    }

    // If the host deletes this window while the menu is open, the pointer turns null and the
    // answer is dropped.
    juce::Component::SafePointer<MRMainWindow> safeThis (this);
    platform->showMenuAsync (helpMenu, options,
                             [safeThis] (int result)
                             {
        if (safeThis != nullptr)
            safeThis->handleHelpMenuResult (result);
    });
}

void MRMainWindow::handleHelpMenuResult (int result)
{
    // Flips the stored flag and saves at once; a stored 1 becomes false.
    if (result == helpTipSwitchItemId)
    {
        if (auto* settings = editor != nullptr ? editor->getModelManager() : nullptr)
        {
            const bool wasEnabled = settings->getPersistedInt (KST_SettingsKey::helpTips) != 0;
            settings->persistedSettings.setValue (KST_SettingsKey::helpTips, ! wasEnabled);
            settings->saveSettings();
        }
    }
    else
    {
        // A dismissed menu returns 0, which matches no link, so nothing opens.
        for (const auto& link : helpLinks)
            if (link.itemId == result)
                if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
                    platform->openUrl (juce::URL (link.url));
    }

    // Runs for every result, including a dismissal, so the help button answers clicks again.
    helpButton->setInterceptsMouseClicks (true, true);
}

//==============================================================================
void MRMainWindow::showLegatoWindow()
{
    closeLegatoWindow();

    auto window = createLegatoWindow();
    if (window == nullptr)
        return;

    // Becomes a change listener only when the window is a juce::ChangeBroadcaster;
    // changeListenerCallback ignores every message.
    if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*> (window.get()))
        broadcaster->addChangeListener (this);
    // The window's size is set before the box is made, so the box is sized to fit it.
    window->setSize (100, 220);
    legatoWindow = std::move (window);

    // With the glide button at (36, 671, 60, 20), the box points at (80, 666, 60, 20).
    const auto target = glideButton->getBounds().translated (44, -5);
    legatoCallOut = std::make_unique<juce::CallOutBox> (*legatoWindow, target, this);
    auto* box = legatoCallOut.get();
    box->setDismissalMouseClicksAreAlwaysConsumed (true);

    // A click outside or the escape key ends the box's modal state; the box and the window go
    // when the framework reports that.
    juce::Component::SafePointer<MRMainWindow> safeThis (this);
    // The last argument, false, keeps the framework from deleting the box; legatoCallOut owns it.
    // The check in the callback stops an older box's callback from closing a newer window.
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [safeThis, box] (int)
                              {
        if (safeThis != nullptr && safeThis->legatoCallOut.get() == box)
            safeThis->closeLegatoWindow();
                          }),
                          false);

    // The box fades in from alpha 0 over 200 ms, with no proxy image.
    box->setAlpha (0.0f);
    animator().animateComponent (box, box->getBounds(), 1.0f, 200, false, 0.6, 1.0);
}

void MRMainWindow::closeLegatoWindow()
{
    // The animation is cancelled before the box is deleted, so the animator is never left holding
    // a deleted component.
    if (legatoCallOut != nullptr)
        animator().cancelAnimation (legatoCallOut.get(), false);
    // The box goes first because it refers to the window as its content.
    legatoCallOut.reset();
    legatoWindow.reset();
}
