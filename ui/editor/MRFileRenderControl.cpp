/*
 * Drives the recorder strip from the recorder's posted messages. `MRFileRenderControl` turns each
 * message into a record state on `MRAnimatedRecordButton`, which picks and pulses its icon from
 * that state. When a take finishes, the control reveals the cancel button and
 * `MRDraggableWaveFile`. Clicks only ask the recorder to act; the shown state changes only when
 * the recorder's answering message arrives.
 */
#include "ui/editor/MRFileRenderControl.h"

#include "content/KST_AudioFileRender.h"
#include "content/KST_FileManager.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_EditorIcons.h"

namespace
{
    constexpr juce::uint32 stripColour = 0xff202123;
    constexpr juce::uint32 chipColour = 0xff2e3134;
    constexpr juce::uint32 statusColour = 0xff838383;
    constexpr juce::uint32 armedColour = 0xffff8a00;
    constexpr juce::uint32 idleColour = 0xff838383;
    constexpr juce::uint32 finishedColour = 0xff05ba6e;
    // Passed to `tintStates` for the hover and pressed icon variants.
    constexpr float hoverAmount = 0.08f;
    constexpr float downAmount = 0.16f;

    // A pressed button wins over a highlighted one, and a highlighted one over the normal icon.
    const juce::Drawable* pick (const KST_ButtonStyle::StateIcons& icons, bool isDown, bool isHighlighted)
    {
        return isDown ? icons.down.get() : (isHighlighted ? icons.hover.get() : icons.normal.get());
    }
}

//==============================================================================
MRAnimatedRecordButton::MRAnimatedRecordButton (KST_EditorInterface* editorInterface, juce::Colour recordColour,
                                                std::unique_ptr<juce::Drawable> cassette, const juce::String& name)
    : juce::Button (name), editor (editorInterface)
{
    const auto file = KST_ButtonStyle::createIcon (KST_EditorIcons::waveFile);
    red = KST_ButtonStyle::tintStates (cassette.get(), recordColour, hoverAmount, downAmount);
    orange = KST_ButtonStyle::tintStates (cassette.get(), juce::Colour (armedColour), hoverAmount, downAmount);
    if (cassette != nullptr)
        grey = KST_ButtonStyle::tintedCopy (*cassette, juce::Colours::white, juce::Colour (idleColour));
    green = KST_ButtonStyle::tintStates (file.get(), juce::Colour (finishedColour), hoverAmount, downAmount);

    // Each click flips the toggle state, and `paintButton` reads that state to choose between lit
    // and unlit icons.
    setClickingTogglesState (true);
    setToggleState (false, juce::dontSendNotification);
}

int MRAnimatedRecordButton::helpIdForState (int state)
{
    // Help ids run from 74 to 77; an out-of-range state is clamped, so 5 gives 77 and -1 gives 74.
    return 74 + juce::jlimit (0, 3, state);
}

void MRAnimatedRecordButton::setRecordState (int state)
{
    recordState = state;
    // Only the armed state pulses, and it restarts from full opacity each time. Every other state
    // stops the timer and clears the dim so the icon is drawn fully opaque. Only idle also clears
    // the toggle; recording and finished keep it.
    if (state == 1)
    {
        startTimer (pulseIntervalMs);
        pulsePhase = 0.0f;
        pulseDirection = 1.0f;
    }
    else
    {
        stopTimer();
        pulseDim = 0.0f;
        if (state == 0)
            setToggleState (false, juce::dontSendNotification);
    }
    repaint();
}

void MRAnimatedRecordButton::timerCallback()
{
    // The dim is taken from the phase before it moves, so it lags by one tick. The phase climbs by
    // 0.035 per 25 ms tick and passes 1 after 29 ticks (1.015), then falls back. So the dim swings
    // between 0 and about 0.61, roughly 0.7 s each way.
    pulseDim = (float) ((double) pulsePhase * 0.6);
    pulsePhase = (float) ((double) pulsePhase + (double) pulseDirection * 0.035);
    if (pulsePhase <= 0.0f)
        pulseDirection = 1.0f;
    else if (pulsePhase > 1.0f)
        pulseDirection = -1.0f;
    repaint();
}

void MRAnimatedRecordButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float opacity = juce::jlimit (0.0f, 1.0f, 1.0f - pulseDim);
    const juce::Drawable* icon = nullptr;
    // Default box for the cassette. In the control it spans x 4 to 17 once the button sits at x 4.
    juce::Rectangle<float> area (0.0f, 11.0f, 13.0f, 8.0f);

    if (recordState == 3)
    {
        icon = pick (green, down, highlighted);
        // The finished file icon gets a larger box, spanning x 14 to 30 in the control, which is
        // why the status text moves to x 36.
        area = { 10.0f, 8.0f, 16.0f, 14.0f };
    }
    else if (recordState == 1)
    {
        icon = getToggleState() ? pick (orange, down, highlighted) : orange.normal.get();
    }
    else
    {
        // In idle and recording, the lit red icon follows this button's own `hovered` flag;
        // untoggled it falls back to grey.
        icon = getToggleState() ? pick (red, down, hovered) : grey.get();
    }

    if (icon != nullptr)
        icon->drawWithin (g, area, juce::RectanglePlacement::centred, opacity);
}

void MRAnimatedRecordButton::mouseEnter (const juce::MouseEvent&)
{
    // The help tip is chosen from the state at the moment the mouse enters.
    if (editor != nullptr)
        editor->showHelpTip (helpIdForState (recordState), true);
    hovered = true;
    repaint();
}

void MRAnimatedRecordButton::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
    hovered = false;
    repaint();
}

//==============================================================================
MRDraggableWaveFile::MRDraggableWaveFile (KST_EditorInterface* editorInterface) : editor (editorInterface) {}

bool MRDraggableWaveFile::isOfferable (const juce::File& file) const
{
    auto* folders = KST_FileManager::getInstance();
    // Needs the file manager, an existing file, and a location under the recordings folder.
    return folders != nullptr && file.existsAsFile() && file.isAChildOf (folders->getRecordingsFolder());
}

void MRDraggableWaveFile::setFile (const juce::String& path)
{
    // The absolute-path check comes before the path is turned into a `juce::File`.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && isOfferable (juce::File (path)))
        filePath = path;
}

void MRDraggableWaveFile::mouseDrag (const juce::MouseEvent&)
{
    if (dragging)
        return;

    // Set before any check, so even a refused drag ends further attempts until `mouseUp` clears
    // the flag.
    dragging = true;
    setMouseCursor (juce::MouseCursor::CopyingCursor);

    // Checked again: the file may have been moved or deleted since it was offered.
    if (filePath.isEmpty() || ! isOfferable (juce::File (filePath)))
        return;

    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->dragFilesOut (juce::StringArray (filePath), this);
}

void MRDraggableWaveFile::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MRDraggableWaveFile::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void MRDraggableWaveFile::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

//==============================================================================
MRFileRenderControl::MRFileRenderControl (KST_EditorInterface* editorInterface) : editor (editorInterface)
{
    recordButton = std::make_unique<MRAnimatedRecordButton> (editor, juce::Colour (0xffff4545),
                                                             KST_ButtonStyle::createIcon (KST_EditorIcons::cassette),
                                                             "Arm");
    // These bounds hold only until `resized` sets the real ones.
    recordButton->setBounds (0, 0, 165, 30);
    recordButton->setEnabled (true);
    recordButton->addListener (this);
    recordButton->setTooltip ("Record Sample");
    addAndMakeVisible (*recordButton);

    draggableFile = std::make_unique<MRDraggableWaveFile> (editor);
    draggableFile->setBounds (10, 5, 165, 30);
    // Added after the record button, so once shown it lies in front of it and takes the mouse over
    // the area it covers.
    addChildComponent (*draggableFile);

    cancelButton = std::make_unique<KST_ImageButton> (KST_ButtonStyle::createIcon (KST_EditorIcons::circledCross),
                                                      "Logo Button", juce::Colour (0xff838383), true);
    cancelButton->setBounds (145, 10, 8, 8);
    cancelButton->setEnabled (false);
    cancelButton->addListener (this);
    // Added last, so it stays in front of both the record button and the drag area.
    addChildComponent (*cancelButton);

    if (auto* recorder = editor != nullptr ? editor->getAudioFileRender() : nullptr)
        recorder->addListener (this, true);
}

