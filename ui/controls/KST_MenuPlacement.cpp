#include "ui/controls/KST_MenuPlacement.h"

#include "ui/controls/KST_EditorInterface.h"

#include <algorithm>
#include <vector>

namespace
{
    // A click outside an open menu closes the menu and nothing else. The framework closes a menu
    // on the press that lands outside it and then hands that press on to whatever lies under
    // the pointer: a preset row, which loads over the sound being edited, or a button, which
    // acts. One catcher per main window watches for the menus that open in it; while one is
    // open, the catcher (of no size, so never under the pointer) is modal beneath it, so that
    // the press the menu gives up finds the editor still blocked. It stays so until the menus
    // have gone and the button is released, which takes the release too.
    class KST_MenuClickCatcher final : public juce::Component,
                                       private juce::ComponentListener,
                                       private juce::Timer
    {
    public:
        static void watch (juce::Component& window)
        {
            auto& all = catchers();
            if (std::none_of (all.begin(), all.end(), [&window] (auto* c) { return &c->window == &window; }))
                all.push_back (new KST_MenuClickCatcher (window));
        }

    private:
        explicit KST_MenuClickCatcher (juce::Component& w) : window (w)
        {
            setInterceptsMouseClicks (false, false);
            window.addComponentListener (this);
        }

        ~KST_MenuClickCatcher() override
        {
            stopTimer();
            window.removeComponentListener (this);
            auto& all = catchers();
            all.erase (std::remove (all.begin(), all.end(), this), all.end());
        }

        static std::vector<KST_MenuClickCatcher*>& catchers()
        {
            static std::vector<KST_MenuClickCatcher*> list;
            return list;
        }

        bool isMenuOpen() const
        {
            const auto& children = window.getChildren();
            return std::any_of (children.begin(), children.end(), [] (auto* c) { return c->getName() == "menu"; });
        }

        void componentChildrenChanged (juce::Component&) override
        {
            if (changingChildren)
                return;
            if (isMenuOpen())
                arm();
            else if (armed)
                releaseWhenButtonsAreUp();
        }

        void componentBeingDeleted (juce::Component&) override { delete this; }

        // Called while the first menu is being made, before it is modal itself: the menu then
        // lies above the catcher.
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
        }

        void releaseWhenButtonsAreUp()
        {
            if (! isButtonDown())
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
            if (! isButtonDown() || waitedMs >= longestWaitMs)
                release();
        }

        // A press while only the catcher is modal comes after the dismissing click, which it
        // missed the release of: that press is meant for the editor.
        void inputAttemptWhenModal() override { release(); }

        void release()
        {
            stopTimer();
            if (! armed)
                return;
            armed = false;
            exitModalState (0);
            const juce::ScopedValueSetter<bool> removing (changingChildren, true);
            window.removeChildComponent (this);
        }

        static bool isButtonDown()
        {
            for (auto& source : juce::Desktop::getInstance().getMouseSources())
                if (source.isDragging())
                    return true;
            return false;
        }

        static constexpr int pollMs = 20;
        static constexpr int longestWaitMs = 5000;

        juce::Component& window;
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

    juce::PopupMenu::Options attachedTo (juce::Component& target)
    {
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target), target);
    }

    juce::PopupMenu::Options atPointer (juce::Component& target)
    {
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition(), target);
    }
} // namespace KST_MenuPlacement
