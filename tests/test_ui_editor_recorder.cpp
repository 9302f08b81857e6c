/*
 * Tests the top bar's recorder strip and its record button: how the strip's text, state, pulse,
 * cancel button and draggable file follow the messages it receives, and a full arm, record, drag
 * and cancel round with the processor's own audio file render object. Some tests hand messages
 * straight to messageReceived and check at once. Others click a button and run the message loop
 * until the control reports the wanted state, because the recorder's answer reaches the control on
 * the message thread. Drags and message boxes are read from the rig's platform, and the tests that
 * write files delete them before they end.
 */
#include "test_ui_editor_topbar_fixture.h"

#include "TestHelpers.h"
#include "test_ui_buttons_fixture.h"

#include "content/KST_AudioFileRender.h"
#include "content/KST_FileManager.h"
#include "ui/editor/MRFileRenderControl.h"

#include <gtest/gtest.h>

using topbar_test::TopBarRig;

namespace
{
    // Builds a message of the given type and fills the first payload slot only when a path is
    // given. It hands the message to the control synchronously, so the checks that follow see its
    // effect without running the message loop.
    void deliver (MRFileRenderControl& control, int type, const juce::String& path = {})
    {
        KST_Message message (type);
        if (path.isNotEmpty())
            message.payload[0] = path;
        control.messageReceived (&message);
    }

    // Finished recordings are offered only from this folder, so the tests compare offered paths
    // against it.
    juce::File recordings()
    {
        return KST_FileManager::getInstance()->getRecordingsFolder();
    }

    // A click, then the recorder's answer arriving on the message thread.
    bool clickAndWaitFor (MRFileRenderControl& control, juce::Button& button, int state)
    {
        // The result is whatever runMessageLoopUntil reports, and callers assert it. A false
        // result means the control never reached the state within the wait.
        button.triggerClick();
        return tolvane_test::runMessageLoopUntil ([&] { return control.getRecorderState() == state; });
    }
}

TEST (UiEditorRecorder, StatesFollowTheRecordersMessages)
{
    TopBarRig rig;
    auto& control = rig.bar().getRecorderControl();
    auto& record = control.getRecordButton();
    // Only the file's existence inside the recordings folder matters for the finished message to
    // offer it; its text is not audio.
    const auto finished = recordings().getChildFile ("C2-deep-bass (2026-01-01 10-00-00).wav");
    ASSERT_TRUE (finished.replaceWithText ("RIFF"));
    // Lies outside the recordings folder. The strip still shows "Drag File" for it but must not
    // offer its path.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("elsewhere.wav");
    ASSERT_TRUE (outside.replaceWithText ("RIFF"));

    // Before any message: idle, grey cassette at full opacity.
    EXPECT_EQ (control.getStatusText(), "Sample");
    EXPECT_EQ (control.getRecorderState(), 0);
    EXPECT_FALSE (control.getCancelButton().isVisible());
    EXPECT_FALSE (control.getDraggableFile().isVisible());

    // One message delivered to the control and everything the strip must show afterwards. The rows
    // run in order on one control, so each row starts from the state the previous row left.
    struct Row
    {
        int message;
        juce::String path;
        const char* text;
        int state;
        bool pulsing, cancelShown, dragShown;
        // The path the draggable file must hold. The last row shows that going back to idle hides
        // the file but leaves the last offered path in place.
        juce::String offered;
    };
    // Covers leaving the waiting state without recording, arming again, and a full recording that
    // ends in a finished file.
    const Row rows[] = {
        { 9, {}, "Waiting...", 1, true, false, false, {} },
        { 11, {}, "Recording", 2, false, false, false, {} },
        // A finished file outside "Recordings" is not offered.
        { 12, outside.getFullPathName(), "Drag File", 3, false, true, true, {} },
        { 10, {}, "Sample", 0, false, false, false, {} },
        { 9, {}, "Waiting...", 1, true, false, false, {} },
        { 10, {}, "Sample", 0, false, false, false, {} },
        { 9, {}, "Waiting...", 1, true, false, false, {} },
        { 11, {}, "Recording", 2, false, false, false, {} },
        { 12, finished.getFullPathName(), "Drag File", 3, false, true, true, finished.getFullPathName() },
        // Messages the control does not handle change nothing.
        { 13, {}, "Drag File", 3, false, true, true, finished.getFullPathName() },
        { 10, {}, "Sample", 0, false, false, false, finished.getFullPathName() },
    };

    for (const auto& row : rows)
    {
        deliver (control, row.message, row.path);
        EXPECT_EQ (control.getStatusText(), row.text) << row.message;
        EXPECT_EQ (control.getRecorderState(), row.state) << row.message;
        EXPECT_EQ (record.getRecordState(), row.state) << row.message;
        // Only the waiting rows run the button's pulse timer, at 25 ms. Every other state must
        // leave the dim at 0, so the button does not stay frozen part way through a pulse.
        EXPECT_EQ (record.isTimerRunning(), row.pulsing) << row.message;
        if (row.pulsing)
        {
            EXPECT_EQ (record.getTimerInterval(), 25);
        }
        else
        {
            EXPECT_FLOAT_EQ (record.getPulseDim(), 0.0f) << row.message;
        }
        EXPECT_EQ (control.getCancelButton().isVisible(), row.cancelShown) << row.message;
        // The cancel button is shown and enabled together, and only while a finished file is
        // offered.
        EXPECT_EQ (control.getCancelButton().isEnabled(), row.cancelShown) << row.message;
        EXPECT_EQ (control.getDraggableFile().isVisible(), row.dragShown) << row.message;
        EXPECT_EQ (control.getDraggableFile().getFilePath(), row.offered) << row.message;
        // Back at idle the record button must also have dropped its toggle, or the next click
        // would read as a disarm.
        if (row.state == 0)
        {
            EXPECT_FALSE (record.getToggleState());
        }
    }

    // Removes both files so that later tests start with an empty recordings folder.
    outside.deleteFile();
    finished.deleteFile();
}

