/*
 * Implements the editor's look-and-feel. The constructor installs a colour table over the
 * framework's widget colour ids. getTypefaceForFont maps any font naming one of the two shared
 * typefaces onto that typeface, and makeFont builds every named font through that mapping. The
 * drawing overrides paint buttons, text editors, bubbles, pop-up menus, menu bars, combo boxes,
 * labels, tooltips and file-browser rows from those colours and fonts. Pop-up and label drawing is
 * split into protected helpers (row size, row fill, separator, item text, fitted label text) that
 * derived looks reuse, and drawBubbleShape serves both bubbles and call-out boxes.
 */
#include "ui/controls/LookAndFeel_KST.h"

#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_SharedTypefaces.h"

using namespace juce;

namespace
{
    // Bubble geometry in pixels: the corner radius and half the width of the pointer's base,
    // passed by both drawBubble and drawCallOutBoxBackground.
    constexpr float bubbleCornerSize = 2.0f;
    constexpr float bubblePointerHalfWidth = 4.0f;
    constexpr float pointerBaseDistance = 6.0f; // from the body edge to the pointer's base
    // Length of the fade-in that preparePopupMenuWindow runs when it shows a menu window.
    constexpr int popupFadeInMs = 200;

    // Shared fill for bubbles and pop-up menus: the editor background at popupAlpha, so slightly
    // translucent.
    Colour popupBackground()
    {
        return Colour (KST_Colours::background).withAlpha (KST_Colours::popupAlpha);
    }
} // namespace

// The typefaces come from KST_SharedTypefaces, so building another instance shares the same pair.
LookAndFeel_KST::LookAndFeel_KST()
    : circularTypeface (KST_SharedTypefaces::circular()), bebasTypeface (KST_SharedTypefaces::bebas())
{
    // Pairs of framework colour id and ARGB value, applied in order by the loop below. Entries
    // with alpha 0 leave that background unpainted, so this look's own drawing or the parent shows
    // through. The text-editor highlight keeps the accent's RGB and replaces its alpha byte with
    // 0x33, about a fifth opaque.
    const std::pair<int, uint32> scheme[] = {
        { PopupMenu::backgroundColourId, 0x00000000 },
        { PopupMenu::textColourId, KST_Colours::primaryText },
        { PopupMenu::highlightedBackgroundColourId, KST_Colours::accent },
        { PopupMenu::highlightedTextColourId, KST_Colours::black },
        { ResizableWindow::backgroundColourId, KST_Colours::black },
        { TooltipWindow::backgroundColourId, KST_Colours::black },
        { TooltipWindow::textColourId, KST_Colours::tooltipText },
        { CaretComponent::caretColourId, KST_Colours::primaryText },
        { TextEditor::highlightColourId, (KST_Colours::accent & 0x00ffffff) | 0x33000000 },
        { ComboBox::backgroundColourId, 0x00000000 },
        { ComboBox::outlineColourId, KST_Colours::outline },
        { ComboBox::focusedOutlineColourId, 0x00000000 },
        { ComboBox::textColourId, 0xffffffff },
        { ComboBox::arrowColourId, 0xffffffff },
        { Label::textColourId, KST_Colours::secondaryText },
        { ListBox::backgroundColourId, 0x00000000 },
        { ListBox::outlineColourId, KST_Colours::outline },
        { ListBox::textColourId, KST_Colours::secondaryText },
        { TextButton::buttonColourId, KST_Colours::accent },
        { TextButton::buttonOnColourId, KST_Colours::accent },
        { TextButton::textColourOffId, KST_Colours::black },
        { TextButton::textColourOnId, KST_Colours::black },
    };
    for (const auto& [id, argb] : scheme)
        setColour (id, Colour (argb));
}

LookAndFeel_KST::~LookAndFeel_KST() = default;

// Matches by typeface name only. A font naming either shared typeface gets that typeface back; any
// other name, or a typeface that failed to load (null), falls through to the framework's lookup.
Typeface::Ptr LookAndFeel_KST::getTypefaceForFont (const Font& font)
{
    const auto& name = font.getTypefaceName();
    if (circularTypeface != nullptr && name == circularTypeface->getName())
        return circularTypeface;
    if (bebasTypeface != nullptr && name == bebasTypeface->getName())
        return bebasTypeface;
    return LookAndFeel::getTypefaceForFont (font);
}

