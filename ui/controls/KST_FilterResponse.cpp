/*
 * Draws the analog filter's gain against frequency on a logarithmic axis, along with a draggable
 * dot that sets cutoff and resonance. Construction and resizing rebuild the whole curve: first the
 * point count, then the section coefficients, then each column's frequency, then each column's
 * height. A change to any of the three watched parameters redoes only the coefficients and
 * heights, because the frequencies depend on the width alone. The frequency and height of each
 * column live in the shared points array, and paint and the y pass read no more than pointCount of
 * them. The container fixes the view's bounds and help id.
 */
#include "ui/controls/KST_FilterResponse.h"

#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"

#include <cmath>
#include <complex>

namespace
{
    // All three parameters belong to the first analog filter, and the view listens to them for its
    // whole life.
    constexpr int cutoffIndex = KST_ParameterIndex::analogFilter1Cutoff,
                  resonanceIndex = KST_ParameterIndex::analogFilter1Res,
                  typeIndex = KST_ParameterIndex::analogFilter1Type;
    constexpr int filterHelpId = 48;
    constexpr float singlePi = 3.14159274f;
    constexpr double log2Of4410 = 12.10656;
    constexpr double sampleRate = 44100.0;
    const juce::Colour accent (0xfffcc400);
    const juce::Colour background (0xff202123);

    // Maps a normalised cutoff to hertz by exponential growth. For example, 0.5 gives 6.875 ×
    // 1.059^64 ≈ 6.875 × 39.2 ≈ 269 Hz.
    float cutoffFrequency (float normalised)
    {
        return 6.875f * std::pow (1.059f, 128.0f * normalised);
    }

    // One second-order low-pass section; angles and sines in single precision.
    KST_FilterResponse::BiquadCoefficients designSection (float theta, double damping)
    {
        // At DC (z = 1) the numerator is 8·alpha, which equals 1 + 2·beta − 2·gamma, the
        // denominator's value there. So each section passes 0 Hz at unity gain, and its double
        // zero at z = −1 makes it a low-pass.
        const double s = (double) std::sin (theta);
        const double c = (double) std::cos (theta);
        const double beta = 0.5 * (1.0 - (damping / 2.0) * s) / (1.0 + (damping / 2.0) * s);
        const double gamma = (0.5 + beta) * c;
        const double alpha = (0.5 + beta - gamma) / 4.0;
        return { 2.0 * alpha, 4.0 * alpha, 2.0 * alpha, -2.0 * gamma, 2.0 * beta };
    }

    // Evaluates |H(e^{jω})| directly, with z on the unit circle at angle omega.
    double sectionMagnitude (const KST_FilterResponse::BiquadCoefficients& k, double omega)
    {
        const auto z = std::polar (1.0, omega);
        const auto numerator = k.b0 * z * z + k.b1 * z + k.b2;
        const auto denominator = z * z + k.a1 * z + k.a2;
        return std::abs (numerator) / std::abs (denominator);
    }
}

// With no editor or manager, all three parameter pointers stay null. The view then draws the
// defaults: lowest cutoff, no resonance, type 0.
KST_FilterResponse::KST_FilterResponse (KST_EditorInterface* e) : editor (e)
{
    if (auto* manager = editor != nullptr ? editor->getParameterManager() : nullptr)
    {
        cutoffParameter = manager->getParameter (cutoffIndex);
        resonanceParameter = manager->getParameter (resonanceIndex);
        typeParameter = manager->getParameter (typeIndex);
    }
    for (auto* p : { cutoffParameter, resonanceParameter, typeParameter })
        if (p != nullptr)
            p->addListener (this);
    // At construction the width is usually 0, so octaveWidth is 0 and (int)(−0.5) truncates to 0.
    // No curve points are drawn until resized runs.
    rebuildCurve();
}

KST_FilterResponse::~KST_FilterResponse()
{
    // Closes any drag gesture still open before the listeners go.
    gestures.end();
    for (auto* p : { resonanceParameter, cutoffParameter, typeParameter })
        if (p != nullptr)
            p->removeListener (this);
}

