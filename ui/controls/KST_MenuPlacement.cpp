#include "ui/controls/KST_MenuPlacement.h"

#include "core/framework/KST_DesktopWindows.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_OtherEditors.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
    // A click outside an open menu closes the menu and nothing else. The framework closes a menu
    // on the press that lands outside it and then hands that press on to whatever lies under
    // the pointer: a preset row, which loads over the sound being edited, or a button, which
    // acts. One catcher per main window watches the menus that open in it; while one is open,
    // the catcher (of no size, so never under the pointer) is modal beneath it, so that the
    // press the menu gives up finds the editor still blocked. It ends once the menus have gone,
    // however they go (hidden and removed, an item chosen), and no button is down, so that it
    // takes the rest of the click that closed them and nothing after it.
    //
    // A menu is modal to its own editor only: when another editor comes to the front (a press in
    // it), this editor's menus close and its catcher ends at once, before the press is looked up
    // (KST_OtherEditors); the other editor's catcher takes that press, as a press outside a menu
    // is taken.
    //
    // As a menu closes, the framework brings the window of what stays modal forward with the
    // keyboard, from wherever the keyboard is: the catcher's, the editor's. So where the keyboard
    // has gone to another window (another program's, the host's own), the menus close at once, as
    // the framework would close them a moment later, with the catcher out of its window first:
    // the keys typed in that window next stay there.
    class KST_MenuClickCatcher final : public juce::Component,
                                       private juce::ComponentListener,
                                       private juce::Timer
    {
    public:
        static KST_MenuClickCatcher& watch (juce::Component& window)
        {
            auto& all = catchers();
            for (auto* c : all)
                if (&c->window == &window)
                    return *c;
            all.push_back (new KST_MenuClickCatcher (window));
            return *all.back();
        }

        static KST_MenuClickCatcher* find (const juce::Component& window)
        {
            for (auto* c : catchers())
                if (&c->window == &window)
                    return c;
            return nullptr;
        }

        void keyboardWentElsewhere()
        {
            if (! armed || ! isMenuOpen())
                return;
            closeMenusOutOfTheWindow();
            // A window manager gives the keyboard to the window clicked before it hands the press
            // on: where that is an editor's window (another's, or this one's where the keyboard
            // went to another top-level first), the press closed the menus and does nothing else.
            if (auto* peer = KST_DesktopWindows::peerUnderPointer();
                peer != nullptr && KST_DesktopWindows::clickUnderWayIn (*peer))
                if (auto* clickedWindow = KST_OtherEditors::mainWindowOf (peer->getComponent()))
                    watch (*clickedWindow).takePress();
        }

    private:
        explicit KST_MenuClickCatcher (juce::Component& w)
            : window (w), otherEditors (w, [this] (juce::Component& other) { anotherEditorCameForward (other); })
        {
            setInterceptsMouseClicks (false, false);
            window.addComponentListener (this);
        }

        ~KST_MenuClickCatcher() override
        {
            stopTimer();
            for (auto& menu : menus)
                if (menu.window != nullptr)
                    menu.window->removeComponentListener (this);
            window.removeComponentListener (this);
            auto& all = catchers();
            all.erase (std::remove (all.begin(), all.end(), this), all.end());
        }

        static std::vector<KST_MenuClickCatcher*>& catchers()
        {
            static std::vector<KST_MenuClickCatcher*> list;
            return list;
        }

        // The framework names every menu window "menu". A menu is added before it is shown, and
        // hidden when it closes: it is removed later, and the removal of a hidden child is not
        // announced to its parent.
        struct Menu
        {
            juce::Component::SafePointer<juce::Component> window;
            bool shown = false;
        };

        bool isMenuOpen() const
        {
            return std::any_of (menus.begin(), menus.end(),
                                [] (const Menu& m)
                                { return m.window != nullptr && (m.window->isVisible() || ! m.shown); });
        }

        // A new menu is added before it is shown and made modal: the catcher, made modal now,
        // lies beneath it.
        void componentChildrenChanged (juce::Component&) override
        {
            if (changingChildren)
                return;
            bool added = false;
            for (auto* child : window.getChildren())
                if (child->getName() == "menu"
                    && std::none_of (menus.begin(), menus.end(), [child] (const Menu& m) { return m.window == child; }))
                {
                    child->addComponentListener (this);
                    menus.push_back ({ child, child->isVisible() });
                    added = true;
                }
            if (added)
                arm();
            else
                releaseOnceMenusHaveGone();
        }

        void componentVisibilityChanged (juce::Component& c) override
        {
            if (&c == &window)
                return;
            for (auto& m : menus)
                if (m.window == &c && c.isVisible())
                    m.shown = true;
            releaseOnceMenusHaveGone();
        }

        void componentParentHierarchyChanged (juce::Component& c) override
        {
            if (&c != &window && c.getParentComponent() != &window)
                forgetMenu (c);
        }

        void componentBeingDeleted (juce::Component& c) override
        {
            if (&c == &window)
                delete this;
            else
                forgetMenu (c);
        }

        void forgetMenu (juce::Component& menu)
        {
            menu.removeComponentListener (this);
            menus.erase (std::remove_if (menus.begin(), menus.end(),
                                         [&menu] (const Menu& m) { return m.window == nullptr || m.window == &menu; }),
                         menus.end());
            releaseOnceMenusHaveGone();
        }

        void releaseOnceMenusHaveGone()
        {
            if (armed && ! isMenuOpen())
                releaseWhenButtonsAreUp();
        }

        void arm()
        {
            stopTimer();
            if (armed)
                return;
            armed = true;
            {
                const juce::ScopedValueSetter<bool> adding (changingChildren, true);
                setBounds ({});
                window.addChildComponent (this);
            }
            enterModalState (false);
            otherEditors.start();
        }

        // Takes a press that closed another editor's menus, until its button is released.
        void takePress()
        {
            arm();
            releaseOnceMenusHaveGone();
        }

        void releaseWhenButtonsAreUp()
        {
            if (! isClickUnderWay())
            {
                release();
                return;
            }
            waitedMs = 0;
            startTimer (pollMs);
        }

        void timerCallback() override
        {
            waitedMs += pollMs;
            // A release that the window never saw (the pointer grabbed elsewhere) ends it too.
            if (! isClickUnderWay() || waitedMs >= longestWaitMs)
                release();
        }

        // A press while only the catcher is modal belongs to the click it takes.
        void inputAttemptWhenModal() override {}

        void release()
        {
            stopTimer();
            otherEditors.stop();
            if (! armed)
                return;
            armed = false;
            exitModalState (0);
            const juce::ScopedValueSetter<bool> removing (changingChildren, true);
            window.removeChildComponent (this);
        }

        void anotherEditorCameForward (juce::Component& other)
        {
            closeMenusOutOfTheWindow();
            // The keyboard focus leaves this editor too, or the framework would bring its window
            // forward again once the menus have gone.
            if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
                focused != nullptr && window.isParentOf (focused))
                juce::Component::unfocusAllComponents();
            if (isButtonDown())
                if (auto* otherWindow = KST_OtherEditors::mainWindowOf (other))
                    watch (*otherWindow).takePress();
        }

        // A modal state that ends brings the window of what stays modal forward, with the
        // keyboard focus: taken out of its window first, the catcher has none while the menus
        // close.
        void closeMenusOutOfTheWindow()
        {
            {
                const juce::ScopedValueSetter<bool> removing (changingChildren, true);
                window.removeChildComponent (this);
            }
            juce::PopupMenu::dismissAllActiveMenus();
            release();
        }

        // Also a press that the window system holds for this window, or that waits in the
        // framework's queue, before the framework has taken it.
        bool isClickUnderWay() const
        {
            auto* peer = window.getPeer();
            return isButtonDown() || (peer != nullptr && KST_DesktopWindows::clickUnderWayIn (*peer));
        }

        // A press counts from the moment the window system reports its button, before the
        // framework's mouse has taken it.
        static bool isButtonDown()
        {
            if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
                return true;
            for (auto& source : juce::Desktop::getInstance().getMouseSources())
                if (source.isDragging())
                    return true;
            return false;
        }

        static constexpr int pollMs = 20;
        static constexpr int longestWaitMs = 5000;

        juce::Component& window;
        std::vector<Menu> menus;
        KST_OtherEditors::Watch otherEditors;
        bool armed = false, changingChildren = false;
        int waitedMs = 0;
    };
} // namespace