TEST (UiEditorRecorder, ThePulseSwingsBetweenAboutFortyPercentAndFullOpacity)
{
    TopBarRig rig;
    auto& record = rig.bar().getRecorderControl().getRecordButton();
    // Putting the button in the waiting state starts the pulse; the ticks below then drive
    // timerCallback by hand instead of waiting on the timer.
    record.setRecordState (1);

    float lowest = 1.0f, highest = 0.0f;
    int ticksToLowest = 0;
    for (int tick = 1; tick <= 120; ++tick)
    {
        record.timerCallback();
        // The dim is subtracted from full opacity, so a dim of 0.61 gives the 0.39 expected below.
        const float opacity = 1.0f - record.getPulseDim();
        if (opacity < lowest)
        {
            lowest = opacity;
            ticksToLowest = tick;
        }
        // Clamped to 1, so this shows that full opacity is reached, and it ignores any dim that
        // goes negative.
        highest = juce::jmax (highest, juce::jmin (1.0f, opacity));
    }
    EXPECT_NEAR (lowest, 0.39f, 0.01f);
    EXPECT_FLOAT_EQ (highest, 1.0f);
    // The dimmest point comes at about tick 31; at the 25 ms interval checked above that is about
    // 775 ms into the pulse.
    EXPECT_NEAR (ticksToLowest, 31, 1);
}

TEST (UiEditorRecorder, ArmRecordDragAndCancelWithTheRealRecorder)
{
    TopBarRig rig;
    auto& control = rig.bar().getRecorderControl();
    auto* recorder = rig.rig.processor.getAudioFileRender();

    // Arming through the button: the recorder posts "armed".
    ASSERT_TRUE (clickAndWaitFor (control, control.getRecordButton(), 1));
    EXPECT_EQ (control.getStatusText(), "Waiting...");
    EXPECT_TRUE (recorder->isArmed());

    // One note, delivered the way the engine delivers it.
    KST_Message started (KST_MessageTypes::voiceStarted);
    started.payload[0] = 36;
    recorder->messageReceived (&started);
    // A 256-sample stereo block: a half-amplitude sine on the left channel, copied unchanged to
    // the right. It is written from the test thread straight into the recorder.
    juce::AudioBuffer<float> block (2, 256);
    for (int i = 0; i < 256; ++i)
        block.setSample (0, i, 0.5f * std::sin ((float) i * 0.1f));
    block.copyFrom (1, 0, block, 0, 0, 256);
    recorder->writeBlock (block.getArrayOfReadPointers(), 2, 256);
    KST_Message stopped (KST_MessageTypes::voiceStopped);
    recorder->messageReceived (&stopped);

    // A longer wait of 5000 ms, because the finished state arrives only after the recorder has
    // written and closed its file.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return control.getRecorderState() == 3; }, 5000));
    EXPECT_EQ (control.getStatusText(), "Drag File");
    const juce::File offered (control.getDraggableFile().getFilePath());
    EXPECT_TRUE (offered.existsAsFile());
    EXPECT_TRUE (offered.isAChildOf (recordings()));
    EXPECT_TRUE (offered.getFileName().startsWith ("C2-"));

    // One external drag per gesture, always the one file, copied.
    auto& drag = control.getDraggableFile();
    using ui_buttons_test::mouseEventIn;
    // Two drag events in one gesture must start only one external drag. The copying cursor shows
    // while the gesture lasts.
    drag.mouseDrag (mouseEventIn (drag));
    drag.mouseDrag (mouseEventIn (drag));
    EXPECT_EQ (drag.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::CopyingCursor));
    // Mouse up ends the gesture and restores the normal cursor, so the next drag event counts as a
    // new gesture and makes the second drag.
    drag.mouseUp (mouseEventIn (drag));
    EXPECT_EQ (drag.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    drag.mouseDrag (mouseEventIn (drag));
    drag.mouseUp (mouseEventIn (drag));
    ASSERT_EQ (rig.platform->drags.size(), 2u);
    EXPECT_EQ (rig.platform->drags[0], juce::StringArray (offered.getFullPathName()));

    // A file that has gone since it was offered is not dragged.
    const auto kept = offered.getSiblingFile ("kept.wav");
    ASSERT_TRUE (offered.copyFileTo (kept));
    ASSERT_TRUE (offered.deleteFile());
    drag.mouseDrag (mouseEventIn (drag));
    drag.mouseUp (mouseEventIn (drag));
    EXPECT_EQ (rig.platform->drags.size(), 2u);
    ASSERT_TRUE (kept.moveFileTo (offered));

    // Cancel deletes the recording and starts over.
    ASSERT_TRUE (clickAndWaitFor (control, control.getCancelButton(), 0));
    EXPECT_EQ (control.getStatusText(), "Sample");
    EXPECT_FALSE (offered.exists());
    EXPECT_FALSE (control.getDraggableFile().isVisible());
}