void KST_FilterResponse::parameterValueChanged (float, float, int, bool)
{
    // The point frequencies depend on the width only.
    updateCoefficients();
    // Coefficients must be updated before the heights, because updateCurveY reads the sections.
    updateCurveY();
    repaint();
}

void KST_FilterResponse::resized()
{
    rebuildCurve();
}

float KST_FilterResponse::cutoffValue() const
{
    // A missing parameter reads as 0, which updateCoefficients raises to its 0.035 floor.
    return cutoffParameter != nullptr ? cutoffParameter->getValue() : 0.0f;
}
float KST_FilterResponse::resonanceValue() const
{
    return resonanceParameter != nullptr ? resonanceParameter->getValue() : 0.0f;
}

int KST_FilterResponse::frequencyToX (double frequency) const
{
    // Eleven octaves upward from 5 Hz span the width. For example, a width of 198 gives 18 pixels
    // per octave, so 80 Hz (four octaves up) lands at x = 72.
    return (int) ((getWidth() / 11) * std::log2 (frequency / 5.0));
}

double KST_FilterResponse::xToFrequency (double x) const
{
    // This is the inverse of frequencyToX, except that it divides by the exact width/11 rather
    // than the truncated integer.
    return 5.0 * std::pow (2.0, x / (getWidth() / 11.0));
}

float KST_FilterResponse::yForDb (float decibels) const
{
    // Maps −30 dB to the bottom edge and +30 dB to the top, so 0 dB lies at mid-height. This is
    // the same scale updateCurveY uses.
    const float h = (float) getHeight();
    return h - (h / 60.0f) * (decibels + 30.0f);
}

int KST_FilterResponse::fillFrequencies()
{
    // The buffer bounds the count: views wider than about 725 pixels show a shorter curve.
    const int filled = juce::jmin (pointCount + 10, maxPoints);
    // Ten points are filled past pointCount as a margin. With a width of 0, each of them is set to
    // 5 Hz.
    for (int i = 0; i < filled; ++i)
    {
        points[(size_t) i].frequency = getWidth() > 0 ? xToFrequency (i) : 5.0;
        points[(size_t) i].x = (float) i;
    }
    return filled;
}

void KST_FilterResponse::rebuildCurve()
{
    // pointCount is the column where the frequency reaches 5 × 2^log2(4410) = 22050 Hz, half the
    // sample rate. For example, a width of 198 gives 18 × 12.10656 − 0.5 → 217 columns.
    const int octaveWidth = getWidth() / 11;
    pointCount = juce::jlimit (0, maxPoints - 10, (int) (log2Of4410 * octaveWidth - 0.5));
    updateCoefficients();
    fillFrequencies();
    updateCurveY();
}

void KST_FilterResponse::updateCoefficients()
{
    // The cutoff is clamped to 0.035..0.98 so that the section angle stays well inside (0, π).
    const float c = juce::jlimit (0.035f, 0.98f, cutoffValue());
    const float wn = cutoffFrequency (c) / 22050.0f;
    // Any type other than 0, 1 or 2 leaves both sections zeroed, and magnitudeAt then gives 0,
    // which is drawn on the floor.
    filterType = typeParameter != nullptr ? (int) typeParameter->getRealValue() : 0;
    const double r = resonanceValue();
    // Resonance maps to damping exponentially. r = 0 gives about 5.0, r = 0.5 gives 1, and r = 1
    // gives about 0.2, so higher resonance means less damping and a taller peak.
    const double d = std::pow (10.0, 0.7 * (1.0 - 2.0 * r));

    // Both sections are cleared so that a type switch leaves no stale section behind.
    lowPassSection = {};
    highPassSection = {};
    if (filterType == 0)
    {
        lowPassSection = designSection (singlePi * wn, d);
    }
    else if (filterType == 2)
    {
        // The high-pass is designed as a low-pass at half the sample rate minus the cutoff.
        // Evaluated at the mirrored angle π − ω, its corner then falls back on the cutoff.
        highPassSection = designSection (singlePi * (1.0f - wn), d);
    }
    else if (filterType == 1)
    {
        // The band-pass's lower skirt is less damped than the low-pass at the same resonance.
        lowPassSection = designSection (singlePi * wn, d);
        highPassSection = designSection (singlePi * (1.0f - wn), std::pow (10.0, 0.49 * (1.0 - 2.0 * r)));
    }
}

