#include "ui/editor/MirelAudioProcessorEditor.h"

#include "content/KST_ModelManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_DesktopWindows.h"
#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/TriggeredScope.h"
#include "ui/editor/KST_HelpTexts.h"
#include "ui/editor/MRMainWindow.h"
#include "ui/editor/MRTopBar.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr const char* zoomKey = KST_SettingsKey::interfaceZoom;

    // The editor's size at a zoom, truncated to whole pixels; the aspect ratio given to hosts is
    // chosen for exactly these sizes.
    juce::Point<int> sizeAtZoom (float zoom)
    {
        return { (int) (zoom * (float) MirelAudioProcessorEditor::designWidth),
                 (int) (zoom * (float) MirelAudioProcessorEditor::designHeight) };
    }

    // A host attaches each editor to a window of its own, and the framework believes every
    // attached editor to lie at one place on the screen: it hands the pointer to whichever of
    // them it holds in front, which need not be the one the pointer is in (the wheel turned over
    // one editor would turn a knob of another). When the framework hands this editor the pointer
    // while the window system has it in another window of the process, that window is put in
    // front of the framework's order, so that what follows is looked up where the pointer is.
    // While something is modal, the framework orders the windows itself.
    class KST_PointerFollower final : public juce::MouseListener
    {
    public:
        explicit KST_PointerFollower (juce::Component& e) : editor (e) {}

        void mouseEnter (const juce::MouseEvent& e) override
        {
            // A single window has nothing to be taken for.
            if (juce::ComponentPeer::getNumPeers() < 2 || e.source.isDragging()
                || juce::Component::getNumCurrentlyModalComponents() > 0)
                return;
            auto* under = KST_DesktopWindows::peerUnderPointer();
            if (under != nullptr && under != editor.getPeer())
                under->handleBroughtToFront();
        }

    private:
        juce::Component& editor;
    };

    // A window manager that gives the keyboard to a window when it is clicked (openbox, and most
    // light desktops' managers) gives it to the host's own window first, at every click in the
    // editor, and only then hands the click on. The framework notes which component had the
    // keyboard as the editor's window lost it, and when the window has it back (right after the
    // click, which takes it) gives it back to that component, over the one the click gave it to
    // meanwhile: a name field clicked lost every key typed into it to the button clicked before
    // (which takes Space and Return as clicks). So when a click leaves the keyboard with another
    // component than the one the framework remembers, the remembered one is passed over until
    // the window's pending events have been read: the window's focus is in them, and the
    // framework then leaves the keyboard where the click put it.
    class KST_KeyboardKeeper final : public juce::MouseListener,
                                     private juce::FocusChangeListener
    {
    public:
        KST_KeyboardKeeper (juce::Component& e, juce::Component& mainWindowOfEditor)
            : editor (e), mainWindow (mainWindowOfEditor)
        {
            juce::Desktop::getInstance().addFocusChangeListener (this);
        }
        ~KST_KeyboardKeeper() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

        // As the framework handles the window's loss of the keyboard, before the next event that
        // waits: a menu of the editor that is open closes at that event (a press on an item) if
        // the framework still takes the process for one in the background then, and a window
        // manager on a loaded machine hands the press on right behind the loss, long before the
        // framework tells its focus listeners. So with a menu open, the window takes the
        // keyboard back at once where the host's own window took it, and the framework hears of
        // the return before the press, as where the host has already handed it back (a host
        // that hands its window's keyboard on to the editor's): heard only later, the return
        // would take the keyboard from a field that the menu's choice opened meanwhile. Where the
        // keyboard went elsewhere (another program's window, the host's own away from the
        // editor), the menus close at once, before anything takes it back for this window.
        void keyboardLeftTheWindow()
        {
            auto* peer = editor.getPeer();
            if (peer == nullptr || juce::Process::isForegroundProcess() || ! isMenuOpen())
                return;
            if (KST_DesktopWindows::keyboardWithTheHostAround (*peer))
                peer->grabFocus();
            if (! KST_DesktopWindows::takeKeyboardReturnFirst (*peer))
                KST_MenuPlacement::keyboardWentElsewhere (mainWindow);
        }

        void mouseDown (const juce::MouseEvent&) override
        {
            clickHeld = true;
            keepWhereTheClickPutIt();
        }
        void mouseUp (const juce::MouseEvent&) override
        {
            clickHeld = false;
            keepWhereTheClickPutIt();
            if (auto* peer = editor.getPeer(); peer != nullptr && KST_DesktopWindows::keyboardWithTheHostAround (*peer))
                takeBackWhatTheClickLost();
        }

    private:
        // A host may give its own window the keyboard again while a click in the editor is still
        // held (now and then, some milliseconds after the press, in answer to the window
        // manager's move of the keyboard): the keys typed next into the field clicked went to the
        // host, a rename being typed ended, and a menu that the click opened closed at once, as
        // the framework closes menus when the process loses the keyboard (the next click then fell
        // on what lay under it). So where no component of the process holds the keyboard while a
        // click in the editor is held, or as it ends, the component of the editor that held it
        // last takes it back, as the framework takes it for the window at every press.
        //
        // The host takes it so, or the window manager, with no click held too: as the click's
        // release ends (a right-click's, its menu open), or on its own while a name is typed. So
        // while a menu or a box is open, or a text field of the editor had the keyboard, it comes
        // back whenever the host's own window takes it with the pointer in the editor; elsewhere
        // the host's window keeps it, for the host's keys. The framework tells this of the loss
        // before the field being edited hears of it, so a rename being typed goes on. Where
        // another program's window took it (the musician went there, a program's window popped
        // up), it stays there, a click held over the editor or not: the keys typed next are that
        // program's, and a rename being typed ends as a click there ends it.
        void globalFocusChanged (juce::Component* focused) override
        {
            auto* peer = editor.getPeer();
            if (focused != nullptr || peer == nullptr)
                return;
            if (clickHeld)
            {
                // The release may never come here (the window manager kept it): the window system
                // tells whether the click still goes on.
                clickHeld = KST_DesktopWindows::clickUnderWayIn (*peer);
                if (clickHeld && KST_DesktopWindows::keyboardWithTheHostAround (*peer))
                    takeBackWhatTheClickLost();
                return;
            }
            // A press on its way here decides where the keyboard goes, as a press does; one that
            // never comes (the window manager kept it) leaves it with the host. But an open menu
            // closes as soon as it sees no window of the process with the keyboard, and a window
            // manager on a loaded machine may hand the press on a while after it moved the
            // keyboard: the menu went meanwhile, and the press on its item fell on the row under
            // it, which loaded its preset. So with a menu open the keyboard comes back at once, and
            // the press then chooses an item or closes the menu.
            if ((KST_DesktopWindows::clickUnderWayIn (*peer) && ! isMenuOpen())
                || ! KST_DesktopWindows::keyboardWithTheHostAround (*peer))
                return;
            auto* lost = peer->getLastFocusedSubcomponent();
            if (juce::Component::getNumCurrentlyModalComponents() > 0
                || dynamic_cast<juce::TextEditor*> (lost) != nullptr)
                takeBackWhatTheClickLost();
        }

        // The framework names every menu window "menu"; the editor's open inside it.
        bool isMenuOpen() const
        {
            for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
                if (auto* modal = juce::Component::getCurrentlyModalComponent (i);
                    modal != nullptr && modal->getName() == "menu" && editor.isParentOf (modal))
                    return true;
            return false;
        }

        void takeBackWhatTheClickLost()
        {
            auto* peer = editor.getPeer();
            if (peer == nullptr || juce::Component::getCurrentlyFocusedComponent() != nullptr)
                return;
            auto* lost = peer->getLastFocusedSubcomponent();
            if (lost != &peer->getComponent() && editor.isParentOf (lost) && lost->getWantsKeyboardFocus())
                lost->grabKeyboardFocus();
        }

        void keepWhereTheClickPutIt()
        {
            auto* peer = editor.getPeer();
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            if (peer == nullptr || focused == nullptr || ! editor.isParentOf (focused))
                return;
            auto* remembered = peer->getLastFocusedSubcomponent();
            if (remembered == focused || remembered == &peer->getComponent() || ! remembered->getWantsKeyboardFocus())
                return;
            remembered->setWantsKeyboardFocus (false);
            juce::MessageManager::callAsync (
                [passedOver = juce::Component::SafePointer<juce::Component> (remembered)]
                {
                if (passedOver != nullptr)
                    passedOver->setWantsKeyboardFocus (true);
            });
        }

        juce::Component& editor;
        juce::Component& mainWindow;
        bool clickHeld = false; // between a press in the editor and its release
    };

    // Events that a request's wait took in are handed on at the pace of the editor's displays,
    // whose clock runs anyway while it is open (the limiter's meter): a click's panel and the
    // last key typed show without more input. At the same pace, the framework's look at the
    // pointer's buttons that a window it made since (a box, a tooltip) put back is replaced again.
    class KST_QueuedEventsReader final : public KST_DisplayTimer
    {
    public:
        static constexpr int periodMs = 50;

        void timerCallback() override
        {
            KST_DesktopWindows::keepPointerButtonsInTurn();
            KST_DesktopWindows::takeEventsLeftQueued();
        }
    };
}