MRFileRenderControl::~MRFileRenderControl()
{
    // Unregisters so the recorder does not post to a destroyed strip.
    if (auto* recorder = editor != nullptr ? editor->getAudioFileRender() : nullptr)
        recorder->removeListener (this);
}

juce::Button& MRFileRenderControl::getCancelButton() const noexcept
{
    return *cancelButton;
}

int MRFileRenderControl::getRecorderState() const noexcept
{
    return recordButton->getRecordState();
}

juce::String MRFileRenderControl::getStatusText() const
{
    const char* const texts[] = { "Sample", "Waiting...", "Recording", "Drag File" };
    // The state is clamped into the table; for example, state 3 gives "Drag File".
    return texts[juce::jlimit (0, 3, getRecorderState())];
}

void MRFileRenderControl::resized()
{
    recordButton->setBounds (4, 0, getWidth(), 30);
    draggableFile->setBounds (10, 5, getWidth(), 30);
    // Keeps the 12 px cancel button 4 px from the right edge whatever the width.
    cancelButton->setBounds (getWidth() - 16, 9, 12, 12);
}

void MRFileRenderControl::paint (juce::Graphics& g)
{
    // The strip brightens while the mouse is over either the record button or the drag area.
    const bool hot = recordButton->isHovered() || draggableFile->isHovered();

    g.setColour (juce::Colour (stripColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    int textX = 20;
    // Once finished, an inset chip is drawn behind the file icon and the text.
    if (getRecorderState() == finished)
    {
        const juce::Colour chip (chipColour);
        g.setColour (hot ? chip.brighter (0.1f) : chip);
        g.fillRoundedRectangle (10.0f, 5.0f, (float) (getWidth() - 10), (float) (getHeight() - 10), 2.0f);
        textX = 36;
    }

    const juce::Colour text (statusColour);
    g.setColour (hot ? text.brighter (0.5f) : text);
    g.setFont (KST_ButtonStyle::defaultFont());
    g.drawFittedText (getStatusText(), textX, 0, 106, 30, juce::Justification::centredLeft, 1);
}

void MRFileRenderControl::buttonClicked (juce::Button* button)
{
    auto* recorder = editor != nullptr ? editor->getAudioFileRender() : nullptr;
    if (recorder == nullptr)
        return;

    // The record button has already flipped its toggle; the recorder's reply message decides what
    // the strip then shows.
    if (button == recordButton.get())
        recorder->toggleArmed();
    else if (button == cancelButton.get())
        recorder->cancelRecording();
}

void MRFileRenderControl::messageReceived (KST_Message* message)
{
    if (message == nullptr)
        return;

    switch (message->type)
    {
        case KST_MessageTypes::recorderArmed:
            recordButton->setEnabled (true);
            recordButton->setRecordState (waiting);
            break;

        case KST_MessageTypes::recorderDisarmed:
        // Both outcomes return the strip to idle and hide the cancel button and the drag area.
        case KST_MessageTypes::recordingFailed:
            recordButton->setEnabled (true);
            recordButton->setRecordState (idle);
            cancelButton->setVisible (false);
            cancelButton->setEnabled (false);
            draggableFile->setVisible (false);
            // The recorder has given up the take (a full disk, a name the file system refuses);
            // the strip alone would only show it idle again.
            if (message->type == KST_MessageTypes::recordingFailed)
                if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
                    platform->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Oops!",
                                              "We were not able to record the sample.");
            break;

        case KST_MessageTypes::recordingStarted: recordButton->setRecordState (recordingNote); break;

        case KST_MessageTypes::recordingFinished:
            recordButton->setRecordState (finished);
            cancelButton->setVisible (true);
            cancelButton->setEnabled (true);
            // The recorder's finished message carries the file path in `payload[0]`. If that path
            // is refused, any earlier path stays, and the drag area is shown anyway.
            draggableFile->setFile (message->payload[0].toString());
            draggableFile->setVisible (true);
            break;

        // Messages of other types return here without a repaint.
        default: return;
    }

    repaint();
}