//==============================================================================
Font LookAndFeel_KST::makeFont (const char* typefaceName, float height)
{
    // A throwaway font carries only the name, so getTypefaceForFont can resolve it. The result is
    // built from the returned typeface, so a name matching neither shared typeface yields the
    // framework's typeface for that name.
    Font named;
    named.setTypefaceName (typefaceName);
    Font font (getTypefaceForFont (named));
    font.setHeight (height);
    return font;
}

// Each getter builds a fresh font per call. The text fonts use the circular face at sizes from 7
// to 30 pixels; the value and number fonts use the bebas face.
Font LookAndFeel_KST::getDefaultFont()
{
    return makeFont (circularName, 14.0f);
}
Font LookAndFeel_KST::getTitleFont()
{
    return makeFont (circularName, 20.0f);
}
Font LookAndFeel_KST::getMediumFont()
{
    return makeFont (circularName, 16.0f);
}
Font LookAndFeel_KST::getSmallFont()
{
    return makeFont (circularName, 12.0f);
}
Font LookAndFeel_KST::getLargeFont()
{
    return makeFont (circularName, 30.0f);
}
Font LookAndFeel_KST::getTinyFont()
{
    return makeFont (circularName, 7.0f);
}
Font LookAndFeel_KST::getValueFont()
{
    return makeFont (bebasName, 20.0f);
}
Font LookAndFeel_KST::getNumberFont()
{
    return makeFont (bebasName, 20.0f);
}
Font LookAndFeel_KST::getSmallNumberFont()
{
    return makeFont (bebasName, 16.0f);
}
Font LookAndFeel_KST::getLargeNumberFont()
{
    return makeFont (bebasName, 34.0f);
}

// Scrollbars are 7 pixels thick wherever the framework asks this look.
int LookAndFeel_KST::getDefaultScrollbarWidth()
{
    return 7;
}

//==============================================================================
void LookAndFeel_KST::drawButtonBackground (Graphics& g, Button& button, const Colour&, bool isHighlighted, bool isDown)
{
    // The passed background colour is ignored: the fill is always the accent. Saturation is scaled
    // by 1.3 when the button or a child has keyboard focus and by 0.9 otherwise, and alpha is
    // halved when the button is disabled.
    auto colour = Colour (KST_Colours::accent)
                      .withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                      .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    // Pressed takes precedence over hover. contrasting moves the colour towards black or white, so
    // pressed shifts it four times as far as hover.
    if (isDown)
        colour = colour.contrasting (0.2f);
    else if (isHighlighted)
        colour = colour.contrasting (0.05f);

    g.setColour (colour);
    // Inset half a pixel and one pixel smaller so the edges fall on pixel centres. jmax keeps a
    // zero-sized button from giving a negative size.
    g.fillRect (Rectangle<float> (0.5f, 0.5f, (float) jmax (0, button.getWidth() - 1),
                                  (float) jmax (0, button.getHeight() - 1)));
}

Font LookAndFeel_KST::getTextButtonFont (TextButton&, int)
{
    return getDefaultFont();
}

void LookAndFeel_KST::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    // getTextButtonFont ignores the height, so every text button uses the default font.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? TextButton::textColourOnId : TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int w = button.getWidth(), h = button.getHeight();
    // Vertical inset is 30% of the height, capped at 4: a height of 10 gives 3 and a height of 30
    // gives 4.
    const int yIndent = jmin (4, roundToInt (0.3f * (float) h));
    const int corner = jmin (w, h) / 2;
    const int fontIndent = roundToInt (0.6f * font.getHeight());
    // A side's indent is the smaller of 0.6 of the font height and 2 plus the corner divided by 4
    // on a connected side, or by 2 on a free side. For w=80, h=24 and a 14-pixel font: corner 12
    // and fontIndent 8, so a free side gets min(8, 8)=8 and a connected side min(8, 5)=5.
    const int leftIndent = jmin (fontIndent, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = jmin (fontIndent, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    // A button too narrow for both indents draws no text. Otherwise the text is centred on at most
    // two lines.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - 2 * yIndent,
                          Justification::centred, 2);
}

