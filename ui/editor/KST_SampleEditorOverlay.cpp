/*
 * Draws the sampler's playback region over the waveform and turns drags on its flags into
 * parameter writes. The constructor binds eight sampler parameters and caches their values;
 * parameter callbacks refresh the cached region, fades and loop, and the waveform view's range
 * messages set the view start, end and visible fraction that xOf uses to map sample fractions to
 * pixels. A press picks a drag target with zoneAt and opens a change gesture on its parameters, a
 * drag writes snapped or shifted values, and the release closes the gestures. The view also
 * receives the overlay's mouse events and gets its mouseBlocked flag set while the pointer is on a
 * marker.
 */
#include "ui/editor/KST_SampleEditorOverlay.h"

#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_WaveformView.h"

#include <algorithm>
#include <cmath>

namespace
{
    using namespace KST_ParameterIndex;

    const juce::Colour overlayAccent { KST_Colours::accent };
    const juce::Colour envelopeBlue { KST_Colours::blue };

    // The zoom cursor: a white magnifying glass on a transparent 30 x 30 image, drawn once and
    // kept in the framework's image cache.
    juce::MouseCursor zoomCursor()
    {
        constexpr juce::int64 cacheKey = 0x4b53545a6f6f6d31; // "KSTZoom1"
        auto image = juce::ImageCache::getFromHashCode (cacheKey);
        // The image is drawn only when the cache does not hold it, on first use or after the cache
        // has released it.
        if (! image.isValid())
        {
            image = juce::Image (juce::Image::ARGB, 30, 30, true);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.drawEllipse (4.0f, 3.0f, 17.0f, 17.0f, 2.5f);
            g.drawLine (9.0f, 11.5f, 16.0f, 11.5f, 2.0f);
            g.drawLine (12.5f, 8.0f, 12.5f, 15.0f, 2.0f);
            juce::Path handle;
            handle.startNewSubPath (18.5f, 18.0f);
            handle.lineTo (26.0f, 25.5f);
            g.strokePath (handle,
                          juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            juce::ImageCache::addImageToCache (image, cacheKey);
        }
        // The 30 x 30 drawing is shrunk to 20 x 20 and the cursor's hotspot is at (14, 5) of the
        // shrunk image.
        return juce::MouseCursor (image.rescaled (20, 20), 14, 5);
    }
}

KST_SampleEditorOverlay::KST_SampleEditorOverlay (KST_EditorInterface* editorToUse, KST_WaveformView* view)
    : KST_SampleDropTarget (editorToUse), editor (editorToUse), waveformView (view)
{
    // Any of these may be null when no parameter is bound; every later use goes through a null
    // check, valueOf (which reads null as 0) or parametersOf (which drops nulls).
    startParameter = findBoundParameter (editor, sampler1Start);
    endParameter = findBoundParameter (editor, sampler1End);
    fadeInParameter = findBoundParameter (editor, sampler1Attack);
    fadeOutParameter = findBoundParameter (editor, sampler1Decay);
    loopParameter = findBoundParameter (editor, sampler1LoopOn);
    loopStartParameter = findBoundParameter (editor, sampler1LoopStart);
    loopEndParameter = findBoundParameter (editor, sampler1LoopEnd);
    crossfadeParameter = findBoundParameter (editor, sampler1CrossFadeAmt);

    for (auto* p : { startParameter, endParameter, fadeInParameter, fadeOutParameter, loopParameter, loopStartParameter,
                     loopEndParameter, crossfadeParameter })
        if (p != nullptr)
            p->addListener (this);

    // The values as they are now; later ones arrive through the listeners.
    regionStart = valueOf (startParameter);
    regionEnd = valueOf (endParameter);
    updateFades();
    updateLoop();

    setOpaque (false);
    if (waveformView != nullptr)
    {
        // The view becomes a listener of this overlay's mouse events (children included), so it
        // sees the presses, moves and drags that land on the overlay.
        addMouseListener (waveformView, true);
        // Registers for the view's messages; messageReceived takes the waveformRangeChanged ones
        // to follow zoom and pan.
        waveformView->addListener (this, false);
    }
}

KST_SampleEditorOverlay::~KST_SampleEditorOverlay()
{
    // Listeners are removed here so that neither the parameters nor the view call back into an
    // overlay that no longer exists.
    for (auto* p : { startParameter, endParameter, fadeInParameter, fadeOutParameter, loopParameter, loopStartParameter,
                     loopEndParameter, crossfadeParameter })
        if (p != nullptr)
            p->removeListener (this);

    if (waveformView != nullptr)
    {
        removeMouseListener (waveformView);
        waveformView->removeListener (this);
    }
}

//==============================================================================
void KST_SampleEditorOverlay::setSample (std::shared_ptr<const KST_SampleSnapshot> newSample)
{
    sample = std::move (newSample);
    // The loop flags' directions come from the crossings of this sample, so they are read again
    // for the new one.
    updateLoopDirections();
    repaint();
}

void KST_SampleEditorOverlay::write (KST_Parameter* p, float value)
{
    // Cached fields are not set here; they are read back from the parameters in
    // parameterValueChanged.
    if (p != nullptr)
        p->setValueNotifyingHostAndListeners (value);
}

void KST_SampleEditorOverlay::resetRegion()
{
    // Values are normalised fractions of the sample, 0 at its start and 1 at its end.
    write (startParameter, 0.0f);
    write (endParameter, 1.0f);
    write (fadeInParameter, 0.0f);
    write (fadeOutParameter, 0.9f);
    write (loopParameter, 0.0f);
    write (loopStartParameter, 0.0f);
    write (loopEndParameter, 1.0f);
    write (crossfadeParameter, 0.0f);
    // The visible range stays the waveform view's: it tells this overlay of every change.
}

//==============================================================================
void KST_SampleEditorOverlay::parameterValueChanged (float, float, int parameterIndex, bool)
{
    switch (parameterIndex)
    {
        case sampler1Start:
        case sampler1End:
            // The fades are placed inside the region, so moving either region end moves them too.
            regionStart = valueOf (startParameter);
            regionEnd = valueOf (endParameter);
            updateFades();
            break;
        case sampler1Attack:
        case sampler1Decay: updateFades(); break;
        case sampler1LoopStart:
        case sampler1LoopEnd:
        case sampler1LoopOn:
        case sampler1CrossFadeAmt: updateLoop(); break;
        default: break;
    }
    repaint();
}

void KST_SampleEditorOverlay::updateFades()
{
    // Example: region 0.2 to 0.8 with fade-in 0.25 gives fadeInEnd = 0.2 + 0.25 * 0.6 = 0.35.
    fadeInEnd = regionStart + valueOf (fadeInParameter) * (regionEnd - regionStart);
    // The fade-out is measured from fadeInEnd toward 1.0, not toward the region end, and then
    // clamped: with fadeInEnd 0.35 and fade-out 0.5 it starts at 0.35 + 0.65 * 0.5 = 0.675; with
    // 0.9 it gives 0.935 and is clamped to a region end of 0.8.
    fadeOutStart = fadeInEnd + (1.0f - fadeInEnd) * valueOf (fadeOutParameter);
    if (fadeOutStart >= regionEnd)
        fadeOutStart = regionEnd;
}

void KST_SampleEditorOverlay::updateLoop()
{
    loopStart = valueOf (loopStartParameter);
    loopEnd = valueOf (loopEndParameter);
    // The ramp length is a share of the loop length but never reaches before the sample's start:
    // loop 0.2 to 0.6 with amount 0.5 gives min (0.2, 0.2) = 0.2, while a loop start of 0.1 caps
    // it at 0.1.
    crossfadeLength = juce::jmin (loopStart, (loopEnd - loopStart) * valueOf (crossfadeParameter));
    updateLoopDirections();
}

void KST_SampleEditorOverlay::updateLoopDirections()
{
    // Only the direction half of snap is kept; the loop points themselves are not moved here.
    loopStartRising = snap (loopStart).second ? 1 : 0;
    loopEndRising = snap (loopEnd).second ? 1 : 0;
}

std::pair<float, bool> KST_SampleEditorOverlay::snap (float p) const
{
    if (sample == nullptr || sample->crossingPositions.empty())
        return { 1.0f, false };

    const auto& positions = sample->crossingPositions;
    // lower_bound needs crossingPositions sorted ascending; with crossings {0.1, 0.3, 0.7}, p =
    // 0.3 yields 0.3 itself and p = 0.8 falls past the end and yields {1.0, false}.
    const auto found = std::lower_bound (positions.begin(), positions.end(), p);
    if (found == positions.end())
        return { 1.0f, false };

    const auto index = (size_t) (found - positions.begin());
    // A position with no matching direction entry counts as falling.
    return { *found, index < sample->crossingRising.size() && sample->crossingRising[index] };
}

void KST_SampleEditorOverlay::messageReceived (KST_Message* message)
{
    if (message == nullptr || message->type != KST_MessageTypes::waveformRangeChanged)
        return;
    // Payload entries are read as doubles and narrowed to float: view start, view end, then the
    // visible fraction of the sample.
    viewStart = (float) (double) message->payload[0];
    viewEnd = (float) (double) message->payload[1];
    visibleFraction = (float) (double) message->payload[2];
    repaint();
}

//==============================================================================
float KST_SampleEditorOverlay::durationForPaint() const
{
    // Without a sample the view end stands in for the duration, so offset becomes viewStart /
    // viewEnd of the full width.
    return sample != nullptr ? (float) sample->getDuration() : viewEnd;
}

float KST_SampleEditorOverlay::scale() const
{
    // The pixel width that the whole sample would take; with width 400 and half the sample visible
    // it is 800. A fraction of zero or less falls back to the plain width.
    return visibleFraction > 0.0f ? (float) getWidth() / visibleFraction : (float) getWidth();
}

float KST_SampleEditorOverlay::offset() const
{
    const float dur = durationForPaint();
    // Example: duration 2, view start 0.5, scale 800 gives an offset of 200, so xOf (0.5) = 400 -
    // 200 = 200.
    return dur > 0.0f ? viewStart / dur * scale() : 0.0f;
}

float KST_SampleEditorOverlay::xOf (float fraction) const
{
    return fraction * scale() - offset();
}

void KST_SampleEditorOverlay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float s = scale();