double KST_FilterResponse::magnitudeAt (double f) const
{
    // mirrored equals π − omega. Substituting −z for z this way turns a low-pass response into a
    // high-pass one.
    const double omega = 2.0 * juce::MathConstants<double>::pi * f / sampleRate;
    const double mirrored = 2.0 * juce::MathConstants<double>::pi * (sampleRate / 2.0 - f) / sampleRate;
    auto squared = [] (double v) { return v * v; };

    switch (filterType)
    {
        // Squaring the magnitude is the same as running the section twice in series.
        case 0: return squared (sectionMagnitude (lowPassSection, omega));
        // The low-pass design mirrored about a quarter of the sample rate is a high-pass.
        case 2: return squared (sectionMagnitude (highPassSection, mirrored));
        // For the band-pass, the high-pass skirt is used below the cutoff and the low-pass skirt
        // above it. The switch point is the unclamped cutoff frequency.
        case 1:
            return f < cutoffFrequency (cutoffValue()) ? squared (sectionMagnitude (highPassSection, mirrored))
                                                       : squared (sectionMagnitude (lowPassSection, omega));
        default: return 0.0;
    }
}

void KST_FilterResponse::updateCurveY()
{
    const double h = getHeight();
    // Only the first pointCount points get heights. The ten extra frequencies are left without
    // one.
    for (int i = 0; i < pointCount; ++i)
    {
        const double m = magnitudeAt (points[(size_t) i].frequency);
        double y;
        // Gains above 30 are pinned to the top edge. As an example of the log mapping below that,
        // m = 1 (0 dB) gives h/2, and m ≈ 0.0316 (−30 dB) gives h.
        if (m > 30.0)
            y = 0.0;
        else if (! (m > 0.0))
            y = h; // silence, or no number at all, lies on the floor
        else
            y = juce::jmin (h, h - (20.0 * std::log10 (m) + 30.0) * h / 60.0);
        points[(size_t) i].y = (float) y;
    }
}

void KST_FilterResponse::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (background);
    g.fillRect (0.0f, 0.0f, w, h);

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0x1afcc400), 0.0f, 0.0f, juce::Colour (0x00fcc400), 0.0f, h, false));
    // Each column is filled with a 2-pixel vertical line from the curve down to the floor, so the
    // gradient shows only beneath the curve.
    for (int i = 0; i < pointCount; ++i)
        g.drawLine ((float) i, juce::jmin (h, points[(size_t) i].y), (float) i, h, 2.0f);

    juce::Path curve;
    if (filterType == 0)
    {
        // A low-pass curve ends where it first reaches the floor.
        for (int i = 0; i < pointCount && points[(size_t) i].y < h; ++i)
        {
            if (i == 0)
                curve.startNewSubPath ((float) i, points[0].y);
            else
                curve.lineTo ((float) i, points[(size_t) i].y);
        }
        g.setColour (accent);
        g.strokePath (curve, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }
    else
    {
        // Starts at the first point above the floor; later dips to the floor are bridged.
        bool started = false;
        for (int i = 0; i < pointCount; ++i)
        {
            const float y = points[(size_t) i].y;
            if (! started && y < h)
            {
                curve.startNewSubPath ((float) i, y);
                started = true;
            }
            else if (started && y != h)
            {
                curve.lineTo ((float) i, y);
            }
        }
        g.setColour (accent);
        g.strokePath (curve, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::square));
    }

    // The outer disc spans 10 pixels from (cx − 8, cy − 8).
    const auto [cx, cy] = handlePoint();
    g.setColour (accent);
    g.fillEllipse (cx - 8.0f, cy - 8.0f, 10.0f, 10.0f);
    // hoverState starts at 0 and is set to −1 when the pointer is away from the handle, so the dot
    // is a ring in both cases. It is filled solid only while the pointer is over it (state 1).
    if (hoverState != 1)
    {
        g.setColour (background);
        g.fillEllipse (cx - 7.0f, cy - 7.0f, 8.0f, 8.0f);
    }
}

