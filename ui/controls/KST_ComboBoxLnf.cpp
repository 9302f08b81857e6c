/*
 * Implements the look-and-feels of three kinds of combo box and of a filter-type menu item. The
 * bank box draws a rounded outline that brightens on hover or press, and its label draws the text
 * with a grey arrow at the right. The fading box draws neither box nor text. The filter-type box
 * draws a square outline, the current type's curve, an arrow and the text, and its pop-up rows
 * show each item's curve in a 30-pixel column. The curve artwork is white SVG, retinted to the
 * accent colour once in the constructor.
 */
#include "ui/controls/KST_ComboBoxLnf.h"

#include "ui/controls/KST_ButtonIcons.h"

#include "ui/controls/KST_ButtonStyle.h"

using namespace juce;

namespace
{
    // Filter response curves, 1-pixel white strokes: flat along the top, bending down in quarter
    // circles of radius 5.
    const char* const lowPassSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"17\" height=\"7\" viewBox=\"0 0 17 7\">"
        "<path d=\"M0 0.5 L11.5 0.5 A5 5 0 0 1 16.5 5.5 L16.5 7\" fill=\"none\" stroke=\"#ffffff\" "
        "stroke-width=\"1\"/></svg>";
    const char* const bandPassSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\" height=\"7\" viewBox=\"0 0 18 7\">"
        "<path d=\"M0.5 7 L0.5 5.5 A5 5 0 0 1 5.5 0.5 L12.5 0.5 A5 5 0 0 1 17.5 5.5 L17.5 7\" fill=\"none\" "
        "stroke=\"#ffffff\" stroke-width=\"1\"/></svg>";
    const char* const highPassSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"17\" height=\"7\" viewBox=\"0 0 17 7\">"
        "<path d=\"M17 0.5 L5.5 0.5 A5 5 0 0 0 0.5 5.5 L0.5 7\" fill=\"none\" stroke=\"#ffffff\" "
        "stroke-width=\"1\"/></svg>";

    // Maps filter types 0, 1 and 2 to the low-, band- and high-pass curves. Any other type gives
    // null, and the menu item then gets no image.
    const char* curveSvgForType (int filterType)
    {
        switch (filterType)
        {
            case 0: return lowPassSvg;
            case 1: return bandPassSvg;
            case 2: return highPassSvg;
            default: return nullptr;
        }
    }

    // Outline of a box under the mouse or pressed.
    Colour brightenedForState (Colour colour, ComboBox& box, bool isButtonDown)
    {
        // A press outranks hover. Passing true to isMouseOverOrDragging also counts the pointer
        // over child components, such as the label that covers the box.
        if (isButtonDown)
            return colour.brighter (KST_Colours::pressedBrightness);
        if (box.isMouseOverOrDragging (true))
            return colour.brighter (KST_Colours::hoverBrightness);
        return colour;
    }

    // Insets by half a pixel so a 1-pixel stroke covers whole pixels; a 100 x 20 box gives a 99 x
    // 19 rectangle at (0.5, 0.5). jmax keeps the size at 0 for empty boxes.
    Rectangle<float> outlineRect (int width, int height)
    {
        return { 0.5f, 0.5f, (float) jmax (0, width - 1), (float) jmax (0, height - 1) };
    }

    void drawIconAt (Graphics& g, const Drawable* icon, Rectangle<int> area, RectanglePlacement placement)
    {
        if (icon != nullptr)
            icon->drawWithin (g, area.toFloat(), placement, 1.0f);
    }

    // doNotResize draws each icon at its own SVG size, pinned to the right or left edge and
    // centred vertically.
    const auto rightMiddle = RectanglePlacement (RectanglePlacement::xRight | RectanglePlacement::yMid
                                                 | RectanglePlacement::doNotResize);
    const auto leftMiddle = RectanglePlacement (RectanglePlacement::xLeft | RectanglePlacement::yMid
                                                | RectanglePlacement::doNotResize);
} // namespace

//==============================================================================
KST_BankComboboxLnf::KST_BankComboboxLnf() : arrowIcon (KST_ButtonStyle::createIcon (KST_ButtonIcons::comboArrow)) {}

KST_BankComboboxLnf::~KST_BankComboboxLnf() = default;

void KST_BankComboboxLnf::drawComboBox (Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                        ComboBox& box)
{
    // The outline colour comes from the box's own outlineColourId and is drawn with 2-pixel
    // corners, 1 pixel thick.
    g.setColour (brightenedForState (box.findColour (ComboBox::outlineColourId), box, isButtonDown));
    g.drawRoundedRectangle (outlineRect (width, height), 2.0f, 1.0f);
}

void KST_BankComboboxLnf::drawLabel (Graphics& g, Label& label)
{
    // The label covers the box; clicks go through to the box so it opens its pop-up.
    label.setInterceptsMouseClicks (false, false);
    g.fillAll (label.findColour (Label::backgroundColourId));

    g.setColour (label.findColour (Label::textColourId));
    drawFittedLabelText (g, label, getLabelFont (label));

    // The arrow's right edge sits 10 pixels in from the label's right edge.
    drawIconAt (g, arrowIcon.get(), { 0, 0, label.getWidth() - 10, label.getHeight() }, rightMiddle);
}

//==============================================================================
KST_FadingComboboxLnf::KST_FadingComboboxLnf()
{
    fadeAmount = 0.0f;
}

KST_FadingComboboxLnf::~KST_FadingComboboxLnf() = default;

void KST_FadingComboboxLnf::getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                                       int& idealWidth, int& idealHeight)
{
    // Uses the same sizing arguments as the filter-type menu, so both pop-ups lay out their items
    // alike.
    getPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, 20, 40, idealWidth, idealHeight);
}

