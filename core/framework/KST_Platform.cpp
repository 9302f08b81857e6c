#include "core/framework/KST_Platform.h"

#include "core/framework/KST_DesktopWindows.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

// The operations that run on a platform, and the boxes that they have asked for so far.
struct KST_PlatformOperations
{
    struct HeldBox
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
    };

    explicit KST_PlatformOperations (KST_Platform& p) : platform (&p) {}

    void begin() { ++depth; }

    void end()
    {
        if (depth == 0 || --depth > 0)
            return;

        const auto boxes = std::exchange (held, {});
        if (boxes.empty() || platform == nullptr)
            return;

        // The first failure says what went wrong; what follows it repeats that something did.
        auto shown = std::find_if (boxes.begin(), boxes.end(),
                                   [] (const HeldBox& box) { return box.title == KST_Platform::failureTitle; });
        if (shown == boxes.end())
            shown = boxes.begin();
        platform->presentMessageBox (shown->icon, shown->title, shown->message);
    }

    KST_Platform* platform; // null once the platform has gone
    int depth = 0;
    std::vector<HeldBox> held;
};

KST_Platform::KST_Platform() : operations (std::make_shared<KST_PlatformOperations> (*this)) {}

KST_Platform::~KST_Platform()
{
    operations->platform = nullptr;
}

KST_Platform::Operation::Operation (KST_Platform* platform)
{
    if (platform != nullptr)
    {
        operations = platform->operations;
        platform->operations->begin();
    }
}

KST_Platform::Operation::~Operation()
{
    if (auto running = operations.lock())
        running->end();
}

template <typename Answer>
std::function<void (Answer)> KST_Platform::asOneOperation (std::function<void (Answer)> answered)
{
    std::weak_ptr<KST_PlatformOperations> weak (operations);
    return [weak, callback = std::move (answered)] (Answer answer)
    {
        // Held for the whole answer: the platform may go while it runs, and then nothing
        // waits to be shown.
        const auto running = weak.lock();
        if (running != nullptr)
            running->begin();
        if (callback != nullptr)
            callback (answer);
        if (running != nullptr)
            running->end();
        };
}

void KST_Platform::setDialogParent (juce::Component* window)
{
    auto* previous = dialogParent.getComponent();
    dialogParent = window;
    dialogParentChanged (previous);
}

void KST_Platform::showMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                   const juce::String& message)
{
    if (operations->depth > 0)
    {
        operations->held.push_back ({ icon, title, message });
        return;
    }
    presentMessageBox (icon, title, message);
}

void KST_Platform::askOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                std::function<void (bool)> onResult)
{
    presentConfirmation (icon, title, message, asOneOperation<bool> (std::move (onResult)));
}

void KST_Platform::showMenuAsync (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                                  std::function<void (int)> onResult)
{
    presentMenu (std::move (menu), options, asOneOperation<int> (std::move (onResult)));
}

void KST_Platform::chooseFiles (const FileChoice& choice, std::function<void (const juce::Array<juce::File>&)> onResult)
{
    presentFileChooser (choice, asOneOperation<const juce::Array<juce::File>&> (std::move (onResult)));
}

//==============================================================================
// The framework's own file browser in a dialog box centred over the dialog parent, for desktops
// without a chooser of their own (the framework's box would open in the middle of the screen).
// It is drawn at the scale the parent is shown at, as the framework's message boxes are: at the
// editor's zoom, so that at 70 % it fits over the editor.
struct KST_DesktopPlatform::CentredChooser
{
    struct ScaledBox final : juce::FileChooserDialogBox
    {
        ScaledBox (const juce::String& title, juce::FileBrowserComponent& shownBrowser, bool warnAboutOverwriting,
                   juce::Colour background, float scaleToUse)
            : juce::FileChooserDialogBox (title, {}, shownBrowser, warnAboutOverwriting, background), scale (scaleToUse)
        {
        }

        float getDesktopScaleFactor() const override
        {
            return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
        }

        const float scale;
    };

