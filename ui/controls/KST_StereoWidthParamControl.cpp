/*
 * Draws the limiter width as a wedge of an upper half disc that narrows as the slider value rises,
 * or as a vertical line with "off" once the value passes the threshold; while the button is held
 * the cursor becomes the number-display drag cursor.
 */
#include "ui/controls/KST_StereoWidthParamControl.h"

#include "ui/controls/KST_NumberDisplayCursor.h"
#include "ui/controls/KST_ParameterFonts.h"

KST_StereoWidthParamControl::KST_StereoWidthParamControl (KST_EditorInterface* editorToUse)
    : KST_ParameterSlider (editorToUse, parameterIndexOfWidth, false)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void KST_StereoWidthParamControl::mouseDown (const juce::MouseEvent& e)
{
    // The base slider handles the press first, so the drag starts as usual before the cursor is
    // swapped.
    KST_ParameterSlider::mouseDown (e);
    setMouseCursor (KST_NumberDisplayCursor::dragCursor());
}

void KST_StereoWidthParamControl::mouseUp (const juce::MouseEvent& e)
{
    KST_ParameterSlider::mouseUp (e);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void KST_StereoWidthParamControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The stroke is r wide on a radius of r / 2, so it covers from the centre out to r and reads
    // as a filled wedge.
    const auto r = juce::jmin (w / 2.0f, h / 2.0f);
    const auto p = (float) valueToProportionOfLength (getValue());
    const bool hover = isMouseOverOrDragging();
    const juce::Rectangle<float> textArea (0.0f, h / 2.0f, w, 20.0f);

    g.setFont (KST_ParameterFonts::smallFont());

    if (p > offThreshold)
    {
        g.setColour (juce::Colour (hover ? 0xffacacac : 0xff646464));
        g.drawLine (w / 2.0f, h / 2.0f, w / 2.0f, 0.0f);
        g.drawText ("off", textArea, juce::Justification::centred, false);
        return;
    }

    const auto pi = juce::MathConstants<float>::pi;
    // Each end of the arc moves in by t from the horizontal: p = 0 gives the full half disc, and p
    // = 0.5 gives t = pi / 4, a wedge 45 degrees either side of vertical.
    const auto t = p * pi / 2.0f;
    const juce::ColourGradient gradient (juce::Colour (hover ? 0xfffcc400 : 0xffffffff), 0.0f, 0.0f,
                                         juce::Colour (hover ? 0xff707172 : 0xff838383), 0.0f, h / 2.0f, false);
    g.setGradientFill (gradient);

    juce::Path wedge;
    wedge.addCentredArc (w / 2.0f, h / 2.0f, r / 2.0f, r / 2.0f, 0.0f, 1.5f * pi + t, 2.5f * pi - t, true);
    g.strokePath (wedge, juce::PathStrokeType (r, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.drawLine (0.0f, h / 2.0f, w, h / 2.0f);

    if (hover)
    {
        g.setColour (juce::Colour (0xfffcc400));
        // Truncated, not rounded: p = 0.333 shows 66%.
        g.drawFittedText (juce::String ((int) ((1.0f - p) * 100.0f)) + "%", textArea.toNearestInt(),
                          juce::Justification::centred, 1);
    }
    else
    {
        // Narrowed to fit rather than cut: "width" is wider than the control in the typeface we
        // embed.
        g.drawFittedText ("width", textArea.toNearestInt(), juce::Justification::centred, 1);
    }
}