    float xs = xOf (regionStart);
    // At the very ends the 1-pixel marker line is moved half a pixel inward so it is not cut by
    // the component's edge.
    if (regionStart == 0.0f)
        xs += 0.5f;
    float xe = xOf (regionEnd);
    if (regionEnd == 1.0f)
        xe -= 0.5f;

    // Outside the region.
    g.setColour (juce::Colour (0xcc2d3034));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (0.0f, xs), h));
    // The right shade is as wide as the whole scaled sample, so it always reaches past the right
    // edge whatever the zoom.
    g.fillRect (juce::Rectangle<float> (xe, 0.0f, s, h));

    // The fade-in and fade-out envelope.
    juce::Path envelope;
    // The outline runs from the bottom at the region start, up to the top at fadeInEnd, along the
    // top to fadeOutStart and down to the bottom at the region end; filling it closes that shape
    // back to its start.
    envelope.startNewSubPath (xs, h);
    envelope.lineTo (xOf (fadeInEnd), 0.5f);
    envelope.lineTo (xOf (fadeOutStart), 0.5f);
    envelope.lineTo (xOf (regionEnd), h - 0.5f);
    g.setColour (envelopeBlue);
    g.strokePath (envelope, juce::PathStrokeType (1.0f, juce::PathStrokeType::beveled, juce::PathStrokeType::rounded));
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0x663560f6), 0.0f, 0.0f, juce::Colour (0x003560f6), 0.0f, h, false));
    g.fillPath (envelope);

    // Start and end markers with their flags.
    g.setColour (overlayAccent);
    g.drawLine (xs, 0.0f, xs, h, 1.0f);
    g.drawLine (xe, 0.0f, xe, h, 1.0f);
    juce::Path markerFlags;
    // Each flag points into the region: the start flag to the right, the end flag to the left.
    markerFlags.addTriangle (xs, -0.5f, xs, 10.0f, xs + 8.0f, 5.0f);
    markerFlags.addTriangle (xe, -0.5f, xe, 10.0f, xe - 8.0f, 5.0f);
    g.fillPath (markerFlags);

    if (! isLoopOn())
        return;

    const float ls = xOf (loopStart), le = xOf (loopEnd);
    // The loop row begins 10 pixels down, below the start and end flags, and the band below is 10
    // high, so it spans y 10 to 20, the same rows zoneAt tests for loop targets.
    const float y0 = 2.0f * markerSize;

    g.drawLine (ls, y0, ls, h, 1.0f);
    g.drawLine (le, y0, le, h, 1.0f);

    juce::Path loopFlags;
    loopFlags.addTriangle (ls, y0, ls, y0 + 10.0f, ls + 8.0f, y0 + 5.0f);
    loopFlags.addTriangle (le, y0, le, y0 + 10.0f, le - 8.0f, y0 + 5.0f);
    g.fillPath (loopFlags);

    g.setFont (KST_ParameterFonts::numberFont());
    // Near the left edge the start label moves to the right of its marker so it stays on screen;
    // otherwise it sits 10 pixels left of it.
    const int startLabelX = (int) (ls + (ls <= 10.0f ? 10.0f : -10.0f));
    g.drawFittedText (loopStartRising != 0 ? "+" : "-", startLabelX, 2, 15, 15, juce::Justification::centredLeft, 1);
    // Within 20 pixels of the right edge the end label is drawn 10 pixels left of its marker
    // instead of 2 to its right.
    const int endLabelX = (int) (le + (le >= w - 20.0f ? -10.0f : 2.0f));
    g.drawFittedText (loopEndRising != 0 ? "+" : "-", endLabelX, 2, 15, 15, juce::Justification::centredLeft, 1);

    g.setColour (juce::Colour (0x80fcc400));
    g.fillRect (juce::Rectangle<float> (ls, y0, s * (loopEnd - loopStart), bandHeight));

    const float fadeWidth = s * crossfadeLength;
    // The crossfade ramps end at the loop points: one rises to the loop start and the other falls
    // to the loop end, each fadeWidth pixels long.
    g.drawLine (ls - fadeWidth, h, ls, y0, 1.0f);
    g.drawLine (le - fadeWidth, y0, le, h, 1.0f);
}