void LookAndFeel_KST::drawToggleButton (Graphics& g, ToggleButton& button, bool isHighlighted, bool isDown)
{
    // The text height is three quarters of the button height, capped at 15. The tick box is 10%
    // larger, sits 4 pixels from the left and is centred vertically. For height 16: size 12, tick
    // 13.2, top 1.4.
    const auto size = jmin (15.0f, 0.75f * (float) button.getHeight());
    const auto tick = 1.1f * size;
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tick) * 0.5f, tick, tick, button.getToggleState(),
                 button.isEnabled(), isHighlighted, isDown);

    g.setColour (button.findColour (ToggleButton::textColourId));
    // Keeps the context's current font and changes only its height.
    g.setFont (g.getCurrentFont().withHeight (size));
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts 10 pixels past the tick box and may wrap onto up to 10 lines.
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (roundToInt (tick) + 10).withTrimmedRight (2),
                      Justification::centredLeft, 10);
}

//==============================================================================
void LookAndFeel_KST::fillTextEditorBackground (Graphics& g, int width, int height, TextEditor& editor)
{
    g.setColour (editor.findColour (TextEditor::backgroundColourId));
    // The editor's background colour fills a rectangle with 2-pixel corners.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.0f);
}

void LookAndFeel_KST::drawTextEditorOutline (Graphics& g, int width, int height, TextEditor& editor)
{
    // The focused outline is used only when the editor or a child has focus and the editor can be
    // typed into.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly() && editor.isEnabled();
    g.setColour (editor.findColour (focused ? TextEditor::focusedOutlineColourId : TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 2.0f, 1.0f);
}

//==============================================================================
void LookAndFeel_KST::drawBubbleShape (Graphics& g, Rectangle<float> body, Rectangle<float> maximumArea,
                                       Point<float> tip, float cornerSize, float pointerHalfWidth)
{
    // Corner sizes are capped at half the body. The pointer may only sit where its base clears the
    // corners, so each span is inset by corner plus pointer half-width, but never by more than
    // half the side less 1, which leaves a small body a span. For a body 40 wide with corner 2 and
    // half-width 4, insetX is 6, so the tip's x must lie in [left+6, right-6).
    const auto halfW = body.getWidth() * 0.5f, halfH = body.getHeight() * 0.5f;
    const auto cw = jmin (cornerSize, halfW), ch = jmin (cornerSize, halfH);
    const auto insetX = jmin (cw + pointerHalfWidth, halfW - 1.0f);
    const auto insetY = jmin (ch + pointerHalfWidth, halfH - 1.0f);
    const auto spanLeft = body.getX() + insetX, spanRight = body.getRight() - insetX;
    const auto spanTop = body.getY() + insetY, spanBottom = body.getBottom() - insetY;

    const bool inSpanX = tip.x >= spanLeft && tip.x < spanRight;
    const bool inSpanY = tip.y >= spanTop && tip.y < spanBottom;
    const auto p = pointerHalfWidth, d = pointerBaseDistance;

    Path pointer;
    Point<float> stemEnd;
    // The sides are tried in the order top, right, bottom, left. The pointer goes on the first
    // side whose span holds the tip and beyond which the tip lies, within maximumArea. A tip that
    // fits no side, such as one inside the body or diagonally past a corner, leaves pointer empty,
    // and the bubble is drawn without one.
    if (inSpanX && tip.y >= maximumArea.getY() && tip.y < body.getY())
    {
        // The triangle's base lies d pixels off the body edge. stemEnd marks the body edge, so the
        // stem drawn below bridges the gap.
        pointer.addTriangle (tip, { tip.x - p, body.getY() - d }, { tip.x + p, body.getY() - d });
        stemEnd = { tip.x, body.getY() };
    }
    else if (inSpanY && tip.x >= body.getRight() && tip.x < maximumArea.getRight())
    {
        pointer.addTriangle (tip, { body.getRight() + d, tip.y - p }, { body.getRight() + d, tip.y + p });
        stemEnd = { body.getRight(), tip.y };
    }
    else if (inSpanX && tip.y >= body.getBottom() && tip.y < maximumArea.getBottom())
    {
        pointer.addTriangle (tip, { tip.x + p, body.getBottom() + d }, { tip.x - p, body.getBottom() + d });
        stemEnd = { tip.x, body.getBottom() };
    }
    else if (inSpanY && tip.x >= maximumArea.getX() && tip.x < body.getX())
    {
        pointer.addTriangle (tip, { body.getX() - d, tip.y + p }, { body.getX() - d, tip.y - p });
        stemEnd = { body.getX(), tip.y };
    }

    // The triangle is filled first. The stem is then appended to the same path and the whole path
    // is stroked, which also outlines the triangle.
    if (! pointer.isEmpty())
    {
        g.setColour (Colour (KST_Colours::outline));
        g.fillPath (pointer);
        pointer.startNewSubPath (tip);
        pointer.lineTo (stemEnd);
        g.strokePath (pointer, PathStrokeType (1.0f));
    }

    // The body is drawn after the pointer, so its fill covers the end of the stem.
    Path shape;
    shape.addRoundedRectangle (body.getX(), body.getY(), body.getWidth(), body.getHeight(), cw, ch);
    g.setColour (popupBackground());
    g.fillPath (shape);
    g.setColour (Colour (KST_Colours::outline));
    g.strokePath (shape, PathStrokeType (1.0f));
}

void LookAndFeel_KST::drawBubble (Graphics& g, BubbleComponent&, const Point<float>& tip, const Rectangle<float>& body)
{
    // Inset by half a pixel so the 1-pixel outline is crisp. jmax keeps a body under 1 pixel from
    // getting a negative size.
    const Rectangle<float> inner (body.getX() + 0.5f, body.getY() + 0.5f, jmax (0.0f, body.getWidth() - 1.0f),
                                  jmax (0.0f, body.getHeight() - 1.0f));
    // maximumArea is the body grown just to include the tip, so a tip beyond any side qualifies
    // for that side's pointer whatever its distance.
    const auto maximumArea = body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f });
    drawBubbleShape (g, inner, maximumArea, tip, bubbleCornerSize, bubblePointerHalfWidth);
}

