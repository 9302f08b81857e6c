// The framework's X11 window system is declared only with the X headers, which no other file of
// ours sees: this file compiles on its own, without the precompiled headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/framework/KST_DesktopWindows.h"

bool KST_DesktopWindows::haveScreen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool KST_DesktopWindows::haveWindowManagerProtocols()
{
#if JUCE_LINUX || JUCE_BSD
    const auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr && windows->getDisplay() != nullptr && windows->getAtoms().protocols != None;
#else
    return true;
#endif
}
