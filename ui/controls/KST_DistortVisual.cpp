/*
 * Draws the distortion ring from the tube distortion's level meter and its crunch parameter. A
 * timer polls the meter, doubles the reading into driveLevel and repaints only when ringScale of
 * that level or the crunch amount differs from what shown last held. The crunch listener only
 * stores the value. Resuming uses 25 ms ticks, not the constructor's 16.
 */
#include "ui/controls/KST_DistortVisual.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"

#include <cmath>

namespace
{
    constexpr int crunchIndex = KST_ParameterIndex::tubeDistortion1Crunch;
    const juce::Colour baseColour (0xfffcc400);
    const juce::Colour crunchColour (0xffff8a00);
}

KST_DistortVisual::KST_DistortVisual (KST_EditorInterface* e) : editor (e)
{
    // Size until the owner lays it out.
    setSize (100, 100);
    if (auto* manager = editor != nullptr ? editor->getParameterManager() : nullptr)
        crunchParameter = manager->getParameter (crunchIndex);
    if (crunchParameter != nullptr)
        crunchParameter->addListener (this);
    startTimer (16);
}

KST_DistortVisual::~KST_DistortVisual()
{
    if (crunchParameter != nullptr)
        crunchParameter->removeListener (this);
    stopTimer();
}

void KST_DistortVisual::timerCallback()
{
    // Without a level manager the previous driveLevel is kept.
    if (auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr)
        driveLevel = 2.0f * levels->getModuleMeterValue (moduleIndex, KST_MeterId::tubeDistortionLevel);
    // The ring depends on the level only through its size parameter; a crunch change shows here.
    if (shown.changeTo ({ ringScale (driveLevel), crunchAmount }))
        repaint();
}

void KST_DistortVisual::parameterValueChanged (float, float, int parameterIndex, bool)
{
    // No repaint: the next tick, at most 16 ms away, shows it.
    if (parameterIndex == crunchIndex && crunchParameter != nullptr)
        crunchAmount = crunchParameter->getValue();
}

void KST_DistortVisual::startAnimation()
{
    startTimer (25);
}
void KST_DistortVisual::stopAnimation()
{
    stopTimer();
}

// A driveLevel of 1 gives (2.2 + 0.1) / 1.44 ≈ 1.6, and 0 gives about 0.07. Anything from about
// 3.95 up is clamped to 6.1.
float KST_DistortVisual::ringScale (float level) noexcept
{
    if (std::isnan (level))
        return 0.0f;
    return juce::jlimit (0.0f, 6.1f, (level * 2.2f + 0.1f) / 1.44f);
}

void KST_DistortVisual::paint (juce::Graphics& g)
{
    // The mapped value is kept apart from the reading, so repeated paints between two ticks
    // draw the same ring.
    const float b = ringScale (driveLevel);
    const float w = (float) getWidth(), h = (float) getHeight();
    // The diameter runs from 20 pixels at b 0 to about 64.7 at b 6.1, and the stroke from 5 to
    // about 12.4.
    const float g2 = 1.2f * b * b + 20.0f;
    const float k = 0.05f * b * b + 1.0f;
    // The ring's alpha is 0.1 at b 0 and reaches 1 at about b 4.2. The disc stays between 0.2 and
    // 0.3.
    const float ringAlpha = juce::jlimit (0.0f, 1.0f, 0.05f * b * b + 0.1f);
    const float discAlpha = juce::jlimit (0.0f, 1.0f, 0.1f * ringAlpha + 0.2f);
    // Full crunch reaches full orange once 0.3 × b × crunch reaches 1, that is b ≈ 3.3.
    const auto colour = baseColour.interpolatedWith (crunchColour, 0.3f * b * crunchAmount);

    g.setColour (colour.withAlpha (ringAlpha));
    juce::Path ring;
    ring.addEllipse (w / 2.0f - g2 / 2.0f, h / 2.0f - g2 / 2.0f, g2, g2);
    g.strokePath (ring,
                  juce::PathStrokeType (4.0f * k + 1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (g.getClipBounds().isEmpty())
        return;
    // The diameter is shrunk by k and offset by k/2, so the disc stays centred inside the ring.
    const float d = juce::jmax (0.0f, g2 - k);
    g.setColour (colour.withAlpha (discAlpha));
    g.fillEllipse (w / 2.0f - g2 / 2.0f + k / 2.0f, h / 2.0f - g2 / 2.0f + k / 2.0f, d, d);
}
