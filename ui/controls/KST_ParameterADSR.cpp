/*
 * Draws an envelope over four equal-width segments: attack, decay, a fixed sustain hold and
 * release. Four handles drag the parameters behind them. The values live in attackValue to
 * releaseValue, updateGeometry turns them into handle positions, and createCurve samples the
 * curved parts in 0.01 steps. A drag clamps its value, moves the geometry at once and defers the
 * parameter write to handleAsyncUpdate; mouseUp flushes that write before ending the gesture. A
 * timer places a dot on the curve at the level reported by the engine's meters.
 */
#include "ui/controls/KST_ParameterADSR.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterBinding.h"

namespace
{
    // Half the side of the square hit area around a handle centre, in pixels.
    constexpr float hitDistance = 10.0f;
    // Sampling step of t along a segment, giving about a hundred points per segment. It also sets
    // how finely the note dot is placed.
    constexpr float tStep = 0.01f;

    juce::Colour dotColourFor (juce::Colour colour)
    {
        return colour.brighter (0.95f).withRotatedHue (1.0f);
    }

    float cube (float v) noexcept
    {
        return v * v * v;
    }
}

KST_ParameterADSR::KST_ParameterADSR (KST_EditorInterface* editorInterface, juce::Colour colour, int attackIndex,
                                      int decayIndex, int sustainIndex, int releaseIndex, int envelopeModuleIndex)
    : editor (editorInterface),
      envelopeModule (envelopeModuleIndex),
      envelopeColour (colour),
      parameterIndices { attackIndex, decayIndex, sustainIndex, releaseIndex }
{
    // The array holds a single dot. It starts hidden and only the timer shows it.
    auto* dot = noteDots.add (new EnvelopeNoteFeedback (dotColourFor (envelopeColour)));
    dot->setVisible (false);
    addChildComponent (dot);

    attackParameter = findBoundParameter (editor, attackIndex);
    decayParameter = findBoundParameter (editor, decayIndex);
    sustainParameter = findBoundParameter (editor, sustainIndex);
    releaseParameter = findBoundParameter (editor, releaseIndex);
    // A parameter that is not found stays null. Its handle still moves on screen, but no gesture
    // or write is sent for it.
    for (auto* p : { attackParameter, decayParameter, sustainParameter, releaseParameter })
        if (p != nullptr)
            p->addListener (this);

    // Animation runs from construction on. startAnimation and stopAnimation restart or halt this
    // same timer.
    startTimer (animationPeriodMs);
}

KST_ParameterADSR::~KST_ParameterADSR()
{
    for (auto* p : { attackParameter, decayParameter, sustainParameter, releaseParameter })
        if (p != nullptr)
            p->removeListener (this);
    noteDots.clear();
    // The timer and any queued update are cancelled so neither callback runs after destruction.
    stopTimer();
    cancelPendingUpdate();
}

void KST_ParameterADSR::resized()
{
    // Both 5-pixel margins come off each dimension. A 205 x 110 component gives areaHeight 100 and
    // segmentWidth (205 - 10) / 4 = 48.75.
    areaHeight = (float) getHeight() - 2.0f * y0;
    segmentWidth = ((float) getWidth() - 2.0f * x0) / 4.0f;
}

void KST_ParameterADSR::updateGeometry()
{
    // Attack, decay and release each span up to one segment, and decay starts where attack ends.
    // With segmentWidth 48.75 and attack 0.5, attackX = 5 + 24.375 = 29.375.
    attackX = x0 + segmentWidth * attackValue;
    decayX = attackX + segmentWidth * decayValue;
    // Sustain 1 puts the plateau at the top margin, and 0 puts it on the baseline.
    sustainY = y0 + (1.0f - sustainValue) * areaHeight;
    // Release always starts three segments in, whatever attack and decay are, so the plateau fills
    // the gap.
    releaseStartX = x0 + 3.0f * segmentWidth;
    releaseEndX = releaseStartX + segmentWidth * releaseValue;
}

