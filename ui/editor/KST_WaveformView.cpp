/*
 * Draws the loaded sample's waveform in a window that can be zoomed and panned, with a moving play
 * head, or a drop prompt or a missing-sample notice when there is nothing to draw. setSample
 * builds the thumbnail once per audio buffer and restores the view range the sample manager saved;
 * every change of that range by drag or wheel goes out as a waveformRangeChanged message and is
 * saved back. A timer polls the engine's play position and repaints only when it moves. For a
 * missing sample two buttons let the user pick the file again, which relocates the library record
 * or imports the file, or forget it, which removes the record and unloads the sample.
 */
#include "ui/editor/KST_WaveformView.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_SampleFiles.h"

#include <cmath>
#include <limits>

namespace
{
    // Prefers the engine's format manager, so the thumbnail reads the formats the engine reads; it
    // falls back to the view's own when there is no editor, engine or manager.
    juce::AudioFormatManager& formatsFor (KST_EditorInterface* editor, juce::AudioFormatManager& fallback)
    {
        auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
        auto* formats = engine != nullptr ? engine->getAudioFormatManager() : nullptr;
        return formats != nullptr ? *formats : fallback;
    }

    KST_SampleManager* libraryOf (KST_EditorInterface* editor)
    {
        return editor != nullptr ? editor->getSampleManager() : nullptr;
    }

    // Whether the library holds a row of the record. An empty uuid names none: a sample that a
    // preset names but the library never held.
    bool isLibraryRecord (const KST_SampleManager& library, const SampleRecord& record)
    {
        // A record counts only if the lookup hands back a row with the same non-empty uuid.
        return record.uuid.isNotEmpty() && library.getSampleRecordByUuid (record.uuid).uuid == record.uuid;
    }

    // Examples: clampTo(-1, 5) is 0 and clampTo(7, 5) is 5.
    float clampTo (float v, float upper)
    {
        return v < 0.0f ? 0.0f : juce::jmin (upper, v);
    }
}

// The first argument is source samples per thumbnail sample; 1 keeps every frame, so a deep zoom
// still shows detail.
KST_AudioThumbnail::KST_AudioThumbnail (juce::AudioFormatManager& formats, juce::AudioThumbnailCache& thumbnailCache)
    : juce::AudioThumbnail (1, formats, thumbnailCache)
{
}

//==============================================================================
KST_WaveformView::KST_WaveformView (KST_EditorInterface* editorToUse, juce::Colour colour)
    : editor (editorToUse), thumbnail (formatsFor (editorToUse, ownFormats), thumbnailCache), waveformColour (colour)
{
    // Both buttons take one style and this view as listener; they are added hidden and only
    // showButtons makes them visible.
    for (auto* button : { &relocateButton, &forgetButton })
    {
        button->setColour (KST_Button::fillOnColourId, juce::Colour (0xfffcc400));
        button->setColour (KST_Button::outlineOnColourId, juce::Colour (0xfffcc400));
        button->setColour (KST_Button::textOnColourId, juce::Colour (0xff000000));
        button->roundedCorners = true;
        button->fontSize = 14;
        button->addListener (this);
        addChildComponent (*button);
    }

    // The play-head poll runs from construction; startAnimation restarts it at another interval
    // after stopAnimation.
    startTimer (firstTimerMs);
}

KST_WaveformView::~KST_WaveformView()
{
    stopTimer();
    relocateButton.removeListener (this);
    forgetButton.removeListener (this);
}

//==============================================================================
void KST_WaveformView::setSample (const KST_SampleSnapshot& sample)
{
    // A new sample ends any missing-sample state before anything else.
    showButtons (false);
    sampleMissing = false;
    duration = (float) sample.getDuration();

    // The range saved by the last broadcast is reused, so the user's zoom survives a new sample or
    // view; without a valid one the whole sample is shown.
    const auto saved = libraryOf (editor) != nullptr ? libraryOf (editor)->getSavedViewRange()
                                                     : KST_SampleManager::ViewRange();
    if (saved.valid)
    {
        visibleFraction = saved.visibleFraction;
        viewStart = saved.start;
        viewEnd = saved.end;
    }
    else
    {
        visibleFraction = 1.0f;
        viewStart = 0.0f;
        viewEnd = duration;
    }
    // Broadcast even when unchanged, so listeners and the saved range match the new sample at
    // once.
    broadcastViewRange();

    // The summary is made once per sample: a refresh for the same sample keeps it.
    if (sample.audio != shownAudio || thumbnail.getNumChannels() == 0)
    {
        shownAudio = sample.audio;
        thumbnail.clear();
        if (shownAudio != nullptr && sample.length > 0 && shownAudio->getNumChannels() > 0)
        {
            // Only the first sample.length frames go in, never more than the buffer holds.
            const int frames = juce::jmin (sample.length, shownAudio->getNumSamples());
            // reset fixes the channel count, rate and total length before addBlock feeds the whole
            // buffer from frame 0 in one call.
            thumbnail.reset (shownAudio->getNumChannels(), sample.sampleRate, frames);
            thumbnail.addBlock (0, *shownAudio, 0, frames);
        }
    }

    repaint();
}

