/*
 * Caption helpers. fitBox widens a box to the measured text width while keeping the edge or centre
 * that the justification names. drawCaption draws in the default font through fitBox, and
 * fitCaption widens a number display to fit its caption.
 */
#include "ui/editor/KST_PanelText.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_NumberDisplaySlider.h"

namespace KST_PanelText
{
    // Example: text 80 wide in a box at x 0, width 70, gives x -10 width 80 when right-justified,
    // x -5 when centred, and otherwise x 0 width 80. A box that is wide enough comes back
    // unchanged.
    juce::Rectangle<int> fitBox (const juce::Font& font, const juce::String& text, juce::Rectangle<int> box,
                                 juce::Justification justification)
    {
        const int width = KST_ButtonStyle::textWidth (font, text);
        if (width <= box.getWidth())
            return box;

        if (justification.testFlags (juce::Justification::right))
            return box.withLeft (box.getRight() - width);
        if (justification.testFlags (juce::Justification::horizontallyCentred))
            return box.withSizeKeepingCentre (width, box.getHeight());
        return box.withWidth (width);
    }

    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box,
                      juce::Justification justification)
    {
        const auto font = KST_ButtonStyle::defaultFont();
        g.setFont (font);
        g.drawText (text, fitBox (font, text, box, justification), justification, true);
    }

    void fitCaption (KST_NumberDisplaySlider& display)
    {
        // The arrows drawn beside the caption are 6 pixels wide.
        const int needed = KST_ButtonStyle::textWidth (KST_ButtonStyle::defaultFont(), display.caption) + 5 + 6;
        // Only grows: a 30-pixel caption needs 41, and a display already wider keeps its width.
        display.setSize (juce::jmax (display.getWidth(), needed), display.getHeight());
    }
}
