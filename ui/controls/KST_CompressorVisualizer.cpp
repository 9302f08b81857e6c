/*
 * Builds the compressor's scrolling history chart and its threshold handle. The constructor binds
 * the threshold parameter and starts a 50 ms tick. resized creates or rescales the history image,
 * and only once that image exists does each tick move it one pixel right and draw the newest
 * column at x 0 from the input-level and gain-reduction meters. paint copies the image and draws
 * the threshold line, tag and dB value over it, reading the parameter fresh. Dragging writes the
 * threshold through a gesture holder that mouse-up closes.
 */
#include "ui/controls/KST_CompressorVisualizer.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_ParameterFonts.h"

#include <cstring>

// definition and range come from the threshold's index, so the vertical scale exists even when no
// parameter is found. range is declared after definition, which must stay so, because range is
// built from it.
KST_CompressorVisualizer::KST_CompressorVisualizer (KST_EditorInterface* editorToUse, int module)
    : editor (editorToUse),
      compressorModule (module),
      parameter (findBoundParameter (editorToUse, thresholdIndex)),
      definition (getParameterDefinition (thresholdIndex)),
      range (createParameterRange (definition))
{
    // The callback is empty: threshold redraws come from the tick's shownThreshold check.
    if (parameter != nullptr)
        parameter->addListener (this);
    // At 50 ms per tick the chart scrolls 20 pixels a second.
    startTimer (50);
}

KST_CompressorVisualizer::~KST_CompressorVisualizer()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
    historyImage = {};
    stopTimer();
}

// Called through the editor's pause list; the image is kept as it was, so scrolling resumes from
// the frozen picture.
void KST_CompressorVisualizer::startAnimation()
{
    startTimer (50);
}
void KST_CompressorVisualizer::stopAnimation()
{
    stopTimer();
}

void KST_CompressorVisualizer::parameterValueChanged (float, float, int, bool) {}

// Clamps to the threshold definition's range, then inverts the normalised value. For a height of
// 120, the maximum gives row 10, the minimum row 110, and a normalised 0.5 gives row 60.
float KST_CompressorVisualizer::yForLevel (float decibels) const
{
    const auto v = juce::jlimit (definition.minimum, definition.maximum, decibels);
    return 10.0f + (float) (getHeight() - 20) * (1.0f - range.convertTo0to1 (v));
}

void KST_CompressorVisualizer::timerCallback()
{
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    // Nothing is drawn before the first resized has created the image.
    if (levels == nullptr || ! historyImage.isValid())
        return;

    const float level = levels->getModuleMeterValue (compressorModule, KST_MeterId::compressorInputLevel);
    const float gain = levels->getModuleMeterValue (compressorModule, KST_MeterId::compressorReduction);
    const int w = historyImage.getWidth(), h = historyImage.getHeight();
    const float yLevel = yForLevel (level), yGain = yForLevel (gain);

    // A column is drawn from this tick's reading and the previous gain row, and its line
    // reaches into the next column: once more than the width's worth of ticks in a row drew the
    // same column, shifting and drawing it again gives the same image.
    const std::array<float, 3> column { yLevel, (float) (int) previousGainY, (float) (int) yGain };
    // Compared as bytes: the standard library's comparison of arrays does not build with every
    // compiler the project uses.
    sameColumns = std::memcmp (column.data(), lastColumn.data(), sizeof (column)) == 0 ? sameColumns + 1 : 1;
    lastColumn = column;
    previousGainY = yGain;
    // For a width of 200, the chart stands still from the 203rd consecutive tick with the same
    // column.
    const bool chartStill = sameColumns > w + 2;

    // Read even while still, so a threshold moved over a silent chart is still redrawn.
    const float threshold = parameter != nullptr ? parameter->getRealValue() : 0.0f;
    const bool thresholdMoved = shownThreshold.changeTo ({ threshold });
    if (chartStill)
    {
        if (thresholdMoved)
            repaint();
        return;
    }

    // Moves everything one pixel right and blanks column 0 for the new reading.
    historyImage.moveImageSection (1, 0, 0, 0, w, h);
    historyImage.clear ({ 0, 0, 1, h });

    {
        juce::Graphics g (historyImage);
        g.setColour (juce::Colour (0xff575757u));
        // Input level as a grey bar from the bottom row up to its level row.
        g.drawLine (0.0f, (float) (getHeight() - 1), 0.0f, yLevel, 1.0f);
        g.setColour (juce::Colour (0xff666768u));
        // Gain segment from the truncated previous row at x 0 to the truncated new row at x 1.
        g.drawLine (0.0f, column[1], 1.0f, column[2]);
    }
    repaint();
}

