#pragma once

#include "ui/controls/LookAndFeel_KST.h"

// The help menu's look: accent-filled highlighted rows, white text, link arrows at the left,
// a thin separator line, and a fade-in of the menu window. Everything else is LookAndFeel_KST's.
class KST_HelpPopUpItemLnf : public LookAndFeel_KST
{
public:
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void preparePopupMenuWindow (juce::Component& newWindow) override;
};