    CentredChooser (const FileChoice& choice, juce::Component* parent)
        : filter ((choice.flags & juce::FileBrowserComponent::canSelectFiles) != 0 ? choice.patterns : juce::String(),
                  (choice.flags & juce::FileBrowserComponent::canSelectDirectories) != 0 ? "*" : juce::String(), {}),
          browser (choice.flags, choice.initialLocation, &filter, choice.preview),
          box (choice.title, browser, (choice.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
               browser.findColour (juce::AlertWindow::backgroundColourId),
               parent != nullptr ? juce::Component::getApproximateScaleFactorForComponent (parent) : 1.0f)
    {
    }

    juce::Array<juce::File> chosenFiles() const
    {
        juce::Array<juce::File> files;
        for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
            files.add (browser.getSelectedFile (i));
        return files;
    }

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    ScaledBox box;
};

namespace
{
    // Draws again what a closing window of the platform (a box, a chooser) uncovered on the windows
    // of the process (the editor's), once the window has gone. The window system asks for that
    // itself, but the framework takes its request in with the window's removal and then leaves it
    // unread until further input comes: on a still editor the closed window's picture would stay.
    // A component that draws itself through an image of its own (the editor, with an OpenGL
    // context attached) is asked too: it draws only when it or what lies inside it is repainted,
    // and a repaint of the window that holds it (a host's window) does not reach down to it.
    struct KST_UncoveredRedraw final : juce::ComponentListener
    {
        static void watch (juce::Component* window)
        {
            if (window != nullptr && window->isOnDesktop())
                window->addComponentListener (new KST_UncoveredRedraw());
        }

        void componentBeingDeleted (juce::Component& window) override
        {
            window.removeComponentListener (this);
            // Its window's bounds: the box's own scale has gone with the rest of the box by now.
            auto* peer = window.getPeer();
            const auto area = peer != nullptr ? peer->getBounds() : window.getScreenBounds();
            // After the window's own removal, which follows its listeners.
            juce::MessageManager::callAsync ([area] { redraw (area); });
            delete this;
        }

        static void redraw (juce::Rectangle<int> screenArea)
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* window = desktop.getComponent (i);
                if (window == nullptr || ! window->isShowing())
                    continue;
                // A pixel more on each side for the rounding of scaled windows.
                const auto local = window->getLocalArea (nullptr, screenArea).expanded (2);
                const auto uncovered = local.getIntersection (window->getLocalBounds());
                if (uncovered.isEmpty())
                    continue;
                window->repaint (uncovered);
                if (window->getCachedComponentImage() == nullptr)
                    redrawImagesWithin (*window, uncovered);
            }
        }

        // Repaints the components within that have an image of their own, where they lie in the
        // area (the parent's coordinates); what lies inside such a component is drawn with it.
        static void redrawImagesWithin (juce::Component& parent, juce::Rectangle<int> area)
        {
            for (auto* child : parent.getChildren())
            {
                if (! child->isVisible())
                    continue;
                const auto uncovered = child->getLocalArea (&parent, area).getIntersection (child->getLocalBounds());
                if (uncovered.isEmpty())
                    continue;
                if (child->getCachedComponentImage() != nullptr)
                    child->repaint (uncovered);
                else
                    redrawImagesWithin (*child, uncovered);
            }
        }
    };
} // namespace

// The boxes of a desktop platform: the one on screen and those waiting for it to close.
struct KST_DesktopPlatform::BoxQueue : std::enable_shared_from_this<BoxQueue>
{
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        bool confirmation = false;
        std::function<void (bool)> onResult;
        bool writtenOut = false; // to standard error, while no box could be shown