void LookAndFeel_KST::drawCallOutBoxBackground (CallOutBox& box, Graphics& g, const Path&, Image&)
{
    // The framework's path and cached image are not used; the panel is drawn from the box's size
    // on every paint.
    const auto w = (float) box.getWidth(), h = (float) box.getHeight();
    // The tip at the corner lies in no pointer zone: a plain panel, without arrow or shadow.
    drawBubbleShape (g, { 0.5f, 0.5f, jmax (0.0f, w - 1.0f), jmax (0.0f, h - 1.0f) },
                     { 0.0f, 0.0f, jmax (1.0f, w), jmax (1.0f, h) }, { 0.0f, 0.0f }, bubbleCornerSize,
                     bubblePointerHalfWidth);
}

//==============================================================================
void LookAndFeel_KST::letMenuShowThrough (Component& window)
{
    // Only a window with a parent component is made non-opaque. A window with no parent keeps the
    // framework's opacity setting.
    if (window.getParentComponent() != nullptr)
        window.setOpaque (false);
}

void LookAndFeel_KST::preparePopupMenuWindow (Component& window)
{
    letMenuShowThrough (window);
    // A window already visible at full alpha is left as it is. Otherwise it is shown at alpha 0
    // and animated to 1 over popupFadeInMs, with its bounds unchanged and constant speed (start
    // and end factors 1.0), so a window caught mid-fade restarts from 0.
    if (window.isVisible() && window.getAlpha() >= 1.0f)
        return;

    window.setAlpha (0.0f);
    window.setVisible (true);
    Desktop::getInstance().getAnimator().animateComponent (&window, window.getBounds(), 1.0f, popupFadeInMs, false, 1.0,
                                                           1.0);
}