void KST_WaveformView::showMissingSample (const SampleRecord& record)
{
    // Empties the thumbnail so paint takes its empty branch and shows the missing notice;
    // missingRecord keeps what the two buttons act on.
    clearThumbnail();
    sampleMissing = true;
    missingRecord = record;
    showButtons (true);
    repaint();
}

void KST_WaveformView::hideMissingSample()
{
    sampleMissing = false;
    showButtons (false);
    repaint();
}

void KST_WaveformView::clearThumbnail()
{
    thumbnail.clear();
    // Dropping the buffer pointer as well makes the next setSample rebuild the summary even for
    // the same buffer.
    shownAudio.reset();
    repaint();
}

void KST_WaveformView::showButtons (bool shouldShow)
{
    relocateButton.setVisible (shouldShow);
    forgetButton.setVisible (shouldShow);
}

void KST_WaveformView::broadcastViewRange()
{
    // The payload carries start, end and visible fraction, in that order.
    KST_Message message (KST_MessageTypes::waveformRangeChanged);
    message.payload[0] = (double) viewStart;
    message.payload[1] = (double) viewEnd;
    message.payload[2] = (double) visibleFraction;
    sendMessage (new KST_Message (message), synchronous);

    // Every range change is saved as well, and setSample reads it back.
    if (auto* library = libraryOf (editor))
        library->saveViewRange (visibleFraction, viewStart, viewEnd);
}

//==============================================================================
void KST_WaveformView::startAnimation()
{
    startTimer (resumedTimerMs);
}

void KST_WaveformView::stopAnimation()
{
    stopTimer();
}

void KST_WaveformView::timerCallback()
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    // Without an engine the position reads 0.
    const float position = engine != nullptr ? engine->getSamplePlayPosition() : 0.0f;
    // The play head moves only while a note sounds: a still view is not redrawn.
    if (position != playPosition || mouseIsDown)
    {
        // mouseIsDown forces a repaint on each tick even with a still head, keeping the red marker
        // drawn.
        playPosition = position;
        repaint();
    }
}

void KST_WaveformView::resized()
{
    const int w = getWidth(), h = getHeight();
    // Two 80-pixel buttons 10 pixels apart, centred on the view and ending 15 pixels above its
    // bottom.
    relocateButton.setBounds (w / 2 - 85, h - 35, 80, 20);
    forgetButton.setBounds (w / 2 + 5, h - 35, 80, 20);
}

//==============================================================================
juce::StringArray KST_WaveformView::linesWithin (const juce::String& text, const juce::Font& font, int width)
{
    // Text that fits is returned as a single line unchanged.
    if (font.getStringWidthFloat (text) <= (float) width)
        return juce::StringArray (text);

    // Split at the space that leaves the longer of the two lines shortest.
    int split = -1;
    float longest = std::numeric_limits<float>::max();
    // Tries each space and keeps the one whose wider half is narrowest; on a tie the first such
    // space wins, since the test is strict.
    for (int i = text.indexOfChar (' '); i >= 0; i = text.indexOfChar (i + 1, ' '))
    {
        const float w = juce::jmax (font.getStringWidthFloat (text.substring (0, i)),
                                    font.getStringWidthFloat (text.substring (i + 1)));
        if (w < longest)
        {
            longest = w;
            split = i;
        }
    }
    // With no space the text stays one line, even when it is too wide for the box.
    if (split < 0)
        return juce::StringArray (text);
    return juce::StringArray (text.substring (0, split), text.substring (split + 1));
}