double MirelAudioProcessorEditor::hostSafeAspectRatio()
{
    // A VST3 host checks every size with the plug-in's aspect ratio r: it recomputes one side
    // from the other and rounds it up, so a size w x h survives only when
    // (w - 1) / h < r < w / (h - 1). The zoom items give truncated sizes (130 % is 1248 x 909),
    // and 960 / 700 itself would turn that one into 1247 x 909 and the zoom into 1.2989583.
    // The middle of the band that every zoom item's size allows keeps them all.
    double lowest = 0.0, highest = std::numeric_limits<double>::max();
    for (int item = MRTopBar::firstZoom; item <= MRTopBar::lastZoom; ++item)
    {
        const auto size = sizeAtZoom (MRTopBar::zoomOfItem (item));
        const auto w = (double) size.x;
        const auto h = (double) size.y;
        lowest = juce::jmax (lowest, (w - 1.0) / h);
        highest = juce::jmin (highest, w / (h - 1.0));
    }
    jassert (lowest < highest);
    return (lowest + highest) / 2.0;
}

MirelAudioProcessorEditor::MirelAudioProcessorEditor (MirelAudioProcessor& p)
    : juce::AudioProcessorEditor (p), mirelProcessor (p)
{
    // First: it opens the framework's display, whose first requests after (the look and feel's
    // screens) may read an error of the framework's left from the opening.
    KST_DesktopWindows::takeFrameworkErrors();
    KST_DesktopWindows::keepPointerButtonsInTurn();
    // Every editor installs the shared instance, not only the first.
    juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel.getObject());

    // From here on the block loop feeds the displays.
    mirelProcessor.editorOpened();

    mainWindow = std::make_unique<MRMainWindow> (this);
    mainWindow->setTopLeftPosition (0, 0);
    addAndMakeVisible (*mainWindow);

    pointerFollower = std::make_unique<KST_PointerFollower> (*this);
    addMouseListener (pointerFollower.get(), true);
    keyboardKeeper = std::make_unique<KST_KeyboardKeeper> (*this, *mainWindow);
    addMouseListener (keyboardKeeper.get(), true);
    queuedEventsReader = std::make_unique<KST_QueuedEventsReader>();
    queuedEventsReader->startTimer (KST_QueuedEventsReader::periodMs);

    setResizable (true, true);

    float zoom = 1.0f;
    if (auto* settings = getModelManager())
        zoom = zoomFromSetting (settings->persistedSettings.getValue (zoomKey));
    const auto size = sizeAtZoom (zoom);
    setSize (size.x, size.y);

    setResizeLimits (480, 350, 1920, 1920);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (hostSafeAspectRatio());
    // Setting the limits makes a new corner resizer, so its alpha is set once they are in place.
    if (resizableCorner != nullptr)
        resizableCorner->setAlpha (0.8f);

    refreshAllParameterControls();
    alignDisplayTimers();

    // Hardware drawing renders a frame only when a component asks to be repainted: a still
    // editor costs no frames (on a CPU renderer each one is a whole window drawn in software).
    openGLContext.setContinuousRepainting (false);
    startTimer (openGLDelayMs);
}

