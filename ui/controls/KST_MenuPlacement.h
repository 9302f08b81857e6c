#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the editor's pop-up menus and drop-downs appear. Inside an editor they are children of
// its main window: drawn at the editor's zoom by the same scaling as everything else in it,
// placed where their control puts them and kept within the plug-in's window, whatever the host
// does with the window around it. Outside an editor (a control on its own) they are the
// framework's desktop menus at the target's scale.
namespace KST_MenuPlacement
{
    // The main window of the editor that holds the component, or null outside an editor.
    juce::Component* mainWindowFor (const juce::Component& component);

    // The options with the editor's main window as the menu's parent, when there is one.
    juce::PopupMenu::Options insideEditor (juce::PopupMenu::Options options, const juce::Component& target);

    // The keyboard has gone from the window of the editor with that main window to another
    // window (another program's, the host's own): the menus open in it close now, as the framework
    // would close them a moment later, without taking the keyboard back for the editor's window.
    void keyboardWentElsewhere (const juce::Component& mainWindow);

    // A menu attached to the target's area: below it, or above it where there is no room.
    juce::PopupMenu::Options attachedTo (juce::Component& target);

    // A right-click menu: at the pointer, over the target, its corner beside the pointer by this
    // many pixels of the screen, so that the release of a click held still chooses nothing.
    constexpr int pointerClearance = 4;
    juce::PopupMenu::Options atPointer (juce::Component& target);
} // namespace KST_MenuPlacement
