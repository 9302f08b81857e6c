/*
 * Draws the glide curve for the current curve value, and moves a dot along it while a glide runs.
 * The parameter listener stores the normalised value and repaints. The timer reads the published
 * glide progress and places the child dot. glideShape is shared by the drawing and by the dot's
 * search, so the dot always lies on the drawn shape.
 */
#include "ui/controls/KST_LegatoCurve.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterBinding.h"

namespace
{
    constexpr float step = 0.01f;
    constexpr float lastDrawnPoint = 0.98f;
}

KST_LegatoCurve::KST_LegatoCurve (KST_EditorInterface* editorInterface) : editor (editorInterface)
{
    curveParameter = findBoundParameter (editor, curveParameterIndex);
    if (curveParameter != nullptr)
    {
        curveParameter->addListener (this);
        // curveValue stays at 0.5 (a straight line) when the parameter is not found.
        curveValue = curveParameter->getValue();
    }

    glideDot = std::make_unique<GlideFeedback> (juce::Colour (0xfffcc400).brighter (0.95f).withRotatedHue (1.0f));
    glideDot->setVisible (false);
    addChildComponent (glideDot.get());

    startTimer (periodMs);
}

KST_LegatoCurve::~KST_LegatoCurve()
{
    if (curveParameter != nullptr)
        curveParameter->removeListener (this);
    glideDot.reset();
    stopTimer();
}

float KST_LegatoCurve::glideShape (float d, float c) noexcept
{
    // f is the distance from linear: 0 at c = 0.5 and 1 at either end. The result blends d with a
    // cubic. For example, c = 0.25 and d = 0.5 give 0.5 × 0.5 + 0.5 × 0.125 = 0.3125.
    const auto f = std::abs (2.0f * c - 1.0f);
    if (c < 0.5f)
        return (1.0f - f) * d + f * d * d * d;
    const auto rest = 1.0f - d;
    return (1.0f - f) * d + f * (1.0f - rest * rest * rest);
}

void KST_LegatoCurve::resized()
{
    curveHeight = (float) getHeight() - verticalMargin;
}

void KST_LegatoCurve::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff2e3134));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    juce::Path path;
    path.startNewSubPath (horizontalMargin, h - verticalMargin / 2.0f);
    // Float steps of 0.01 stop near 0.98. The path starts at the bottom-left corner, matching
    // glideShape(0) = 0.
    for (float d = 0.0f; d <= lastDrawnPoint; d += step)
        path.lineTo (horizontalMargin + (w - horizontalMargin) * d,
                     verticalMargin / 2.0f + (1.0f - glideShape (d, curveValue)) * (h - verticalMargin));

    g.setColour (juce::Colour (0xfffcc400));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));
}

void KST_LegatoCurve::parameterValueChanged (float normalisedValue, float, int, bool)
{
    curveValue = normalisedValue;
    repaint();
}

void KST_LegatoCurve::timerCallback()
{
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    const auto p = levels != nullptr ? levels->getVoiceDisplay().glideProgress : 1.0f;
    // Progress at or near 0, or at 1 or above, means no glide, so the dot is hidden.
    if (p > 0.001f && p < 1.0f)
    {
        float t = 0.0f;
        // Inverts glideShape by scanning: it takes the first time step where the shape reaches p.
        // If none is found, t stays 0.
        for (float s = 0.0f; s <= 1.0f; s += step)
        {
            if (glideShape (s, curveValue) >= p)
            {
                t = s;
                break;
            }
        }
        const auto w = (float) getWidth(), h = (float) getHeight();
        glideDot->setBounds ((int) ((w - horizontalMargin) * t), (int) ((1.0f - p) * (h - verticalMargin) + 1.0f), 4,
                             4);
        glideDot->setVisible (true);
    }
    else
    {
        glideDot->setVisible (false);
    }
    // The curve itself changes only with its parameter, which repaints it; the dot is a child
    // that redraws where it moves.
}