void KST_CompressorVisualizer::resized()
{
    // The next gain segment starts from the 0 dB row (clamped into the range).
    previousGainY = yForLevel (0.0f);
    // The rescaled history is no longer a row of equal columns.
    sameColumns = 0;
    // At least 1 by 1, so the image is never empty. An existing history is stretched to the new
    // size rather than lost.
    const int w = juce::jmax (getWidth(), 1), h = juce::jmax (getHeight(), 1);
    if (historyImage.isValid())
        historyImage = historyImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    else
        historyImage = juce::Image (juce::Image::ARGB, w, h, true);
}

void KST_CompressorVisualizer::paint (juce::Graphics& g)
{
    g.drawImageAt (historyImage, 0, 0);

    const int w = getWidth();
    // Read live, so paint can show a newer threshold than the one shownThreshold last recorded.
    const float thr = parameter != nullptr ? parameter->getRealValue() : 0.0f;
    const float yT = yForLevel (thr);
    // top is the tag's top, 10 pixels above the line, and lineY is the threshold row truncated; a
    // yT of 45.7 gives a top of 35 and a lineY of 45.
    const int top = (int) (yT - 10.0f);
    const int lineY = top + 10;
    // Leaves a 60-pixel gap at the centre for the tag. For a width of 200, the line runs 0..70 and
    // 130..200, and the tag spans 71..129.
    const float boxX = (float) w * 0.5f - 30.0f;

    const juce::Colour accent (0xfffcc400u);
    g.setColour (accent);
    g.drawHorizontalLine (lineY, 0.0f, boxX);
    g.drawHorizontalLine (lineY, boxX + 60.0f, (float) w);

    const juce::Rectangle<int> box ((int) boxX + 1, top + 1, 58, 18);
    g.drawRoundedRectangle (box.toFloat(), 10.0f, 0.75f);

    g.setColour (juce::Colours::white);
    g.setFont (KST_ParameterFonts::defaultFont());
    // Inside the tag's rounded ends: in the typeface we embed the word is wider than the tag.
    g.drawFittedText ("threshold", box.reduced (4, 0), juce::Justification::centred, 1);

    g.setFont (KST_ParameterFonts::smallFont());
    // Near the top there is no room above the line, so the value goes below it. For yT 10 the text
    // starts at y 9; otherwise it starts 7 pixels above the line.
    const float offset = yT < 13.0f ? 8.0f : -8.0f;
    // The cast truncates towards zero: -12.7 shows as "-12 dB".
    g.drawFittedText (juce::String ((int) thr) + " dB", 4, (int) ((float) top + 1.0f + offset), 30, 18,
                      juce::Justification::left, 1);
}

void KST_CompressorVisualizer::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_CompressorVisualizer::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_CompressorVisualizer::mouseMove (const juce::MouseEvent&) {}
void KST_CompressorVisualizer::visibilityChanged() {}

// The first write opens the gesture; a click that never drags opens none.
void KST_CompressorVisualizer::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr || getHeight() <= 0)
        return;
    const auto h = (float) getHeight();
    // The pointer row is clamped and inverted over the full height. For a height of 120, y 30
    // writes 0.75; the top writes 1, the bottom 0.
    dragGesture.write (parameter, 1.0f - juce::jlimit (0.0f, h, e.position.y) / h);
}

void KST_CompressorVisualizer::mouseUp (const juce::MouseEvent&)
{
    dragGesture.end();
}