namespace KST_MenuPlacement
{
    juce::Component* mainWindowFor (const juce::Component& component)
    {
        for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            if (auto* editor = dynamic_cast<KST_EditorInterface*> (parent))
            {
                auto* window = editor->getMainWindow();
                return window != nullptr && window->isParentOf (&component) ? window : nullptr;
            }
        return nullptr;
    }

    juce::PopupMenu::Options insideEditor (juce::PopupMenu::Options options, const juce::Component& target)
    {
        if (auto* window = mainWindowFor (target))
        {
            KST_MenuClickCatcher::watch (*window);
            return options.withParentComponent (window);
        }
        return options;
    }

    void keyboardWentElsewhere (const juce::Component& mainWindow)
    {
        if (auto* catcher = KST_MenuClickCatcher::find (mainWindow))
            catcher->keyboardWentElsewhere();
    }

    juce::PopupMenu::Options attachedTo (juce::Component& target)
    {
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target), target);
    }

    juce::PopupMenu::Options atPointer (juce::Component& target)
    {
        // Beside the pointer, not under it: the framework's menu takes the release of the press
        // that opened it, over an item, as that item's choice once it has been open a quarter of a
        // second by the time it looks, which a loaded message thread puts off past a musician's
        // click. An area as wide as the clearance on both sides of the pointer, and of no height,
        // puts the menu's corner beside the pointer, right or left of it as the framework chooses
        // for a point. Moved onto an item, the press still chooses it.
        const auto pointer = juce::Desktop::getMousePosition();
        const auto area = juce::Rectangle<int> (pointer.x - pointerClearance, pointer.y, 2 * pointerClearance, 0);
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target).withTargetScreenArea (area),
                             target);
    }
} // namespace KST_MenuPlacement