void LookAndFeel_KST::drawPopupMenuBackground (Graphics& g, int width, int height)
{
    g.setColour (popupBackground());
    // The panel is inset 2 pixels at top and bottom with 2-pixel corners, and the bands outside it
    // stay unpainted. The outline sits one pixel further in, so the 1-pixel stroke lies inside the
    // fill.
    g.fillRoundedRectangle (0.0f, 2.0f, (float) width, (float) height - 4.0f, 2.0f);
    g.setColour (Colour (KST_Colours::outline));
    g.drawRoundedRectangle (1.0f, 3.0f, (float) width - 2.0f, (float) height - 6.0f, 2.0f, 1.0f);
}

void LookAndFeel_KST::getPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                            int itemHeight, int extraWidth, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 60;
        // Integer division: a standard height of 25 gives 2, and zero or less gives 10.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();
    // The font is shrunk only when it is taller than the standard height divided by 1.3. A
    // standard height of 13 caps it at 10, so the text measures narrower.
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);

    // The height is itemHeight whatever the font. The width rounds the text width up and then adds
    // extraWidth.
    idealHeight = itemHeight;
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + extraWidth;
}

void LookAndFeel_KST::getIdealPopupMenuItemSize (const String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    // This look's rows are 30 high and 60 wider than their text.
    getPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, 30, 60, idealWidth, idealHeight);
}

void LookAndFeel_KST::drawPopupMenuSeparator (Graphics& g, Rectangle<int> area)
{
    // The line is inset 5 pixels at each side and lies 1 pixel high at the vertical middle. For an
    // area 3 high, round(1.0)=1 row is removed, so the line is the middle row; jmin keeps the
    // removal within the area. 0x4c as alpha is about 30% opaque.
    auto r = area.withTrimmedLeft (5).withTrimmedRight (5);
    const auto h = jmax (0, area.getHeight());
    r.removeFromTop (jmin (h, roundToInt ((float) h * 0.5f - 0.5f)));
    g.setColour (findColour (PopupMenu::textColourId).withAlpha ((uint8) 0x4c));
    g.fillRect (r.removeFromTop (1));
}

Colour LookAndFeel_KST::fillPopupMenuItemRow (Graphics& g, Rectangle<int> area, bool isActive, bool isHighlighted,
                                              bool isTicked, const Colour* textColour)
{
    const auto r = area.reduced (1).toFloat();
    const auto highlight = findColour (PopupMenu::highlightedBackgroundColourId);

    // Ticked is checked first, so a ticked row gets the full highlight and the highlighted text
    // colour even while hovered.
    if (isTicked)
    {
        g.setColour (highlight);
        g.fillRoundedRectangle (r, 2.0f);
        return findColour (PopupMenu::highlightedTextColourId);
    }
    if (isHighlighted)
    {
        // Hover fills with the highlight at half of each RGB channel and the same alpha, so a
        // darker accent, and the text turns primaryText.
        g.setColour (Colour ((uint8) (highlight.getRed() / 2), (uint8) (highlight.getGreen() / 2),
                             (uint8) (highlight.getBlue() / 2), highlight.getAlpha()));
        g.fillRoundedRectangle (r, 2.0f);
        return Colour (KST_Colours::primaryText);
    }
    // Plain rows are not filled. Their text uses the caller's colour if one is given, otherwise
    // the menu text colour, at half alpha when the item is inactive.
    const auto colour = textColour != nullptr ? *textColour : findColour (PopupMenu::textColourId);
    return colour.withMultipliedAlpha (isActive ? 1.0f : 0.5f);
}

void LookAndFeel_KST::drawPopupMenuItemText (Graphics& g, Rectangle<int> r, bool hasSubMenu, const String& text,
                                             const String& shortcutKeyText, Colour colour)
{
    auto font = getPopupMenuFont();
    g.setFont (font);
    g.setColour (colour);

    if (hasSubMenu)
    {
        // The arrow is 60% of the font ascent in height. It takes that width off the right of the
        // row, spans 60% of it across, and is stroked 2 pixels wide.
        const auto arrowH = 0.6f * font.getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto centreY = (float) r.getCentreY();

        Path arrow;
        arrow.startNewSubPath (x, centreY - arrowH * 0.5f);
        arrow.lineTo (x + arrowH * 0.6f, centreY);
        arrow.lineTo (x, centreY + arrowH * 0.5f);
        g.strokePath (arrow, PathStrokeType (2.0f));
    }

    // A 3-pixel gap is left before the right edge or the arrow. The text and the shortcut share
    // this rectangle, one aligned left and the other right.
    r.removeFromRight (3);
    g.drawFittedText (text, r, Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is drawn at 75% of the height and 95% horizontal scale.
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutKeyText, r, Justification::centredRight, true);
    }
}

