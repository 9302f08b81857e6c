/*
 * Paints the help menu's rows and fades in its window. A row is laid out left to right by cutting
 * pieces from a shrinking rectangle: a square icon slot, a gap after an icon when there is one,
 * the text, and at the right an icon-sized slot that holds the tick dot. A separator row returns
 * early as a single one-pixel line.
 */
#include "ui/editor/KST_HelpPopUpItemLnf.h"

void KST_HelpPopUpItemLnf::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool /*hasSubMenu*/,
                                              const juce::String& text, const juce::String& /*shortcutKeyText*/,
                                              const juce::Drawable* icon, const juce::Colour* /*textColour*/)
{
    if (isSeparator)
    {
        // Insets 5 on the left and takes 10 off the width, so the line stops 5 pixels in from each
        // side. The jmax keeps the width from going negative in a very narrow row.
        auto r = area.withTrimmedLeft (5).withWidth (juce::jmax (0, area.getWidth() - 10));
        // Drops just under half the height so the one-pixel line lands in the middle. For a
        // 9-pixel row, round(4.0) = 4 is removed, which puts the line on pixel 4 of 0 to 8.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);
    auto colour = juce::Colour (0xffffffff);

    // A disabled row never gets the accent fill, and its text stays white.
    if (isHighlighted && isActive)
    {
        g.setColour (juce::Colour (0xfffcc400));
        g.fillRect (r);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // The side inset is a twentieth of the full width, capped at 5; a 60-pixel row gets 3.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    const auto font = getDefaultFont();
    // The icon slot is reserved even when the row has no icon, so text lines up across rows. A
    // content height of 20 gives round(15.38) = 15.
    const int iconSize = juce::roundToInt ((float) r.getHeight() / 1.3f);
    const auto iconArea = r.removeFromLeft (iconSize).toFloat();

    if (icon != nullptr)
    {
        // The recolouring is done on a copy, which leaves the passed drawable unchanged. On a
        // highlighted row its white parts turn black.
        auto copy = icon->createCopy();
        if (isHighlighted)
            copy->replaceColour (juce::Colours::white, juce::Colours::black);
        copy->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
        // The gap after an icon is half the icon slot, computed from the same row height.
        r.removeFromLeft (juce::roundToInt ((float) r.getHeight() / 1.3f * 0.5f));
    }

    // The same width as the icon slot is reserved on the right. The tick dot is drawn in that
    // slot, 4 pixels past the text area and vertically centred.
    r.removeFromRight (iconSize);
    g.setColour (colour);

    if (isTicked)
        g.fillEllipse (juce::Rectangle<int> (r.getRight() + 4, r.getY() + r.getHeight() / 2 - 2, 4, 4).toFloat());

    // Three more pixels of margin separate the text from the dot slot. The text is kept to a
    // single line.
    r.removeFromRight (3);
    g.setFont (font);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1, 0.0f);
}

void KST_HelpPopUpItemLnf::preparePopupMenuWindow (juce::Component& newWindow)
{
    // The fade runs for 300 ms through the desktop's shared component animator.
    letMenuShowThrough (newWindow);
    juce::Desktop::getInstance().getAnimator().fadeIn (&newWindow, 300);
}