juce::Point<float> KST_FilterResponse::handlePoint() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Cutoff runs across the width with a 0.036 floor. Resonance raises the dot from the bottom
    // edge (r = 0) to 20% of the height (r = 1).
    const float x = w * juce::jlimit (0.036f, 1.0f, cutoffValue());
    const float y = (1.0f - 0.8f * juce::jlimit (0.0f, 1.0f, resonanceValue())) * h;
    // The dot reaches 8 pixels left of and above the point and 2 right of and below it; kept
    // that far from the edges it is drawn whole at 20 kHz and at the lowest cutoff too.
    return { juce::jlimit (8.0f, juce::jmax (8.0f, w - 2.0f), x), juce::jlimit (8.0f, juce::jmax (8.0f, h - 2.0f), y) };
}

void KST_FilterResponse::mouseMove (const juce::MouseEvent& e)
{
    const int previous = hoverState;
    hoverState = -1;
    const auto handle = handlePoint();
    const int dx = e.x - (int) handle.x;
    const int dy = e.y - (int) handle.y;
    // A squared distance of 44 is a catch radius of about 6.6 pixels, measured in whole pixels
    // from the truncated handle point.
    if (dx * dx + dy * dy > 44)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else
    {
        hoverState = 1;
        setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    }
    // Repaints only when the state flips, not on every move.
    if (hoverState != previous)
        repaint();
}

void KST_FilterResponse::mouseDrag (const juce::MouseEvent& e)
{
    // A zero-sized view would otherwise divide by zero.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto p = e.position;
    // The top edge gives resonance 1 and the bottom edge 0. Cutoff is the x fraction, with the
    // same 0.036 floor the handle uses.
    const float resonance = juce::jlimit (0.0f, 1.0f, 1.0f - p.y / (float) getHeight());
    const float cutoff = juce::jlimit (0.036f, 1.0f, p.x / (float) getWidth());
    // The gesture is begun on every drag event, before either value is written. mouseUp ends it.
    gestures.begin ({ resonanceParameter, cutoffParameter });
    if (resonanceParameter != nullptr)
        resonanceParameter->setValueNotifyingHostAndListeners (resonance);
    if (cutoffParameter != nullptr)
        cutoffParameter->setValueNotifyingHostAndListeners (cutoff);
}

void KST_FilterResponse::mouseUp (const juce::MouseEvent&)
{
    gestures.end();
}

void KST_FilterResponse::mouseEnter (const juce::MouseEvent&)
{
    // helpId is −1 unless the container sets it.
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_FilterResponse::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

KST_FilterResponseContainer::KST_FilterResponseContainer (KST_EditorInterface* editor)
{
    // The size is set first because the response's bounds are taken from getHeight(): 80 − 55 puts
    // the view at y = 25, which leaves room above it for the caption.
    setSize (200, 80);
    response = std::make_unique<KST_FilterResponse> (editor);
    response->setBounds (1, getHeight() - 55, 198, 54);
    // helpId is set after construction and is read only when the pointer enters.
    response->helpId = filterHelpId;
    addAndMakeVisible (*response);
}

KST_FilterResponseContainer::~KST_FilterResponseContainer() = default;

void KST_FilterResponseContainer::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (juce::Colour (0xff838383));
    g.setFont (KST_ParameterFonts::defaultFont());
    g.drawFittedText ("filter", 10, 10, 40, 10, juce::Justification::topLeft, 1);
    g.setColour (juce::Colour (0xff414141));
    g.drawRect (getLocalBounds(), 1);
}