void KST_WaveformView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    // An empty thumbnail means there is no audio to draw: either no sample or a missing one.
    if (thumbnail.getNumChannels() == 0)
    {
        g.setColour (juce::Colour (0x1afffaf8));
        g.fillRect (getLocalBounds());
        g.setColour (juce::Colour (0xff838383));
        g.setFont (KST_ButtonStyle::titleFont());

        if (sampleMissing)
        {
            g.drawFittedText ("Your sample is missing!", 0, h / 2 - 30, w, 25, juce::Justification::centred, 1, 0.0f);
        }
        else
        {
            // Our text face is wider than the box was drawn for: the second sentence goes on two
            // lines of about equal width, clear of the box's sides, and the title moves up to
            // keep the three lines centred.
            const auto font = KST_ButtonStyle::defaultFont();
            const auto lines = linesWithin ("Our algorithm will detect the pitch and place it on the root note below",
                                            font, w - 2 * textMargin);
            const int lineHeight = 17;
            // With one line the block is 10 pixels lower; at h = 200 the title's top is 70 for two
            // lines and 80 for one.
            const int top = h / 2 - 30 + (lines.size() == 1 ? 10 : 0);
            g.drawFittedText ("Drop your sample here!", textMargin, top, w - 2 * textMargin, 25,
                              juce::Justification::centred, 1, 1.0f);
            g.setFont (font);
            for (int i = 0; i < lines.size(); ++i)
                g.drawFittedText (lines[i], textMargin, top + 26 + i * lineHeight, w - 2 * textMargin, lineHeight,
                                  juce::Justification::centred, 1, 1.0f);
        }
        return;
    }

    // One channel puts the zero line at mid-height; two put it at 65 % of the height.
    const float centre = thumbnail.getNumChannels() == 1 ? (float) (h / 2) : (float) h * 0.65f;
    g.setColour (juce::Colour (0xfffcc400));
    g.drawLine (0.0f, centre, (float) w, centre, 0.5f);

    g.setColour (waveformColour);
    // Nothing is drawn for an empty or inverted range.
    if (viewEnd > viewStart)
        thumbnail.drawChannel (g, getLocalBounds(), (double) viewStart, (double) viewEnd, 0, 1.0f);

    if (visibleFraction > 0.0f && duration > 0.0f)
    {
        // The head treats playPosition as a fraction of the whole sample. Example: w = 400,
        // fraction 0.5 and view start 1 s of a 4 s sample give scale 800 and offset 200, so
        // position 0.5 (2 s) lands at x = 200, mid-view.
        const float scale = (float) w / visibleFraction;
        const float x = scale * playPosition - std::trunc (viewStart / duration * scale);
        g.drawLine (x, 0.0f, x, (float) h, 2.0f);
    }

    if (mouseIsDown)
    {
        // The red line marks where the mouse went down, the anchor of the zoom.
        g.setColour (juce::Colour (0xffff4545));
        g.drawLine ((float) mouseDownX, 0.0f, (float) mouseDownX, (float) h, 1.0f);
    }
}

//==============================================================================
void KST_WaveformView::mouseDown (const juce::MouseEvent& e)
{
    // While mouseBlocked is set each mouse handler returns at once, leaving the state untouched.
    if (mouseBlocked)
        return;
    mouseIsDown = true;
    mouseDownX = e.getPosition().x;
    repaint();
}

void KST_WaveformView::mouseUp (const juce::MouseEvent&)
{
    if (mouseBlocked)
        return;
    mouseIsDown = false;
    // Resets the drag baselines so the next drag's steps start from zero.
    lastDragDy = lastDragDx = 0.0f;
    repaint();
}

void KST_WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (mouseBlocked)
        return;
    // A press that has not moved only repaints.
    if (! e.mouseWasDraggedSinceMouseDown())
    {
        repaint();
        return;
    }

    const int dy = e.getDistanceFromDragStartY();
    const int dx = e.getDistanceFromDragStartX();
    // dy and dx run from the drag's start; subtracting the last values turns them into steps for
    // this event.
    const float step = (float) dy - lastDragDy;
    const float stepX = (float) dx - lastDragDx;
    // Both speeds grow with the square root of the visible fraction and with the duration, so they
    // slow as the view narrows. Example: 4 s, full view, a 10-pixel step down gives zoom = 0.005 ×
    // 10 × 1 × 4 = 0.2 s.
    const double s = std::sqrt ((double) visibleFraction);
    const float d = duration;

    // Dragging down zooms in, around the x where the mouse went down.
    const auto zoom = (float) (0.005 * step * s * d);
    const auto pan = (float) (0.001 * stepX * s * d);
    // Splits the zoom between the ends: with anchor 0.25 and zoom 0.2 s the start moves in 0.05 s
    // and the end 0.15 s.
    const float anchor = getWidth() > 0 ? (float) mouseDownX / (float) getWidth() : 0.0f;

    float newStart = clampTo (viewStart + anchor * zoom, d);
    float newEnd = clampTo (viewEnd - (1.0f - anchor) * zoom, d);

    // Panning only while the view touches neither edge and the drag is mostly sideways.
    if (newStart > 0.0f && d > newEnd && std::abs (stepX) > std::abs (step))
    {
        newStart = clampTo (newStart + pan, d);
        newEnd = clampTo (newEnd + pan, d);
    }

    // Never less than 1 % of the sample.
    const float fraction = d > 0.0f ? (newEnd - newStart) / d : 0.0f;
    // A change leaving 1 % or less is dropped whole, pan included; the baselines still advance so
    // the same step is not applied twice.
    if (fraction > 0.01f)
    {
        viewStart = newStart;
        viewEnd = newEnd;
        visibleFraction = fraction;
    }

    lastDragDy = (float) dy;
    lastDragDx = (float) dx;
    broadcastViewRange();
    repaint();
}

