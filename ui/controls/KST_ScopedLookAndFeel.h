#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

// A look-and-feel owned together with its installing: every component it is applied to gets it
// and loses it again (with a look-and-feel change) before the look-and-feel is destroyed, so
// no component is left drawing with a deleted one and no owner keeps a clearing destructor in
// step by hand. Either side may go first: a component destroyed earlier is skipped.
//
// A component that applies a holder of its own to itself declares it as its last member, so
// that the change reaches it while the rest of it still exists.
template <typename LookAndFeelType>
class KST_ScopedLookAndFeel
{
public:
    template <typename... Args>
    explicit KST_ScopedLookAndFeel (Args&&... args) : lookAndFeel (std::forward<Args> (args)...)
    {
    }

    ~KST_ScopedLookAndFeel()
    {
        for (auto& component : users)
            if (component != nullptr)
                component->setLookAndFeel (nullptr);
    }

    void applyTo (juce::Component& component)
    {
        component.setLookAndFeel (&lookAndFeel);
        users.emplace_back (&component);
    }

    // A pop-up menu holds its look-and-feel by a weak reference: there is nothing to take back.
    void applyTo (juce::PopupMenu& menu) { menu.setLookAndFeel (&lookAndFeel); }

    LookAndFeelType& get() noexcept { return lookAndFeel; }
    LookAndFeelType* operator->() noexcept { return &lookAndFeel; }

private:
    LookAndFeelType lookAndFeel;
    std::vector<juce::Component::SafePointer<juce::Component>> users;

    JUCE_DECLARE_NON_COPYABLE (KST_ScopedLookAndFeel)
};