// Draws nothing for the box, and drawLabel below draws no text, so all visible painting is left to
// the box component.
void KST_FadingComboboxLnf::drawComboBox (Graphics&, int, int, bool, int, int, int, int, ComboBox&) {}

void KST_FadingComboboxLnf::drawLabel (Graphics&, Label& label)
{
    label.setInterceptsMouseClicks (false, false);
}

// The box paints its own dimming; this look has nothing that fades.
void KST_FadingComboboxLnf::fadeChanged() {}

//==============================================================================
KST_FilterTypePopLnf::KST_FilterTypePopLnf()
    : arrowIcon (KST_ButtonStyle::createIcon (KST_ButtonIcons::comboArrow)),
      lowPassIcon (KST_ButtonStyle::createIcon (lowPassSvg)),
      bandPassIcon (KST_ButtonStyle::createIcon (bandPassSvg)),
      highPassIcon (KST_ButtonStyle::createIcon (highPassSvg))
{
    // Recolours the white strokes of the three curves to the accent colour once, in place. A curve
    // whose SVG failed to parse is null and is skipped.
    for (auto* icon : { lowPassIcon.get(), bandPassIcon.get(), highPassIcon.get() })
        if (icon != nullptr)
            icon->replaceColour (Colours::white, Colour (KST_Colours::accent));
}

KST_FilterTypePopLnf::~KST_FilterTypePopLnf()
{
    itemIcon.reset();
    highPassIcon.reset();
    bandPassIcon.reset();
    lowPassIcon.reset();
    arrowIcon.reset();
}

void KST_FilterTypePopLnf::getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                                      int& idealWidth, int& idealHeight)
{
    getPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, 20, 40, idealWidth, idealHeight);
}

void KST_FilterTypePopLnf::drawPopupMenuItem (Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                              bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                              const String& shortcutKeyText, const Drawable* icon,
                                              const Colour* textColour)
{
    // Each row works on its own copy of the item's image, so recolouring a ticked row leaves the
    // menu's icon white for the other rows. A separator row also clears the copy.
    itemIcon = icon != nullptr ? icon->createCopy() : nullptr;

    if (isSeparator)
    {
        drawPopupMenuSeparator (g, area);
        return;
    }

    const auto colour = fillPopupMenuItemRow (g, area, isActive, isHighlighted, isTicked, textColour);
    // The current type's curve shows black on its yellow row.
    if (isTicked && itemIcon != nullptr)
        itemIcon->replaceColour (Colours::white, Colours::black);

    // Worked through for a 200 x 24 row: reduced(1) gives 198 x 22, and a horizontal inset of
    // min(5, 200 / 20) = 5 gives 188 x 22. m is 22 / 1.3 = 16.9. The icon column takes 30, a gap
    // of round(8.46) = 8 follows, and the text gets the remaining 150 pixels.
    auto r = area.reduced (1);
    r.reduce (jmin (5, area.getWidth() / 20), 0);
    const auto m = (float) r.getHeight() / 1.3f;

    const auto column = r.removeFromLeft (jmin (r.getWidth(), 30));
    // centred with onlyReduceInSize draws a curve that is smaller than the column at its own size
    // and shrinks only a larger one.
    drawIconAt (g, itemIcon.get(), column,
                RectanglePlacement (RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize));
    r.removeFromLeft (jmin (r.getWidth(), roundToInt (m * 0.5f)));

    drawPopupMenuItemText (g, r, hasSubMenu, text, shortcutKeyText, colour);
}

void KST_FilterTypePopLnf::drawComboBox (Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                         ComboBox& box)
{
    // Unlike the bank box, the outline uses the fixed frame colour rather than the box's
    // outlineColourId, and it is a square-cornered stroked path.
    g.setColour (brightenedForState (Colour (KST_Colours::frame), box, isButtonDown));
    juce::Path outline;
    outline.addRectangle (outlineRect (width, height));
    g.strokePath (outline, PathStrokeType (1.0f));
}

void KST_FilterTypePopLnf::drawLabel (Graphics& g, Label& label)
{
    const auto font = getLabelFont (label);
    g.setFont (font);
    label.setInterceptsMouseClicks (false, false);

    const int w = label.getWidth(), h = label.getHeight();
    // The icon area runs from x 8 to 5 pixels short of the right edge. The curve sits at its left
    // end and the arrow at its right end.
    const Rectangle<int> iconArea (8, 0, w - 13, h);
    const auto text = label.getText();

    // Only the exact texts lp, bp and hp pick a curve. Any other text draws no curve but still
    // gets the arrow and the text.
    const Drawable* curve = text == "lp"   ? lowPassIcon.get()
                            : text == "bp" ? bandPassIcon.get()
                            : text == "hp" ? highPassIcon.get()
                                           : nullptr;
    drawIconAt (g, curve, iconArea, leftMiddle);
    drawIconAt (g, arrowIcon.get(), iconArea, rightMiddle);

    g.setColour (Colour (KST_Colours::accent));
    // The text starts at x 30, after the curve, in the accent colour, on a single line.
    g.drawFittedText (text, { 30, 0, w, h }, Justification::centredLeft, 1);
}

//==============================================================================
KST_FilterTypePopItem::KST_FilterTypePopItem (const String& itemText, int filterType, int itemId)
    : KST_CustomPopItem (itemText)
{
    setItemId (itemId);
    // image is set only for filter types 0 to 2; any other type leaves it as the base constructor
    // left it.
    if (const auto* svg = curveSvgForType (filterType))
        image = KST_ButtonStyle::createIcon (svg);
}

KST_FilterTypePopItem::~KST_FilterTypePopItem() = default;

String KST_FilterTypePopItem::getLink()
{
    return link;
}