float KST_ParameterADSR::attackLevel (float t) const noexcept
{
    // With curvature 1 this is 1 - (1 - t)^3, which rises fast and then flattens; t = 0.5 gives
    // 0.875. Lower curvature would blend toward a straight ramp.
    return (1.0f - curvature) * t + curvature * (1.0f - cube (1.0f - t));
}

float KST_ParameterADSR::decayLevel (float t) const noexcept
{
    // Falls from 1 to the sustain level. With sustain 0.5 and t = 0.5, the level is 0.125 * 0.5 +
    // 0.5 = 0.5625.
    return ((1.0f - curvature) * (1.0f - t) + curvature * cube (1.0f - t)) * (1.0f - sustainValue) + sustainValue;
}

float KST_ParameterADSR::releaseLevel (float t) const noexcept
{
    // Falls from the sustain level to 0, with the same shape as decay.
    return ((1.0f - curvature) * (1.0f - t) + curvature * cube (1.0f - t)) * sustainValue;
}

juce::Point<float> KST_ParameterADSR::handleCentre (int handle) const noexcept
{
    switch (handle)
    {
        // Attack sits at the peak, decay and sustain at the two ends of the plateau, and release
        // on the baseline.
        case attackHandle: return { attackX, y0 };
        case decayHandle: return { decayX, sustainY };
        case sustainHandle: return { releaseStartX, sustainY };
        case releaseHandle: return { releaseEndX, y0 + areaHeight };
        default: return {};
    }
}

bool KST_ParameterADSR::isOverHandle (int handle, juce::Point<float> p) const noexcept
{
    const auto c = handleCentre (handle);
    // The hit area is a square of side 20, not a circle.
    return std::abs (p.x - c.x) <= hitDistance && std::abs (p.y - c.y) <= hitDistance;
}

int KST_ParameterADSR::lastHandleAt (juce::Point<float> p) const noexcept
{
    // Searching from release downward gives later handles precedence where they overlap. With
    // decay 0 and sustain 1 the decay handle lies on the attack handle, and a press there grabs
    // decay.
    for (int h = releaseHandle; h >= attackHandle; --h)
        if (isOverHandle (h, p))
            return h;
    return noHandle;
}

int KST_ParameterADSR::firstHandleAt (juce::Point<float> p) const noexcept
{
    // Attack-first order is used only to choose the hover cursor.
    for (int h = attackHandle; h <= releaseHandle; ++h)
        if (isOverHandle (h, p))
            return h;
    return noHandle;
}

KST_Parameter* KST_ParameterADSR::parameterOf (int handle) const noexcept
{
    switch (handle)
    {
        case attackHandle: return attackParameter;
        case decayHandle: return decayParameter;
        case sustainHandle: return sustainParameter;
        case releaseHandle: return releaseParameter;
        default: return nullptr;
    }
}

// Returns the member that backs the handle, so callers write through the pointer. Returns null for
// noHandle.
float* KST_ParameterADSR::valueOf (int handle) noexcept
{
    switch (handle)
    {
        case attackHandle: return &attackValue;
        case decayHandle: return &decayValue;
        case sustainHandle: return &sustainValue;
        case releaseHandle: return &releaseValue;
        default: return nullptr;
    }
}

juce::Path KST_ParameterADSR::createCurve() const
{
    // Maps a level from 0 to 1 onto y, with 1 at the top margin.
    const auto levelY = [this] (float level) { return y0 + (1.0f - level) * areaHeight; };

    juce::Path path;
    path.startNewSubPath (x0, y0 + areaHeight);
    for (float t = 0.0f; t <= 1.0f; t += tStep)
        path.lineTo (x0 + (attackX - x0) * t, levelY (attackLevel (t)));
    for (float t = 0.0f; t <= 1.0f; t += tStep)
        path.lineTo (attackX + (decayX - attackX) * t, levelY (decayLevel (t)));
    // A straight segment carries the plateau from the decay end to the release start.
    path.lineTo (releaseStartX, sustainY);
    for (float t = 0.0f; t <= 1.0f; t += tStep)
        path.lineTo (releaseStartX + (releaseEndX - releaseStartX) * t, levelY (releaseLevel (t)));
    return path;
}

