/*
 * A draggable rounded handle sets the Umbra oscillator's intensity and overtone level on two axes,
 * or only its sub level on the vertical axis in single mode. Normalised parameter values map to
 * handle positions, with y inverted so higher values sit higher. parameterValueChanged stores
 * those positions, and paint, handleBounds and mouseMove read them through handleCentre. A drag
 * acts only if the last mouseMove found the pointer over the handle; it maps the pointer back to
 * values and writes them inside a gesture that mouseUp or the destructor ends.
 */
#include "ui/controls/KST_XYParamControl.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_ParameterFonts.h"

namespace
{
    // Two small white stroked arrows, pointing up at the top and down at the bottom.
    const char* const verticalArrowsSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="6" height="12" viewBox="0 0 6 12">)"
        R"(<path d="M0.5 4 L3 1.5 L5.5 4 M0.5 8 L3 10.5 L5.5 8" fill="none" stroke="#ffffff" stroke-width="1"/></svg>)";
    // The same turned on its side: left and right.
    const char* const horizontalArrowsSvg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="6" viewBox="0 0 12 6">)"
        R"(<path d="M4 0.5 L1.5 3 L4 5.5 M8 0.5 L10.5 3 L8 5.5" fill="none" stroke="#ffffff" stroke-width="1"/></svg>)";

    std::unique_ptr<juce::Drawable> tintedArrows (const char* svg, juce::Colour colour)
    {
        auto icon = KST_ButtonStyle::createIcon (svg);
        // A failed icon yields null, and paint skips a null arrow picture.
        return icon != nullptr ? KST_ButtonStyle::tintedCopy (*icon, juce::Colours::white, colour) : nullptr;
    }

    constexpr float handleHeight = 20.0f;
    constexpr float verticalMargin = 12.0f; // half the handle plus two pixels
    constexpr float lineGap = 50.0f;
}

KST_XYParamControl::KST_XYParamControl (KST_EditorInterface* editorInterface, const juce::String& text, TwoParameters)
    : KST_XYParamControl (editorInterface, text, false)
{
}

KST_XYParamControl::KST_XYParamControl (KST_EditorInterface* editorInterface, const juce::String& text, OneParameter)
    : KST_XYParamControl (editorInterface, text, true)
{
}

// Single mode has no x parameter: xIndex is -1, so parameterValueChanged never treats a change as
// x, and the handle stays centred.
KST_XYParamControl::KST_XYParamControl (KST_EditorInterface* editorInterface, const juce::String& text, bool single)
    : editor (editorInterface),
      singleParameter (single),
      label (text),
      xIndex (single ? -1 : intensityIndex),
      yIndex (single ? subLevelIndex : overtonesIndex)
{
    if (! singleParameter)
        xParameter = findBoundParameter (editor, xIndex);
    yParameter = findBoundParameter (editor, yIndex);
    for (auto* p : { xParameter, yParameter })
        if (p != nullptr)
            p->addListener (this);

    // Until the editor's first refresh the handle shows the parameters' current values.
    if (xParameter != nullptr)
        xPosition = xParameter->getValue();
    if (yParameter != nullptr)
        yPosition = 1.0f - yParameter->getValue();

    const auto colour = juce::Colour (purple), hover = colour.brighter (0.4f);
    verticalArrows = tintedArrows (verticalArrowsSvg, colour);
    verticalArrowsHover = tintedArrows (verticalArrowsSvg, hover);
    if (! singleParameter)
    {
        horizontalArrows = tintedArrows (horizontalArrowsSvg, colour);
        horizontalArrowsHover = tintedArrows (horizontalArrowsSvg, hover);
    }
}

KST_XYParamControl::~KST_XYParamControl()
{
    // mouseDrag calls begin on every drag event and mouseUp calls end; ending here too covers a
    // control destroyed mid-drag, before the listeners are removed.
    gestures.end();
    for (auto* p : { xParameter, yParameter })
        if (p != nullptr)
            p->removeListener (this);
}

int KST_XYParamControl::handleWidth() const
{
    return KST_ParameterFonts::textWidth (KST_ParameterFonts::valueFont(), label) + 25;
}

juce::Point<float> KST_XYParamControl::handleCentre() const
{
    const auto hw = (float) handleWidth();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The centre runs from hw / 2 to w - hw / 2, so the handle never leaves the control: w 200 and
    // hw 60 put xPosition 0.5 at 100. Vertically, with h 150, position 0 is at 12 and position 1
    // at 138.
    const auto xc = singleParameter ? w / 2.0f : xPosition * (w - hw) + hw / 2.0f;
    return { xc, yPosition * (h - 2.0f * verticalMargin) + verticalMargin };
}

juce::Rectangle<float> KST_XYParamControl::handleBounds() const
{
    const auto hw = (float) handleWidth();
    const auto c = handleCentre();
    return { c.x - hw / 2.0f, c.y - handleHeight / 2.0f, hw, handleHeight };
}