void LookAndFeel_KST::drawPopupMenuItem (Graphics& g, const Rectangle<int>& area, bool isSeparator, bool isActive,
                                         bool isHighlighted, bool isTicked, bool hasSubMenu, const String& text,
                                         const String& shortcutKeyText, const Drawable* icon, const Colour* textColour)
{
    if (isSeparator)
    {
        drawPopupMenuSeparator (g, area);
        return;
    }

    const auto colour = fillPopupMenuItemRow (g, area, isActive, isHighlighted, isTicked, textColour);

    auto r = area.reduced (1);
    // Horizontal padding is a twentieth of the row width, at most 5.
    r.reduce (jmin (5, area.getWidth() / 20), 0);
    // m is the icon column's width. For a 30-high row, reduced(1) leaves 28, so m is about 21.5
    // and the column 22 pixels.
    const auto m = (float) r.getHeight() / 1.3f;

    // The icon column is kept whether or not there is an icon, so texts line up.
    const auto iconArea = r.removeFromLeft (roundToInt (m)).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize, 1.0f);
        // With an icon, a further gap of half the column follows it (11 in that example), capped
        // at the remaining width.
        r.removeFromLeft (jmin (r.getWidth(), roundToInt (m * 0.5f)));
    }

    drawPopupMenuItemText (g, r, hasSubMenu, text, shortcutKeyText, colour);
}

Font LookAndFeel_KST::getPopupMenuFont()
{
    return getDefaultFont();
}

void LookAndFeel_KST::drawMenuBarBackground (Graphics& g, int width, int height, bool, MenuBarComponent&)
{
    // A 1-pixel lowerPanel line is drawn at the top and bottom (fewer on a bar under 2 pixels).
    // Between them a vertical gradient runs from lowerPanel to 0.2 darker, laid over the bar's
    // full height.
    const Colour top (KST_Colours::lowerPanel);
    Rectangle<int> r (width, height);

    g.setColour (top);
    g.fillRect (r.removeFromTop (jmin (1, r.getHeight())));
    g.fillRect (r.removeFromBottom (jmin (1, r.getHeight())));

    g.setGradientFill (ColourGradient (top, 0.0f, 0.0f, top.darker (0.2f), 0.0f, (float) height, false));
    g.fillRect (r);
}

Font LookAndFeel_KST::getMenuBarFont (MenuBarComponent& bar, int, const String&)
{
    // The menu-bar text is 70% of the bar height, so it scales with the bar.
    return makeFont (circularName, 0.7f * (float) bar.getHeight());
}

void LookAndFeel_KST::drawMenuBarItem (Graphics& g, int width, int height, int itemIndex, const String& itemText,
                                       bool isMouseOverItem, bool isMenuOpen, bool, MenuBarComponent& bar)
{
    // Disabled takes precedence over open and hover: half-alpha secondaryText and no fill. An open
    // or hovered item fills with the text-button on colour, which this look sets to the accent,
    // and gets black text.
    if (! bar.isEnabled())
    {
        g.setColour (Colour (KST_Colours::secondaryText).withAlpha ((uint8) 0x80));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        g.fillAll (bar.findColour (TextButton::buttonOnColourId));
        g.setColour (bar.findColour (TextButton::textColourOnId));
    }
    else
    {
        g.setColour (Colour (KST_Colours::secondaryText));
    }

    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, Justification::centred, 1);
}

