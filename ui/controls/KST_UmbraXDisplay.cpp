/*
 * Polls the Umbra oscillator's pitch class and three parameters on a timer, and draws the
 * fundamental plus three partials as 5-pixel bars. Each bar's x comes from a log frequency axis
 * and its height from the sub level's parameter range. The listener hook is empty, so changes
 * reach the display only through timerCallback, which repaints when the four polled values differ
 * from the last shown ones. paint reads the parameters again and draws nothing until the pitch
 * class is 0 to 11 and all three parameters were found.
 */
#include "ui/controls/KST_UmbraXDisplay.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"

#include <cmath>

namespace
{
    constexpr int intensityIndex = KST_ParameterIndex::umbraOscillator1Intensity,
                  subLevelIndex = KST_ParameterIndex::umbraOscillator1SubLevel,
                  overtonesIndex = KST_ParameterIndex::umbraOscillator1OvertonesLevel;
    constexpr float umbraFundamentals[12] = { 32.70f, 34.65f, 36.71f, 38.89f, 41.20f, 43.65f,
                                              46.25f, 49.00f, 51.91f, 55.00f, 58.27f, 61.74f };
    constexpr float partialWeights[3] = { 0.65f, 0.52f, 0.26f };
    constexpr float partialMultipliers[3] = { 2.0f, 3.0f, 4.0f };
    constexpr float floorDb = -100.0f;
    constexpr float bottomGap = 15.0f;
}

KST_UmbraXDisplay::KST_UmbraXDisplay (KST_EditorInterface* e) : editor (e)
{
    setSize (420, 150);
    if (auto* manager = editor != nullptr ? editor->getParameterManager() : nullptr)
    {
        intensityParameter = manager->getParameter (intensityIndex);
        overtonesParameter = manager->getParameter (overtonesIndex);
        subLevelParameter = manager->getParameter (subLevelIndex);
    }
    for (auto* p : { intensityParameter, overtonesParameter, subLevelParameter })
        if (p != nullptr)
            p->addListener (this);
    // The sub level's definition sets the decibel range that levelToY clamps to and scales by, for
    // the partials as well as the fundamental.
    if (subLevelParameter != nullptr)
    {
        definition = subLevelParameter->getDefinition();
        range = createParameterRange (definition);
    }
    startTimer (50);
}

KST_UmbraXDisplay::~KST_UmbraXDisplay()
{
    for (auto* p : { subLevelParameter, overtonesParameter, intensityParameter })
        if (p != nullptr)
            p->removeListener (this);
    stopTimer();
}

void KST_UmbraXDisplay::timerCallback()
{
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    if (levels != nullptr)
        currentPitchClass = levels->getVoiceDisplay().umbraPitchClass;

    // Sub and overtone levels are compared in decibels and intensity as its normalised value, the
    // same forms paint uses.
    const auto valueOf = [] (KST_Parameter* p, bool real)
    { return p == nullptr ? 0.0f : (real ? p->getRealValue() : p->getValue()); };
    if (shown.changeTo ({ (float) currentPitchClass, valueOf (subLevelParameter, true),
                          valueOf (overtonesParameter, true), valueOf (intensityParameter, false) }))
        repaint();
}

// While animating, the poll runs every 25 ms instead of 50; stopping halts polling until the next
// start.
void KST_UmbraXDisplay::startAnimation()
{
    startTimer (25);
}
void KST_UmbraXDisplay::stopAnimation()
{
    stopTimer();
}

int KST_UmbraXDisplay::frequencyToX (float frequency) const
{
    const double span = (double) getWidth() - leftMargin - rightMargin;
    // At width 420 the span is 400, so 30 Hz lands at 15, 260 Hz at 415, and their geometric mean
    // of about 88.3 Hz at 215.
    return (int) (std::log (frequency / minFrequency) / std::log (maxFrequency / minFrequency) * span + leftMargin);
}

float KST_UmbraXDisplay::levelToY (float decibels) const
{
    const float clamped = juce::jlimit (definition.minimum, definition.maximum, decibels);
    // With height 150 the maximum level sits at y 20 and the minimum at 135, the bar baseline, so
    // a bar at the minimum has zero height.
    return ((float) getHeight() - 35.0f) * (1.0f - range.convertTo0to1 (clamped)) + 20.0f;
}

void KST_UmbraXDisplay::bar (juce::Graphics& g, float frequency, float decibels) const
{
    // Every bar stands on the line 15 pixels above the bottom edge.
    const float x = (float) frequencyToX (frequency);
    const float top = levelToY (decibels);
    g.fillRect (juce::Rectangle<float> (x, top, 5.0f, juce::jmax (0.0f, (float) getHeight() - top - bottomGap)));
}

void KST_UmbraXDisplay::paint (juce::Graphics& g)
{
    const int p = currentPitchClass;
    if (p < 0 || p > 11 || subLevelParameter == nullptr || overtonesParameter == nullptr
        || intensityParameter == nullptr)
        return;

    g.setColour (juce::Colour (0xffb545ec));
    const float sub = subLevelParameter->getRealValue();
    const float overtones = overtonesParameter->getRealValue();
    const float intensity = intensityParameter->getValue();
    // Overtones at or below -100 dB give zero gain, which sends every partial to the floor.
    const float gain = overtones <= floorDb ? 0.0f : std::pow (10.0f, overtones / 20.0f);
    const float base = umbraFundamentals[p];

    bar (g, base, sub);
    const float weights[3] = { intensity, 1.0f, intensity };
    // With overtones at 0 dB and intensity 0.5, the partials get 0.325 (about -9.8 dB), 0.52
    // (about -5.7 dB) and 0.13 (about -17.7 dB) before levelToY clamps them; the highest
    // fundamental, 61.74 Hz, puts the fourth partial at 246.96 Hz, still inside 260.
    for (int j = 0; j < 3; ++j)
    {
        const float a = gain * partialWeights[j] * weights[j];
        const float level = a > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (a)) : floorDb;
        bar (g, base * partialMultipliers[j], level);
    }
}