void KST_ParameterADSR::paint (juce::Graphics& g)
{
    const auto rounded = createCurve().createPathWithRoundedCorners (4.0f);

    // The opacity is clamped into a byte. For example, 0.5 gives roundToInt(127.5) = 128.
    const auto alpha = (juce::uint8) (strokeAlpha <= 0.0f   ? 0
                                      : strokeAlpha >= 1.0f ? 255
                                                            : juce::roundToInt (strokeAlpha * 255.0f));
    g.setColour (envelopeColour.withAlpha (alpha));
    g.strokePath (rounded, juce::PathStrokeType (2.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));

    // An inactive envelope shows only the stroked curve, with no fill and no handles.
    if (! active)
        return;

    auto filled = rounded;
    // Closing the path runs from the release end back to the start along the baseline, so the fill
    // lies under the curve.
    filled.closeSubPath();
    // The fill fades vertically from the top of the component to full transparency at its bottom.
    g.setGradientFill (juce::ColourGradient (envelopeColour.withAlpha ((juce::uint8) 0xb2), 0.0f, 0.0f,
                                             envelopeColour.withAlpha ((juce::uint8) 0), 0.0f, (float) getHeight(),
                                             false));
    g.fillPath (filled);

    g.setColour (juce::Colour (0xff202123));
    // Dark discs are drawn first and the coloured rings over them, so the handles cover the curve
    // beneath.
    for (int h = attackHandle; h <= releaseHandle; ++h)
    {
        const auto c = handleCentre (h);
        g.fillEllipse (c.x - handleRadius, c.y - handleRadius, 2.0f * handleRadius, 2.0f * handleRadius);
    }
    g.setColour (envelopeColour);
    for (int h = attackHandle; h <= releaseHandle; ++h)
    {
        const auto c = handleCentre (h);
        g.drawEllipse (c.x - 4.0f, c.y - 4.0f, 8.0f, 8.0f, 2.0f);
    }
}

void KST_ParameterADSR::mouseDown (const juce::MouseEvent& e)
{
    // A press away from every handle leaves dragHandle at noHandle, so the drag and the release
    // then do nothing.
    dragHandle = lastHandleAt (e.position);
    if (auto* p = parameterOf (dragHandle))
        p->beginChangeGesture();
}

void KST_ParameterADSR::mouseDrag (const juce::MouseEvent& e)
{
    auto* value = valueOf (dragHandle);
    if (value == nullptr)
        return;

    // Integer mouse coordinates are used. Each value is measured from its own segment's start, so
    // decay is relative to the current attack end.
    const auto x = (float) e.x, y = (float) e.y;
    float v = 0.0f;
    switch (dragHandle)
    {
        // With x0 5 and segmentWidth 48.75, dragging to x = 29.375 gives attack 0.5.
        case attackHandle: v = (x - x0) / segmentWidth; break;
        case decayHandle: v = (x - attackX) / segmentWidth; break;
        // Sustain is the only vertical handle: y at the top margin gives 1, and y at the baseline
        // gives 0.
        case sustainHandle: v = 1.0f - (y - y0) / areaHeight; break;
        case releaseHandle: v = (x - releaseStartX) / segmentWidth; break;
        default: break;
    }
    // A zero-sized editor divides by zero; keep the stored value finite.
    *value = std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
    // Geometry follows the drag at once. Several drag events before the update fire share one
    // write of the latest value.
    updateGeometry();
    pendingHandle = dragHandle;
    triggerAsyncUpdate();
}