void KST_XYParamControl::paint (juce::Graphics& g)
{
    const auto hwInt = handleWidth();
    const auto hw = (float) hwInt, half = hw / 2.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto c = handleCentre();
    const auto left = (int) (c.x - half), top = (int) (c.y - handleHeight / 2.0f);
    // The line runs through the handle's middle, 10 below its top, with a 50-pixel break starting
    // at the handle's left edge; the fill below it fades toward the bottom.
    const auto lineY = (float) (top + 10);
    const juce::Colour colour (purple);

    g.setGradientFill (
        juce::ColourGradient (colour.withAlpha (0.3f), 0.0f, 0.0f, colour.withAlpha ((juce::uint8) 0), 0.0f, h, false));
    g.fillRect (juce::Rectangle<float> (0.0f, lineY, w, h - lineY));

    g.setColour (colour);
    g.drawLine (0.0f, lineY, (float) left, lineY);
    g.drawLine ((float) left + lineGap, lineY, w, lineY);

    const juce::Rectangle<float> handle ((float) left, (float) top, hw, handleHeight);
    g.setColour (juce::Colour (0xff663686));
    g.fillRoundedRectangle (handle, 10.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (handle, 10.0f, 0.75f);

    g.setColour (juce::Colours::white);
    g.setFont (KST_ParameterFonts::defaultFont());
    g.drawFittedText (label, left, top, hwInt, 20, juce::Justification::centred, 1);

    if (auto* arrows = overHandle ? verticalArrowsHover.get() : verticalArrows.get())
        arrows->drawWithin (g, juce::Rectangle<int> ((int) (c.x + half - 15.0f), (int) (c.y - 5.0f), 10, 10).toFloat(),
                            juce::RectanglePlacement::centred, 1.0f);
    if (! singleParameter)
        if (auto* arrows = overHandle ? horizontalArrowsHover.get() : horizontalArrows.get())
            arrows->drawWithin (g, juce::Rectangle<int> ((int) (c.x - half + 5.0f), top, 10, 20).toFloat(),
                                juce::RectanglePlacement::centred, 1.0f);

    if (yParameter != nullptr)
    {
        g.setColour (juce::Colours::white);
        g.setFont (KST_ParameterFonts::smallFont());
        // The dB value sits above the handle, or below it when the handle's centre is within 20
        // pixels of the top.
        const int d = c.y < 20.0f ? 16 : -17;
        g.drawFittedText (juce::String (yParameter->getRealValue(), 1) + " dB", 4, top + d, 40, 20,
                          juce::Justification::centredLeft, 1);
    }
}

void KST_XYParamControl::mouseMove (const juce::MouseEvent& e)
{
    const auto handle = handleBounds();
    const auto x = (float) e.x, y = (float) e.y;
    // A strict hit test with one extra pixel to the right and 21 down; a handle of no width never
    // counts.
    overHandle = handle.getX() < x && x < handle.getX() + handle.getWidth() + 1.0f && handle.getY() < y
                 && y < handle.getY() + 21.0f && handle.getWidth() > 0.0f;
    setMouseCursor (! overHandle      ? juce::MouseCursor::NormalCursor
                    : singleParameter ? juce::MouseCursor::UpDownResizeCursor
                                      : juce::MouseCursor::UpDownLeftRightResizeCursor);
    // Repaints so the arrows switch between plain and hover tints.
    repaint();
}

void KST_XYParamControl::mouseDrag (const juce::MouseEvent& e)
{
    // overHandle keeps its value from the last mouseMove, which does not run during a drag, so a
    // drag begun off the handle does nothing throughout.
    if (! overHandle)
        return;

    const auto hw = (float) handleWidth(), half = hw / 2.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto limit = [] (float v, float low, float high) { return v < low ? low : std::min (high, v); };
    // The pointer is clamped to where the handle centre can go, and then the mapping of
    // handleCentre is inverted: with h 150, ey 75 gives 1 - 63 / 126 = 0.5.
    const auto ex = limit ((float) e.x, half, w - half);
    const auto ey = limit ((float) e.y, verticalMargin, h - verticalMargin);

    gestures.begin ({ yParameter, singleParameter ? nullptr : xParameter });

    if (yParameter != nullptr)
        yParameter->setValueNotifyingHostAndListeners (1.0f - (ey - verticalMargin) / (h - 2.0f * verticalMargin));
    if (! singleParameter && xParameter != nullptr)
        xParameter->setValueNotifyingHostAndListeners ((ex - half) / (w - hw));
    repaint();
}

void KST_XYParamControl::mouseUp (const juce::MouseEvent&)
{
    gestures.end();
}

void KST_XYParamControl::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_XYParamControl::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_XYParamControl::parameterValueChanged (float normalisedValue, float, int parameterIndex, bool)
{
    // Only positions are stored here; a drag repaints after writing, and in single mode xIndex
    // never matches.
    if (! singleParameter && parameterIndex == xIndex)
        xPosition = normalisedValue;
    else if (parameterIndex == yIndex)
        yPosition = 1.0f - normalisedValue;
}