//==============================================================================
KST_SampleEditorOverlay::DragTarget KST_SampleEditorOverlay::zoneAt (float x, int y, bool press) const
{
    // The start and end flags are tested first, so where a loop zone and a region flag overlap the
    // region flag wins.
    const auto t = (float) tolerance;
    const float xs0 = xOf (regionStart), xe0 = xOf (regionEnd);

    if (x >= xs0 - t && x <= xs0 + t && y >= 0 && y <= 10)
        return startMarker;
    if (x >= xe0 - t && x <= xe0 + t && y >= 0 && y <= 10)
        return endMarker;

    if (! isLoopOn())
        return none;

    const float ls = xOf (loopStart), le = xOf (loopEnd);
    // Example with the loop start at x 100: a press hits x 90 to 110 and y 10 to 20, while a hover
    // needs y above 10.
    if (x >= ls - t && x <= ls + t && (press ? y >= 10 : y > 10) && y <= 20)
        return loopStartMarker;
    if (x >= le - t && x <= le + t && y >= 10 && y <= 20)
        return loopEndMarker;
    // The band is only the span between the two marker zones, so a loop narrower than twice the
    // tolerance has no band zone.
    if (x >= ls + t && x <= le - t && y >= 10 && y <= 20)
        return loopBand;
    return none;
}