void KST_ParameterADSR::handleAsyncUpdate()
{
    // The write takes whatever value is stored now, which may be newer than the event that queued
    // it. The repaint here covers the drag, because parameterValueChanged skips repainting while a
    // handle is held.
    if (auto* p = parameterOf (pendingHandle))
        p->setValueNotifyingHostAndListeners (*valueOf (pendingHandle));
    pendingHandle = noHandle;
    repaint();
}

void KST_ParameterADSR::mouseUp (const juce::MouseEvent&)
{
    // The drag's last write lands inside its gesture.
    handleUpdateNowIfNeeded();
    // A handle without a parameter began no gesture, so none is ended.
    if (auto* p = parameterOf (dragHandle))
        p->endChangeGesture();
    dragHandle = noHandle;
}

void KST_ParameterADSR::mouseMove (const juce::MouseEvent& e)
{
    const auto h = firstHandleAt (e.position);
    // The sustain handle moves vertically, so it gets the up-down cursor; the others move
    // sideways.
    setMouseCursor (h == noHandle        ? juce::MouseCursor::NormalCursor
                    : h == sustainHandle ? juce::MouseCursor::UpDownResizeCursor
                                         : juce::MouseCursor::LeftRightResizeCursor);
}

void KST_ParameterADSR::parameterValueChanged (float normalisedValue, float, int parameterIndex, bool)
{
    for (int h = attackHandle; h <= releaseHandle; ++h)
    {
        // Only the matching index is taken. Its normalised value is stored as it arrives, without
        // clamping.
        if (parameterIndices[h] == parameterIndex)
        {
            *valueOf (h) = normalisedValue;
            updateGeometry();
            break;
        }
    }
    if (dragHandle == noHandle)
        repaint();
}

void KST_ParameterADSR::timerCallback()
{
    auto* dot = getNoteDot();
    // Both the dot and the level manager must exist. The stage reading is truncated to an integer.
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    if (dot == nullptr || levels == nullptr)
        return;

    const auto stage = (int) levels->getModuleMeterValue (envelopeModule, KST_MeterId::envelopeStage);
    const auto level = levels->getModuleMeterValue (envelopeModule, KST_MeterId::envelopeLevel);
    // A level outside (0, 1] hides the dot. The negated test also hides it for NaN, since any
    // comparison with NaN is false.
    if (! (level > 0.0f && level <= 1.0f))
    {
        dot->setVisible (false);
        return;
    }

    // The first step along the segment whose drawn level meets the envelope's level.
    const auto firstStep = [] (auto meets)
    {
        for (float t = 0.0f; t <= 1.0f; t += tStep)
            if (meets (t))
                return t;
        return 0.0f;
    };

    // Stages other than 1, 2, 3 and 5 leave x at 5, the left margin.
    float x = 5.0f;
    switch (stage)
    {
        // Attack rises, so the search finds the first t whose level reaches the meter. Decay and
        // release fall, so they look for the first level at or below it. A level of 0.875 puts the
        // dot about half way along the attack.
        case 1: x = x0 + (attackX - x0) * firstStep ([&] (float t) { return attackLevel (t) >= level; }); break;
        case 2: x = attackX + (decayX - attackX) * firstStep ([&] (float t) { return decayLevel (t) <= level; }); break;
        // This stage pins x to the decay end, while y still follows the metered level.
        case 3: x = decayX; break;
        case 5:
            x = releaseStartX
                + (releaseEndX - releaseStartX) * firstStep ([&] (float t) { return releaseLevel (t) <= level; });
            break;
        default: break;
    }
    const auto y = y0 + (1.0f - level) * areaHeight;
    // Subtracting half of the 6-pixel size centres the dot on the curve point.
    dot->setBounds ((int) (x - dotHalfSize), (int) (y - dotHalfSize), 6, 6);
    dot->setVisible (true);
}

void KST_ParameterADSR::startAnimation()
{
    startTimer (animationPeriodMs);
}
void KST_ParameterADSR::stopAnimation()
{
    stopTimer();
}
