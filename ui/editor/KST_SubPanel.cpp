/*
 * Builds the Umbra page: a harmonic display at the top with two parameter pads laid over it, split
 * at the 65 Hz point of a logarithmic axis, and a keyboard below, then paints the axis ticks, band
 * names and note captions around them. Every x position on the axis comes from axisX, so the pads'
 * split, the divider line and the frequency captions stay aligned with one another for the page's
 * width.
 */
#include "ui/editor/KST_SubPanel.h"

#include "ui/controls/KST_UmbraXDisplay.h"
#include "ui/controls/KST_UmbraXKeyboard.h"
#include "ui/controls/KST_XYParamControl.h"
#include "ui/editor/KST_PanelText.h"

#include <cmath>

namespace
{
    // The axis runs between these margins of the page.
    constexpr float axisMargin = 15.0f;
}

// Places log(ratio) as a share of log(ratio260) on the span between the two margins, truncated to
// an int. Example at width 420: the span is 390; ratio 2 (60 Hz) gives 390 × 0.6931 / 2.1595 ≈
// 125.2, plus 15 is 140. Ratio 1 gives exactly 15 and ratio260 gives 405; a ratio below 1 would
// land left of the margin.
int KST_SubPanel::axisX (int width, float ratioTo30Hz)
{
    const float span = (float) width - axisMargin - axisMargin;
    return (int) (span * std::log (ratioTo30Hz) / std::log (ratio260) + axisMargin);
}

KST_SubPanel::KST_SubPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setOpaque (true);
    setSize (420, 380);
    // Taken after setSize so it uses the final width: at 420 it is 154, where the lows pad ends
    // and the harmonics pad begins.
    const int x65 = axisX (getWidth(), ratio65);

    // Its own timer runs from construction; it keeps running while an overlay is open.
    umbraDisplay = std::make_unique<KST_UmbraXDisplay> (editor);
    umbraDisplay->setTopLeftPosition (0, 25);
    addAndMakeVisible (*umbraDisplay);

    lowsPad = std::make_unique<KST_XYParamControl> (editor, "lows", KST_XYParamControl::OneParameter {});
    lowsPad->setBounds (0, 25, x65, 125);
    lowsPad->helpId = 51;
    addAndMakeVisible (*lowsPad);

    harmonicsPad = std::make_unique<KST_XYParamControl> (editor, "harmonics", KST_XYParamControl::TwoParameters {});
    // Starts at x65 and runs to 420, so the two pads together cover the width with no gap or
    // overlap.
    harmonicsPad->setBounds (x65, 25, 420 - x65, 125);
    harmonicsPad->helpId = 52;
    addAndMakeVisible (*harmonicsPad);

    // Larger than the room left below; the page clips it.
    keyboard = std::make_unique<KST_UmbraXKeyboard> (editor);
    keyboard->setTopLeftPosition (20, 260);
    addAndMakeVisible (*keyboard);

    setOpaque (true);
}

KST_SubPanel::~KST_SubPanel() = default;

void KST_SubPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto wf = (float) w, hf = (float) h;
    // The same axisX values as the constructor's, so the 65 Hz divider drawn below sits exactly on
    // the boundary between the two pads.
    const int x30 = axisX (w, ratio30), x60 = axisX (w, ratio60), x65 = axisX (w, ratio65), x260 = axisX (w, ratio260);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31), wf / 2.0f, 0.0f, juce::Colour (0xff1c1f22),
                                             wf / 2.0f, hf - 150.0f, false));
    // Exactly the page's area (see KST_OscillatorPanel::paint).
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, wf, hf));

    const juce::Colour lineColour (0xff414141), white (0xfffffaf8), grey (0xff838383);
    const auto caption = [&g] (const char* text, juce::Rectangle<int> box, juce::Justification justification)
    { KST_PanelText::drawCaption (g, text, box, justification); };

    g.setColour (lineColour);
    g.drawLine (0.5f, 0.0f, 0.5f, hf, 1.0f);
    g.drawLine (wf - 0.5f, 0.0f, wf - 0.5f, hf, 1.0f);
    // The horizontal lines at 160 and 209 frame the band that holds the frequency captions.
    g.drawLine (0.0f, 160.0f, wf, 160.0f, 1.0f);
    g.drawLine (0.0f, 209.0f, wf, 209.0f, 1.0f);
    // The 65 Hz divider runs from the top down to the tick depth of 165, through the pad area.
    g.drawLine ((float) x65, 0.0f, (float) x65, 165.0f, 1.0f);
    g.drawLine ((float) x30, 160.0f, (float) x30, 165.0f, 1.0f);

    // The three frequencies on one line, vertically centred in their boxes.
    g.setColour (white);
    // The 30 Hz box starts 8 pixels left of its tick and is left-justified, so the label begins
    // just before the tick, while the 65 Hz box is centred on its tick.
    caption ("30hz", { x30 - 8, 175, 40, 20 }, juce::Justification::centredLeft);
    caption ("65hz", { x65 - 20, 175, 40, 20 }, juce::Justification::centred);

    g.setColour (lineColour);
    g.drawLine ((float) x260, 160.0f, (float) x260, 165.0f, 1.0f);
    g.setColour (white);
    // Placed from the page's right edge, 7 pixels in, and right-justified rather than centred on
    // x260 (405 at width 420), so the text stays inside the page.
    caption ("260hz", { w - 40, 175, 33, 20 }, juce::Justification::centredRight);

    g.setColour (grey);
    // The band names span x30 to x60 and x60 to x260, which at width 420 is 15 to 140 and 140 to
    // 405.
    caption ("sub", { x30, 5, x60 - x30, 20 }, juce::Justification::centred);
    caption ("main bass", { x60, 5, x260 - x60, 20 }, juce::Justification::centred);

    g.setColour (juce::Colour (0xffffffff));
    caption ("umbra note", { 20, 234, 70, 20 }, juce::Justification::topLeft);
    caption ("bass note", { 160, 234, 70, 20 }, juce::Justification::topLeft);

    g.setColour (grey);
    // The octave captions sit below the keyboard at fixed x positions that do not depend on axisX.
    caption ("C0", { 20, 330, 70, 20 }, juce::Justification::topLeft);
    caption ("C1", { 160, 330, 70, 20 }, juce::Justification::topLeft);
    caption ("C2", { 272, 330, 70, 20 }, juce::Justification::topLeft);
}
