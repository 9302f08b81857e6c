#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The other editors of the process: a host shows one per instance, each in a window of its own,
// and the framework holds each editor's window (or the wrapper around it) on its desktop.
//
// The framework's modal state is the process's. While anything of one editor is modal (a menu, a
// name being typed into a row's title), a press in another editor brings the first one back in
// front, and as the framework believes every editor that a host attaches to lie at the same
// place on the screen, it then looks the press up in the first editor at the same point, which
// takes the keyboard for its window. So whatever is modal in an editor ends as another editor
// comes forward, before the press is looked up. Message thread only.
namespace KST_OtherEditors
{
    // The main window of the editor that a window of the desktop holds: the editor is the window
    // itself or, in a host's wrapper, a child of it. Null for any other window.
    juce::Component* mainWindowOf (juce::Component& desktopWindow);

    // Hears, while it watches, when the window of another editor comes to the front: the
    // framework brings a window forward as it takes a press in it, before it looks the press up.
    class Watch final : private juce::ComponentListener
    {
    public:
        // Called with the other editor's window on the desktop.
        using CameForward = std::function<void (juce::Component& otherWindow)>;

        // Own: any component of the editor that watches.
        Watch (juce::Component& own, CameForward cameForward);
        ~Watch() override;

        // Watches the windows of the other editors on the desktop now.
        void start();
        void stop();

    private:
        void componentBroughtToFront (juce::Component& window) override;
        void componentBeingDeleted (juce::Component& window) override;

        juce::Component& own;
        CameForward cameForward;
        std::vector<juce::Component*> windows;

        JUCE_DECLARE_NON_COPYABLE (Watch)
    };
} // namespace KST_OtherEditors
