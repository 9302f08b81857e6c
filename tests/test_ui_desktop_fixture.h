#pragma once

// The editor (or any component) in a window of its own on the desktop, as a host shows it, and
// mouse clicks delivered through that window as the mouse delivers them: to whatever component
// lies under the pointer, through the framework's own hit testing.
#include "TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace desktop_test
{
    // The component that a plug-in's wrapper puts on the desktop inside a host's window, which
    // hears at once, as the framework handles it, that its window lost the keyboard, or that a
    // component inside took it.
    struct KeyboardWatchedWrapper final : juce::Component
    {
        int losses = 0, gains = 0;
        std::function<void()> keyboardLeft; // run at each loss
        void focusOfChildComponentChanged (FocusChangeType) override
        {
            if (auto* focused = getCurrentlyFocusedComponent())
            {
                gains += isParentOf (focused) ? 1 : 0;
                return;
            }
            ++losses;
            if (keyboardLeft != nullptr)
                keyboardLeft();
        }
    };

    // Lets the editor take in a move of the keyboard focus away from its window (that another
    // connection made) before the click that made it arrives, as a loaded machine may: the
    // framework has handled the loss (the editor may have taken the keyboard back as it did, with
    // a menu open), and what that posted has run.
    inline void takeInTheKeyboardsLoss (const KeyboardWatchedWrapper& wrapper, juce::Component& editor)
    {
        const auto before = wrapper.losses;
        tolvane_test::runMessageLoopUntil (
            [&]
            {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return wrapper.losses != before || focused == nullptr || ! editor.isParentOf (focused);
        });
        auto posted = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([posted] { *posted = true; });
        tolvane_test::runMessageLoopUntil ([posted] { return *posted; });
    }

    struct ShownOnDesktop
    {
        juce::Component& window;

        // The window gets the focus, as after the musician's first click in it: without a window
        // manager nothing else gives it, and a menu closes at once in a process without focus.
        ShownOnDesktop (juce::Component& c, juce::Point<int> topLeft) : window (c)
        {
            window.setTopLeftPosition (topLeft);
            window.addToDesktop (0);
            window.setVisible (true);
            if (auto* peer = window.getPeer())
                peer->grabFocus();
            tolvane_test::runMessageLoopFor (100);
        }

        ~ShownOnDesktop()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            tolvane_test::runMessageLoopFor (50);
            window.removeFromDesktop();
        }

        JUCE_DECLARE_NON_COPYABLE (ShownOnDesktop)
    };

    // A press and release of the given buttons at a point of the target, with the pointer moved
    // there first. With holdMs, the message loop runs that long between the press and the
    // release, as it does under a musician's click.
    inline void clickThroughWindow (juce::Component& window, juce::Component& target, juce::Point<int> local,
                                    juce::ModifierKeys buttons, int holdMs = 0)
    {
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto screen = target.localPointToGlobal (local);
        const auto inPeer = window.getLocalPoint (nullptr, screen).toFloat();
        juce::Desktop::setMousePosition (screen);
        const auto keys = buttons.withoutMouseButtons();
        const auto send = [&] (juce::ModifierKeys mods, juce::int64 time)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    time);
        };
        const auto now = juce::Time::currentTimeMillis();
        send (keys, now);
        send (buttons, now + 10);
        if (holdMs > 0)
            tolvane_test::runMessageLoopFor (holdMs);
        send (keys, now + 60 + holdMs);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
} // namespace desktop_test