void KST_WaveformView::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only horizontal wheel motion pans; a wheel event with no horizontal part only repaints.
    if (wheel.deltaX == 0.0f)
    {
        repaint();
        return;
    }

    float m = 1.0f;
    // Inertial events reuse the decaying momentum and a direct event resets it to 1; each event
    // then multiplies it by 0.98, so after ten inertial events it is about 0.82.
    if (wheel.isInertial)
        m = wheelMomentum;
    else
        wheelMomentum = 1.0f;

    // The shift in seconds, against the wheel's direction: deltaX 0.1 over a full 4 s view moves
    // the window by -0.2 s.
    const auto delta = (float) (std::sqrt ((double) visibleFraction) * (-wheel.deltaX * 0.5) * duration) * m;
    const float width = viewEnd - viewStart;
    const float newStart = viewStart + delta;
    const float newEnd = viewEnd + delta;

    // Moves only if both ends stay within the sample.
    if (newStart >= 0.0f && duration >= newEnd)
    {
        viewStart = newStart;
        viewEnd = newEnd;
    }
    // Stops at either edge with the width kept.
    if (newStart < 0.0f && viewStart > 0.0f)
    {
        // Past the start the window is pinned to 0 with its width kept, but only if it was not
        // already there.
        viewEnd = width;
        viewStart = 0.0f;
    }
    if (newEnd > duration && duration > viewEnd)
    {
        // The same at the end, pinned to the duration, only if the end was not already there.
        viewEnd = duration;
        viewStart = duration - width;
    }

    wheelMomentum = (float) (m * 0.98);
    broadcastViewRange();
    repaint();
}

//==============================================================================
void KST_WaveformView::buttonClicked (juce::Button* button)
{
    if (button == &forgetButton)
    {
        forgetMissingSample();
    }
    else if (button == &relocateButton)
    {
        auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
        auto* library = libraryOf (editor);
        if (platform != nullptr)
        {
            KST_Platform::FileChoice choice;
            choice.title = "Choose a directory...";
            // The chooser opens at the file the library expects for the record when it gives one,
            // otherwise in the home folder.
            const auto expected = library != nullptr ? library->getSampleFile (missingRecord) : juce::File();
            choice.initialLocation = expected != juce::File()
                                         ? expected
                                         : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            choice.patterns = KST_SampleFiles::chooserPatterns (editor);
            choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

            // The chooser may answer after the view is gone; the SafePointer then stops the call,
            // and only the first chosen file is used.
            juce::Component::SafePointer<KST_WaveformView> safe (this);
            platform->chooseFiles (choice,
                                   [safe] (const juce::Array<juce::File>& chosen)
                                   {
                if (safe != nullptr && ! chosen.isEmpty())
                    safe->relocateTo (chosen.getFirst());
            });
        }
    }

    repaint();
}

void KST_WaveformView::forgetMissingSample()
{
    auto* library = libraryOf (editor);
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;

    // Only a record of the library is removed; a sample that a preset names but the library
    // never held (an empty or unknown uuid) has no row to remove, and removing by an empty
    // uuid would take every other row without one.
    if (library != nullptr && isLibraryRecord (*library, missingRecord)
        && ! library->removeSample (missingRecord, true))
    {
        // The record stays, and so do the ways out of the missing state.
        if (auto* platform = editor->getPlatform())
            platform->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Oops!",
                                      "The sample could not be removed from the library.");
        return;
    }

    // The sample is unloaded only after a successful removal, or when the library had no row to
    // remove.
    if (engine != nullptr)
        engine->unloadSample (true);

    // Leaving the missing state hides both buttons; paint shows the drop prompt again.
    sampleMissing = false;
    showButtons (false);
    repaint();
}

void KST_WaveformView::relocateTo (const juce::File& chosen)
{
    auto* library = libraryOf (editor);
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    // Without a library or an engine the chosen file is dropped with no message.
    if (library == nullptr || engine == nullptr)
        return;

    if (isLibraryRecord (*library, missingRecord))
    {
        if (! library->relocateSample (missingRecord, chosen))
        {
            if (auto* platform = editor->getPlatform())
                platform->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Oops!",
                                          "The sample could not be copied into the library.");
            return;
        }
        // Rereads the library's row after relocation and loads the sample at that row's index.
        missingRecord = library->getSampleRecordByUuid (missingRecord.uuid);
        engine->loadSampleAtIndex (library->indexOfUuid (missingRecord.uuid));
    }
    else
    {
        // Nothing in the library to point at the file: it comes in as a new sample.
        KST_SampleFiles::importAndLoad (editor, juce::StringArray (chosen.getFullPathName()));
    }

    // Sent on both paths; a failed relocation has already returned without it.
    sendActionMessage ("load sample index");
    repaint();
}