//==============================================================================
void LookAndFeel_KST::drawComboBox (Graphics& g, int width, int height, bool, int, int, int, int, ComboBox& box)
{
    // The button geometry is not used and no arrow is drawn. The box's background colour
    // (transparent in this look's scheme) goes under an outline with 2-pixel corners.
    g.setColour (box.findColour (ComboBox::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (box.findColour (ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.0f, 1.0f);
}

Font LookAndFeel_KST::getComboBoxFont (ComboBox&)
{
    return getDefaultFont();
}

void LookAndFeel_KST::positionComboBoxText (ComboBox& box, Label& label)
{
    // The label covers the whole box, so the text leaves no room for an arrow.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
    label.setFont (getComboBoxFont (box));
}

PopupMenu::Options LookAndFeel_KST::getOptionsForComboBoxPopupMenu (ComboBox& box, Label& label)
{
    return KST_MenuPlacement::insideEditor (LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label), box);
}

//==============================================================================
Font LookAndFeel_KST::getLabelFont (Label& label)
{
    // Also sets the font on the label, so the label's own font follows this look each time it is
    // drawn.
    auto font = getDefaultFont();
    label.setFont (font);
    return font;
}

void LookAndFeel_KST::drawFittedLabelText (Graphics& g, Label& label, const Font& font)
{
    g.setFont (font);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // The maximum line count is as many font heights as fit in the area, at least 1: a 40-pixel
    // area with a 14-pixel font allows 2.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
}

void LookAndFeel_KST::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    // While the label is being edited its editor shows the text, so only the outline colour is
    // set, and only when the label is enabled.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        g.setColour (label.findColour (Label::textColourId).withMultipliedAlpha (alpha));
        drawFittedLabelText (g, label, getLabelFont (label));
        g.setColour (label.findColour (Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (Label::outlineColourId));
    }

    // The outline is drawn in every branch, in whichever colour the context holds.
    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void LookAndFeel_KST::drawTooltip (Graphics& g, const String& text, int width, int height)
{
    g.setColour (findColour (TooltipWindow::backgroundColourId));
    // The tooltip background colour, black in this scheme, fills a panel with 4-pixel corners.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    AttributedString s;
    s.setJustification (Justification::centred);
    s.append (text, getDefaultFont(), findColour (TooltipWindow::textColourId));

    TextLayout layout;
    // Lines are balanced to a width of 400 and drawn centred over the whole tooltip.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, { (float) width, (float) height });
}

//==============================================================================
Font LookAndFeel_KST::getAlertWindowTitleFont()
{
    // The title keeps the framework's 18-pixel size, in the circular face.
    return makeFont (circularName, 18.0f);
}

Font LookAndFeel_KST::getAlertWindowMessageFont()
{
    return getMediumFont();
}

Font LookAndFeel_KST::getAlertWindowFont()
{
    return getDefaultFont();
}

AttributedString LookAndFeel_KST::createFileChooserHeaderText (const String& title, const String& instructions)
{
    AttributedString s;
    s.setJustification (Justification::centred);
    const auto colour = findColour (FileChooserDialogBox::titleTextColourId);
    // The title plus two newlines in a 17-pixel font, then the instructions in the default font,
    // both in the dialog's title colour.
    s.append (title + "\n\n", makeFont (circularName, 17.0f), colour);
    s.append (instructions, getDefaultFont(), colour);
    return s;
}

void LookAndFeel_KST::drawFileBrowserRow (Graphics& g, int width, int height, const File& file, const String& filename,
                                          Image* icon, const String& fileSizeDescription,
                                          const String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                          int itemIndex, DirectoryContentsDisplayComponent& list)
{
    // The framework's row sets only the heights of its texts, so they keep the typeface of the
    // context's font.
    g.setFont (getDefaultFont());
    LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, fileSizeDescription,
                                        fileTimeDescription, isDirectory, isItemSelected, itemIndex, list);
}

void LookAndFeel_KST::layoutFileBrowserComponent (FileBrowserComponent& browser,
                                                  DirectoryContentsDisplayComponent* fileList,
                                                  FilePreviewComponent* preview, ComboBox* currentPathBox,
                                                  TextEditor* filenameBox, Button* goUpButton)
{
    // The font is applied after the framework's layout so that layout cannot replace it.
    // applyFontToAllText also restyles text already in the field.
    LookAndFeel_V4::layoutFileBrowserComponent (browser, fileList, preview, currentPathBox, filenameBox, goUpButton);
    if (filenameBox != nullptr)
    {
        filenameBox->setFont (getDefaultFont());
        filenameBox->applyFontToAllText (getDefaultFont());
    }
}