TEST (UiEditorRecorder, DisarmingWhileWaitingLeavesNoFile)
{
    TopBarRig rig;
    auto& control = rig.bar().getRecorderControl();
    auto* recorder = rig.rig.processor.getAudioFileRender();

    ASSERT_TRUE (clickAndWaitFor (control, control.getRecordButton(), 1));
    // Arming already creates the recording file, before any note has played.
    const auto file = recorder->getRecordingFile();
    EXPECT_TRUE (file.existsAsFile());

    // Clicking again while waiting disarms the recorder, and the file made on arming is removed.
    ASSERT_TRUE (clickAndWaitFor (control, control.getRecordButton(), 0));
    EXPECT_EQ (control.getStatusText(), "Sample");
    EXPECT_FALSE (control.getRecordButton().getToggleState());
    EXPECT_FALSE (file.exists());
}

TEST (UiEditorRecorder, CancelDeletesOnlyTheFilesTheRecorderMade)
{
    TopBarRig rig;
    auto& control = rig.bar().getRecorderControl();
    auto* recorder = rig.rig.processor.getAudioFileRender();

    // Armed and disarmed: the recorder's own file is gone, and a file that later takes its
    // name belongs to someone else.
    ASSERT_TRUE (clickAndWaitFor (control, control.getRecordButton(), 1));
    // Kept as a path only: after the disarm the recorder's own file no longer exists.
    const auto name = recorder->getRecordingFile();
    ASSERT_TRUE (clickAndWaitFor (control, control.getRecordButton(), 0));
    // A new file at the same path that the recorder did not make.
    ASSERT_TRUE (name.replaceWithText ("someone else's"));

    // Called twice, so that a repeated cancel with no recording also leaves the other file alone.
    recorder->cancelRecording();
    recorder->cancelRecording();
    EXPECT_TRUE (name.existsAsFile());
    name.deleteFile();
}

// The recorder cannot make its file (here a plain file stands where "Recordings" should be):
// the strip goes back to "Sample" and a box says that nothing will be recorded.
TEST (UiEditorRecorder, ARecordingThatCannotBeMadeIsReportedInABox)
{
    TopBarRig rig;
    auto& control = rig.bar().getRecorderControl();
    const auto folder = KST_FileManager::getInstance()->getMainFolder().getChildFile ("Recordings");
    // Any real folder is removed first so that the plain file can take its path.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    control.getRecordButton().triggerClick();
    // Waits for the box itself, then runs the loop a little longer so any further message or
    // second box has time to arrive before the checks.
    ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! rig.platform->boxes.empty(); }));
    tolvane_test::runMessageLoopFor (50);
    EXPECT_EQ (control.getRecorderState(), 0);
    EXPECT_EQ (control.getStatusText(), "Sample");
    EXPECT_FALSE (control.getRecordButton().getToggleState());
    EXPECT_FALSE (rig.rig.processor.getAudioFileRender()->isArmed());
    ASSERT_EQ (rig.platform->boxes.size(), 1u);
    EXPECT_EQ (rig.platform->boxes[0].title, "Oops!");
    EXPECT_EQ (rig.platform->boxes[0].message, "We were not able to record the sample.");

    // deleteFile, not deleteRecursively, because the path now holds a plain file.
    folder.deleteFile();
}