void KST_SampleEditorOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.position.x, e.getPosition().y, false);
    const bool overMarker = zone != none;

    switch (zone)
    {
        case startMarker:
        case endMarker:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            // The help tips are picked by fixed ids per marker.
            if (editor != nullptr)
                editor->showHelpTip (zone == startMarker ? 53 : 54, true);
            break;
        case loopStartMarker:
            setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
            if (editor != nullptr)
                editor->showHelpTip (57, true);
            break;
        case loopEndMarker:
            setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
            if (editor != nullptr)
                editor->showHelpTip (58, true);
            break;
        case loopBand: setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case none:
        default: setMouseCursor (zoomCursor()); break;
    }

    // The flag follows whether the pointer is over any marker zone, so it clears again as soon as
    // the pointer leaves the markers.
    if (waveformView != nullptr)
        waveformView->mouseBlocked = overMarker;
}

juce::Array<KST_Parameter*> KST_SampleEditorOverlay::parametersOf (int target) const
{
    juce::Array<KST_Parameter*> moved;
    switch (target)
    {
        case startMarker: moved.add (startParameter); break;
        case endMarker: moved.add (endParameter); break;
        case loopStartMarker: moved.add (loopStartParameter); break;
        case loopEndMarker: moved.add (loopEndParameter); break;
        // Dragging the band moves both loop points, so both join the gesture.
        case loopBand: moved.add (loopStartParameter, loopEndParameter); break;
        default: break;
    }
    // Unbound parameters are dropped here, so callers can begin and end gestures on every entry
    // without checks.
    moved.removeAllInstancesOf (nullptr);
    return moved;
}