MirelAudioProcessorEditor::~MirelAudioProcessorEditor()
{
    // First, while everything they may refer to is whole (the look they are drawn with goes
    // below): the boxes and choosers open over the editor go with it.
    if (auto* platform = getPlatform();
        platform != nullptr && mainWindow != nullptr && platform->getDialogParent() == mainWindow.get())
        platform->setDialogParent (nullptr);
    removeMouseListener (pointerFollower.get());
    removeMouseListener (keyboardKeeper.get());
    setLookAndFeel (nullptr);
    openGLContext.detach();
    mirelProcessor.editorClosed();
}

float MirelAudioProcessorEditor::zoomFromSetting (const juce::String& text)
{
    const double zoom = text.getDoubleValue();
    if (! std::isfinite (zoom) || zoom <= 0.0)
        return 1.0f;
    return (float) juce::jlimit (0.5, 2.0, zoom);
}

void MirelAudioProcessorEditor::refreshAllParameterControls()
{
    for (auto* parameter : mirelProcessor.getParameterList())
        if (auto* kstParameter = dynamic_cast<KST_Parameter*> (parameter))
            kstParameter->notifyListeners (false);
}

void MirelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void MirelAudioProcessorEditor::focusOfChildComponentChanged (FocusChangeType)
{
    if (keyboardKeeper != nullptr && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        static_cast<KST_KeyboardKeeper&> (*keyboardKeeper).keyboardLeftTheWindow();
}

void MirelAudioProcessorEditor::resized()
{
    const float zoom = (float) getWidth() / (float) designWidth;
    storeZoom (zoom);

    // The plain scale, the same on both axes. A transform solved from the window's corner
    // points carries the rounding of that solution: its scale came out a unit or two off in the
    // last place and unequal between the axes, which moved edges that fall on a pixel boundary
    // (a panel's at 70 %) just past it, and the renderer then widened them by a whole pixel.
    if (mainWindow != nullptr)
        mainWindow->setTransform (juce::AffineTransform::scale (zoom));
}

void MirelAudioProcessorEditor::timerCallback()
{
    stopTimer();
    auto* settings = getModelManager();
    const bool disabled = settings != nullptr && settings->getPersistedInt (KST_SettingsKey::openGlDisabled) != 0;
    // Where the display cannot draw with OpenGL (an X server without GLX, no configuration or
    // context as the framework asks for) the editor stays in software, and the setting stays as it
    // is: the musician's, and another display may draw with OpenGL. The context asks for the
    // default pixel format.
    if (! disabled && KST_DesktopWindows::canDrawWithOpenGL (juce::OpenGLPixelFormat()))
        openGLContext.attachTo (*this);
}

void MirelAudioProcessorEditor::storeZoom (float zoom)
{
    // A size that the stored zoom already gives (the editor opening, a host repeating a size)
    // changes nothing. A drag changes it many times; the settings reach the file once, after
    // the drag has ended.
    auto* settings = getModelManager();
    if (settings == nullptr || getZoom() == zoom)
        return;

    settings->persistedSettings.setValue (zoomKey, (double) zoom);
    settings->saveSettings();
}

//==============================================================================
KST_ParameterManager* MirelAudioProcessorEditor::getParameterManager()
{
    return mirelProcessor.getParameterManager();
}
KST_SampleManager* MirelAudioProcessorEditor::getSampleManager()
{
    return mirelProcessor.getSampleManager();
}
KST_LevelManagerInterface* MirelAudioProcessorEditor::getLevelManager()
{
    return mirelProcessor.getLevelManager();
}
KST_PresetManager* MirelAudioProcessorEditor::getPresetManager()
{
    return mirelProcessor.getPresetManager();
}
KST_ModelManager* MirelAudioProcessorEditor::getModelManager()
{
    return mirelProcessor.getModelManager();
}
KST_ProcessorInterface* MirelAudioProcessorEditor::getProcessorInterface()
{
    return &mirelProcessor;
}
KST_AudioFileRender* MirelAudioProcessorEditor::getAudioFileRender()
{
    return mirelProcessor.getAudioFileRender();
}
MRMainWindow* MirelAudioProcessorEditor::getMainWindow()
{
    return mainWindow.get();
}
MirelAudioProcessor* MirelAudioProcessorEditor::getProcessor()
{
    return &mirelProcessor;
}
KST_BankExportManager* MirelAudioProcessorEditor::getBankExportManager()
{
    return mirelProcessor.getBankExportManager();
}

void MirelAudioProcessorEditor::addAnimatedComponent (KST_Component* component)
{
    if (component != nullptr)
        animatedComponents.add (*component);
}

void MirelAudioProcessorEditor::pauseAnimatedComponents()
{
    animatedComponents.stopAll();
}

void MirelAudioProcessorEditor::resumeAnimatedComponents()
{
    animatedComponents.startAll();
    alignDisplayTimers();
}

void MirelAudioProcessorEditor::alignDisplayTimers()
{
    if (mainWindow == nullptr)
        return;

    std::vector<juce::Component*> pending { mainWindow.get() };
    while (! pending.empty())
    {
        auto* component = pending.back();
        pending.pop_back();
        for (auto* child : component->getChildren())
            pending.push_back (child);

        // A restart shifts only the phase: the next tick comes at most one period later.
        if (auto* timer = dynamic_cast<KST_DisplayTimer*> (component))
        {
            if (timer->isTimerRunning())
                timer->startTimer (timer->getTimerInterval());
        }
        else if (auto* scope = dynamic_cast<drow::TriggeredScope*> (component))
        {
            if (scope->isTimerRunning())
                scope->startTimer (scope->getTimerInterval());
        }
    }
}

juce::Image MirelAudioProcessorEditor::createSnapshot (int x, int y, int width, int height)
{
    return createComponentSnapshot ({ x, y, width, height }, true, 1.0f);
}

void MirelAudioProcessorEditor::showHelpTip (int helpId, bool fadeIn)
{
    if (mainWindow == nullptr)
        return;

    // Read on every call, so switching help tips off takes effect on the next hover.
    auto* settings = getModelManager();
    if (settings == nullptr || settings->getPersistedInt (KST_SettingsKey::helpTips) == 0)
        mainWindow->hideHelpTip();
    else
        mainWindow->showHelpTipText (getHelpTooltipText (helpId), fadeIn);
}

void MirelAudioProcessorEditor::hideHelpTip()
{
    if (mainWindow != nullptr)
        mainWindow->hideHelpTip();
}

void MirelAudioProcessorEditor::setZoom (float zoom)
{
    storeZoom (zoom);
    const auto size = sizeAtZoom (zoom);
    setSize (size.x, size.y);
}

float MirelAudioProcessorEditor::getZoom()
{
    auto* settings = getModelManager();
    return settings != nullptr ? (float) settings->persistedSettings.getValue (zoomKey).getDoubleValue() : 0.0f;
}