        bool repeats (const Box& other) const
        {
            return ! confirmation && ! other.confirmation && title == other.title && message == other.message;
        }
    };

    explicit BoxQueue (KST_DesktopPlatform& p) : platform (&p) {}

    void add (Box box)
    {
        if ((onScreen != nullptr && box.repeats (*onScreen))
            || std::any_of (waiting.begin(), waiting.end(), [&box] (const Box& b) { return box.repeats (b); }))
            return;

        waiting.push_back (std::move (box));
        if (onScreen == nullptr)
            showNext();
    }

    // A box is a window of its own. Without a screen none can be made. Where asking a window of
    // the framework whether it shows is an error (a bare X server), the host may end on it: not
    // even the editor is asked. Without a window manager (a render server, a CI machine) nobody
    // looks at the screen, and a box goes only over an editor on screen.
    static bool canShowBoxes (juce::Component* parent)
    {
        return KST_DesktopWindows::haveScreen() && KST_DesktopWindows::haveWindowStateNames()
               && ((parent != nullptr && parent->isShowing()) || KST_DesktopWindows::haveWindowManager());
    }

    void showNext()
    {
        onScreen.reset();
        window = nullptr;
        if (waiting.empty() || platform == nullptr)
            return;

        // Before the framework's display is asked anything: opening it may leave an error of the
        // framework's for the first request after.
        KST_DesktopWindows::takeFrameworkErrors();
        auto* parent = platform->getDialogParent();
        if (! canShowBoxes (parent))
        {
            // Read where it can be now, and kept for an editor that opens: a message for the
            // first editor of any instance (the one that asked may go first), a confirmation
            // for its own.
            auto& kept = keptForAnEditor();
            for (auto box = waiting.begin(); box != waiting.end();)
            {
                if (! std::exchange (box->writtenOut, true))
                    std::fprintf (stderr, "Tolvane: %s %s\n", box->title.toRawUTF8(), box->message.toRawUTF8());
                if (box->confirmation)
                {
                    ++box;
                    continue;
                }
                if (std::none_of (kept.begin(), kept.end(), [&box] (const Box& b) { return box->repeats (b); }))
                    kept.push_back (std::move (*box));
                box = waiting.erase (box);
            }
            return;
        }

        onScreen = std::make_unique<Box> (std::move (waiting.front()));
        waiting.pop_front();
        overParent = parent != nullptr;
        const auto box = ++shownBoxes;

        std::weak_ptr<BoxQueue> weak (shared_from_this());
        auto* closed = juce::ModalCallbackFunction::create (
            [weak, box] (int result)
            {
            // A box closed with its editor or its platform is answered by nobody.
            const auto queue = weak.lock();
            if (queue == nullptr || ! queue->isOnScreen (box))
                return;
            if (const auto onResult = queue->onScreen->onResult)
                onResult (result != 0);
            // A box that the answer asked for waits for this one to have gone.
            if (queue->isOnScreen (box))
                queue->showNext();
        });

        if (onScreen->confirmation)
            juce::AlertWindow::showOkCancelBox (onScreen->icon, onScreen->title, onScreen->message, {}, {}, parent,
                                                closed);
        else
            juce::AlertWindow::showMessageBoxAsync (onScreen->icon, onScreen->title, onScreen->message, {}, parent,
                                                    closed);
        window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        KST_UncoveredRedraw::watch (window.getComponent());
    }

    bool isOnScreen (juce::uint32 box) const noexcept { return onScreen != nullptr && shownBoxes == box; }

    // The editor that the box on screen was opened over has gone: the box goes at once, without
    // an answer, and a message waits for the next editor, as does every message waiting here.
    // Waiting confirmations go unanswered. Nothing is shown until an editor opens.
    void editorHasGone()
    {
        auto& kept = keptForAnEditor();
        const auto keep = [&kept] (Box box)
        {
            if (box.confirmation
                || std::any_of (kept.begin(), kept.end(), [&box] (const Box& b) { return box.repeats (b); }))
                return;
            box.writtenOut = true;
            box.onResult = nullptr;
            kept.push_back (std::move (box));
        };

        if (onScreen != nullptr && overParent)
        {
            auto closing = std::move (onScreen);
            closeWindow();
            keep (std::move (*closing));
        }
        for (auto& box : std::exchange (waiting, {}))
            keep (std::move (box));
    }

    // Everything goes with the platform, unanswered.
    void platformHasGone()
    {
        platform = nullptr;
        waiting.clear();
        if (onScreen != nullptr)
        {
            onScreen.reset();
            closeWindow();
        }
    }

    // The framework's modal state ends now, and the window goes with it: nothing may be left for
    // a message loop that the host may never run again.
    void closeWindow()
    {
        auto* shown = std::exchange (window, nullptr).getComponent();
        if (shown == nullptr)
            return;
        shown->exitModalState (0);
        // The framework deletes a box whose modal state ends, later on its message thread; where
        // this is that thread, or holds its lock, it goes now.
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            delete shown;
    }

    // Takes the kept messages in, after those waiting here.
    void takeKeptBoxes()
    {
        auto& kept = keptForAnEditor();
        for (auto& box : kept)
            if (std::none_of (waiting.begin(), waiting.end(), [&box] (const Box& b) { return box.repeats (b); }))
                waiting.push_back (std::move (box));
        kept.clear();
    }

    // Messages that no instance could show, in the order they were asked for (message thread).
    static std::deque<Box>& keptForAnEditor()
    {
        static std::deque<Box> kept;
        return kept;
    }

    int count() const noexcept { return (onScreen != nullptr ? 1 : 0) + (int) waiting.size(); }

    KST_DesktopPlatform* platform; // null once the platform has gone
    std::unique_ptr<Box> onScreen;
    juce::Component::SafePointer<juce::Component> window; // the box on screen
    bool overParent = false; // the box on screen was opened over an editor
    juce::uint32 shownBoxes = 0; // names the box on screen to its answer
    std::deque<Box> waiting;
};