void KST_SampleEditorOverlay::mouseDown (const juce::MouseEvent& e)
{
    // Without a sample no drag target is taken, so dragTarget keeps its value from the last
    // release (none) and mouseUp closes no gestures.
    if (sample == nullptr)
        return;

    dragTarget = zoneAt (e.position.x, e.getPosition().y, true);
    // Each gesture begun here is ended in mouseUp for the same target.
    for (auto* p : parametersOf (dragTarget))
        p->beginChangeGesture();

    if (dragTarget == loopBand)
    {
        // The grab offsets keep the pointer's place inside the loop; with loop 0.2 to 0.5 and a
        // press at 0.3 they are 0.1 and 0.2.
        const float p = (e.position.x + offset()) / scale();
        grabToLoopStart = p - valueOf (loopStartParameter);
        grabToLoopEnd = valueOf (loopEndParameter) - p;
    }

    // A press on a marker belongs to the overlay, whatever the last move over it said.
    if (waveformView != nullptr && dragTarget != none)
        waveformView->mouseBlocked = true;
}

void KST_SampleEditorOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (sample == nullptr)
        return;

    const float raw = (e.position.x + offset()) / scale();
    // Marker positions are clamped to 0 to 0.99999 and then moved to the next crossing, or to 1.0
    // when none lies ahead.
    const float p = raw < 0.0f ? 0.0f : juce::jmin (0.99999f, raw);
    const float snapped = snap (p).first;

    switch (dragTarget)
    {
        case startMarker: write (startParameter, snapped); break;
        case endMarker: write (endParameter, snapped); break;
        case loopStartMarker: write (loopStartParameter, snapped); break;
        case loopEndMarker: write (loopEndParameter, snapped); break;
        case loopBand:
        {
            // The band uses the unclamped pointer position and its points are not snapped to
            // crossings.
            const float q = raw;
            const float regionFrom = valueOf (startParameter), regionTo = valueOf (endParameter);
            float ls = q - grabToLoopStart, le;

            // Example with region 0.1 to 0.9 and grab offsets 0.1 and 0.2: at q = 0.15 the start
            // would be 0.05, so the loop is pinned at 0.1 to 0.4 and keeps its length 0.3.
            if (regionFrom >= ls)
            {
                ls = regionFrom;
                le = regionFrom + grabToLoopStart + grabToLoopEnd;
            }
            else if (q + grabToLoopEnd >= regionTo)
            {
                // Continuing the example, at q = 0.75 the end would be 0.95, so the loop becomes
                // 0.6 to 0.9.
                le = regionTo;
                ls = regionTo - grabToLoopStart - grabToLoopEnd;
            }
            else
            {
                ls = juce::jlimit (0.0f, 1.0f, q - grabToLoopStart);
                le = juce::jlimit (0.0f, 1.0f, q + grabToLoopEnd);
            }

            // Each loop point is clamped by the other as it stands: moving right, the end goes
            // first and moving left the start, so that the loop keeps its length.
            if (ls > valueOf (loopStartParameter))
            {
                write (loopEndParameter, le);
                write (loopStartParameter, ls);
            }
            else
            {
                write (loopStartParameter, ls);
                write (loopEndParameter, le);
            }
            break;
        }
        case none:
        default: break;
    }

    // The direction shown is that of the crossing the marker now stands on, after the clamps.
    if (dragTarget != none)
        updateLoopDirections();
    // Repaints on every drag, even with no target, since parameter writes only repaint through
    // their callbacks.
    repaint();
}

void KST_SampleEditorOverlay::mouseUp (const juce::MouseEvent&)
{
    for (auto* p : parametersOf (dragTarget))
        p->endChangeGesture();
    // Cleared so that a later drag without a press on a marker writes nothing.
    dragTarget = none;
    repaint();
}

void KST_SampleEditorOverlay::mouseEnter (const juce::MouseEvent&)
{
    // helpId starts at -1 and is set from outside; it is passed as is.
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_SampleEditorOverlay::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}
