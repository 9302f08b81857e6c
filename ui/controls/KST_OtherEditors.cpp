/*
 * Finds the other editors' windows on the desktop and listens to them, so the owner hears when one
 * comes forward. start rebuilds the watched list from scratch and skips the watcher's own
 * top-level window. stop, and the destructor through it, detach from every window in the list. A
 * window being deleted removes itself from the list.
 */
#include "ui/controls/KST_OtherEditors.h"

#include "ui/controls/KST_EditorInterface.h"

#include <algorithm>
#include <utility>

namespace KST_OtherEditors
{
    juce::Component* mainWindowOf (juce::Component& desktopWindow)
    {
        // The window itself may be the editor. Otherwise only its direct children are searched,
        // and the first editor child wins.
        if (auto* editor = dynamic_cast<KST_EditorInterface*> (&desktopWindow))
            return editor->getMainWindow();
        for (auto* child : desktopWindow.getChildren())
            if (auto* editor = dynamic_cast<KST_EditorInterface*> (child))
                return editor->getMainWindow();
        return nullptr;
    }

    Watch::Watch (juce::Component& ownComponent, CameForward callback)
        : own (ownComponent), cameForward (std::move (callback))
    {
    }

    Watch::~Watch()
    {
        stop();
    }

    void Watch::start()
    {
        // Stopping first lets start be repeated without listening to any window twice.
        stop();
        auto* ownWindow = own.getTopLevelComponent();
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != ownWindow && mainWindowOf (*window) != nullptr)
            {
                window->addComponentListener (this);
                windows.push_back (window);
            }
    }

    void Watch::stop()
    {
        // std::exchange empties the list before detaching, so windows is already clear while the
        // loop runs.
        for (auto* window : std::exchange (windows, {}))
            window->removeComponentListener (this);
    }

    void Watch::componentBroughtToFront (juce::Component& window)
    {
        if (cameForward != nullptr)
            cameForward (window);
    }

    void Watch::componentBeingDeleted (juce::Component& window)
    {
        window.removeComponentListener (this);
        // Dropping the pointer keeps stop from calling into a deleted component.
        windows.erase (std::remove (windows.begin(), windows.end(), &window), windows.end());
    }
} // namespace KST_OtherEditors