// Boxes kept while none could be shown go over an editor that opens, once the host has put it
// on screen: the dialog parent is made before the host shows it, and it shows once its last
// parent does.
struct KST_DesktopPlatform::ParentWatcher final : juce::ComponentMovementWatcher
{
    ParentWatcher (juce::Component& parent, std::weak_ptr<BoxQueue> queueToShow)
        : juce::ComponentMovementWatcher (&parent), queue (std::move (queueToShow))
    {
        showKeptBoxesSoon();
    }

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { showKeptBoxesSoon(); }
    void componentVisibilityChanged() override { showKeptBoxesSoon(); }

    // Later, outside the host's call that put the window on screen.
    void showKeptBoxesSoon()
    {
        const auto queued = queue.lock();
        if (queued == nullptr || queued->onScreen != nullptr
            || (queued->waiting.empty() && BoxQueue::keptForAnEditor().empty()))
            return;
        juce::MessageManager::callAsync (
            [weak = queue]
            {
            if (auto kept = weak.lock(); kept != nullptr && kept->onScreen == nullptr)
            {
                kept->takeKeptBoxes();
                kept->showNext();
            }
        });
    }

    std::weak_ptr<BoxQueue> queue;
};

KST_DesktopPlatform::KST_DesktopPlatform() : boxes (std::make_shared<BoxQueue> (*this)) {}

KST_DesktopPlatform::~KST_DesktopPlatform()
{
    parentWatcher.reset();
    boxes->platformHasGone();
    closeChoosers();
}

int KST_DesktopPlatform::getNumBoxesShownOrWaiting() const noexcept
{
    return boxes->count();
}

juce::String KST_DesktopPlatform::getBoxOnScreen() const
{
    const auto* box = boxes->onScreen.get();
    return box != nullptr ? box->title + ": " + box->message : juce::String();
}

bool KST_DesktopPlatform::openUrl (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
}

bool KST_DesktopPlatform::revealInFileBrowser (const juce::File& file)
{
    if (! file.exists())
        return false;
    file.revealToUser();
    return true;
}

void KST_DesktopPlatform::presentMessageBox (juce::MessageBoxIconType icon, const juce::String& title,
                                             const juce::String& message)
{
    // Asynchronous: a modal loop inside the host's message thread could re-enter the host.
    boxes->add ({ icon, title, message, false, nullptr });
}

void KST_DesktopPlatform::presentConfirmation (juce::MessageBoxIconType icon, const juce::String& title,
                                               const juce::String& message, std::function<void (bool)> onResult)
{
    boxes->add ({ icon, title, message, true, std::move (onResult) });
}

void KST_DesktopPlatform::dialogParentChanged (juce::Component* previous)
{
    parentWatcher.reset();
    if (previous != nullptr && previous != getDialogParent())
    {
        boxes->editorHasGone();
        closeChoosers();
    }
    if (auto* parent = getDialogParent())
        parentWatcher = std::make_unique<ParentWatcher> (*parent, boxes);
}

void KST_DesktopPlatform::closeChoosers()
{
    const bool here = juce::MessageManager::existsAndIsLockedByCurrentThread();
    for (auto& chooser : std::exchange (centredChoosers, {}))
    {
        // Its answer finds it gone.
        chooser->box.exitModalState (0);
        if (! here)
            juce::MessageManager::callAsync ([chooser] {});
    }
    // A chooser of the desktop's is another program, ended with its chooser.
    for (auto& chooser : std::exchange (choosers, {}))
        if (! here)
            juce::MessageManager::callAsync ([released = std::shared_ptr<juce::FileChooser> (std::move (chooser))] {});
}

void KST_DesktopPlatform::presentMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                                       std::function<void (int)> onResult)
{
    menu.showMenuAsync (options,
                        [onResult] (int result)
                        {
        if (onResult != nullptr)
            onResult (result);
    });
}

void KST_DesktopPlatform::presentFileChooser (const FileChoice& choice,
                                              std::function<void (const juce::Array<juce::File>&)> onResult)
{
    // The desktop's own chooser, where there is one, is placed by the desktop beside the active
    // window; otherwise the framework's box, centred over the editor.
    if (! juce::FileChooser::isPlatformDialogAvailable())
    {
        auto chooser = std::make_shared<CentredChooser> (choice, getDialogParent());
        centredChoosers.push_back (chooser);
        chooser->box.centreWithDefaultSize (getDialogParent());

        // The platform owns the box; a box it has deleted answers nobody.
        std::weak_ptr<CentredChooser> weak (chooser);
        chooser->box.enterModalState (true,
                                      juce::ModalCallbackFunction::create (
                                          [this, weak, onResult] (int result)
                                          {
            auto finished = weak.lock();
            if (finished == nullptr)
                return;
            centredChoosers.erase (std::find (centredChoosers.begin(), centredChoosers.end(), finished));
            if (onResult != nullptr)
                onResult (result != 0 ? finished->chosenFiles() : juce::Array<juce::File>());
            // Released on the message thread, outside the box's own call stack.
            juce::MessageManager::callAsync ([finished] {});
                                      }),
                                      false);
        KST_UncoveredRedraw::watch (&chooser->box);
        return;
    }

    auto chooser = std::make_unique<juce::FileChooser> (choice.title, choice.initialLocation, choice.patterns, true);
    auto* raw = chooser.get();
    choosers.push_back (std::move (chooser));

    raw->launchAsync (
        choice.flags,
        [this, raw, onResult] (const juce::FileChooser& finished)
        {
        const auto results = finished.getResults();
        if (onResult != nullptr)
            onResult (results);

        // Released after the callback, on the message thread, never inside the framework's
        // own call stack of the chooser. The release owns the chooser, not the platform, so it
        // is safe even when the platform has gone by the time it runs.
        const auto owner = std::find_if (choosers.begin(), choosers.end(),
                                         [raw] (const auto& c) { return c.get() == raw; });
        if (owner != choosers.end())
        {
            std::shared_ptr<juce::FileChooser> released (std::move (*owner));
            choosers.erase (owner);
            juce::MessageManager::callAsync ([released] {});
        }
        },
        choice.preview);
}

bool KST_DesktopPlatform::dragFilesOut (const juce::StringArray& paths, juce::Component* source)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, source);
}
