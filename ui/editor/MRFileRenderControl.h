#pragma once

#include "core/framework/KST_Message.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_ImageButton;

// The record button of the recorder strip: a cassette that is grey when idle, orange and
// pulsing while armed, red while recording, and a green file icon once a recording is ready.
class MRAnimatedRecordButton : public juce::Button,
                               public juce::Timer
{
public:
    static constexpr int pulseIntervalMs = 25;

    MRAnimatedRecordButton (KST_EditorInterface* editor, juce::Colour recordColour,
                            std::unique_ptr<juce::Drawable> icon, const juce::String& name);

    // 0 idle, 1 armed, 2 recording, 3 recording finished.
    void setRecordState (int state);
    int getRecordState() const noexcept { return recordState; }
    float getPulseDim() const noexcept { return pulseDim; }
    bool isHovered() const noexcept { return hovered; }

    void timerCallback() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // The help id shown for each state.
    static int helpIdForState (int state);

private:
    KST_EditorInterface* editor;
    int recordState = 0;
    float pulseDirection = 1.0f, pulsePhase = 0.0f, pulseDim = 0.0f;
    bool hovered = false;
    // The cassette in the record colour, armed and idle (which never lights up), and the file.
    KST_ButtonStyle::StateIcons red, orange, green;
    std::unique_ptr<juce::Drawable> grey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRAnimatedRecordButton)
};

// An invisible area over the recorder strip that offers the finished recording to other
// programs as a file drag. Only an existing file inside the "Recordings" folder is offered,
// and each mouse gesture starts at most one drag, always as a copy.
class MRDraggableWaveFile : public juce::Component,
                            public juce::DragAndDropContainer,
                            public KST_Component
{
public:
    explicit MRDraggableWaveFile (KST_EditorInterface* editor);

    // Takes the path when it names an existing file inside "Recordings"; otherwise the
    // previous path stays.
    void setFile (const juce::String& path);
    const juce::String& getFilePath() const noexcept { return filePath; }
    bool isHovered() const noexcept { return hovered; }

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override {}

private:
    bool isOfferable (const juce::File& file) const;

    KST_EditorInterface* editor;
    juce::String filePath;
    bool dragging = false;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRDraggableWaveFile)
};

// The recorder strip of the top bar: arms the recorder of the synth's output, shows what it
// is doing ("Sample", "Waiting...", "Recording", "Drag File") from the recorder's posted
// messages, offers the finished recording as a file drag and discards it with the cancel
// button.
class MRFileRenderControl : public juce::Component,
                            public KST_Component,
                            public KST_MessageListener,
                            public juce::Button::Listener
{
public:
    enum RecorderState
    {
        idle = 0,
        waiting = 1,
        recordingNote = 2,
        finished = 3
    };

    explicit MRFileRenderControl (KST_EditorInterface* editor);
    ~MRFileRenderControl() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void messageReceived (KST_Message* message) override;

    // The record button's state, which follows the recorder's messages.
    int getRecorderState() const noexcept;
    juce::String getStatusText() const;
    MRAnimatedRecordButton& getRecordButton() const noexcept { return *recordButton; }
    juce::Button& getCancelButton() const noexcept;
    MRDraggableWaveFile& getDraggableFile() const noexcept { return *draggableFile; }

private:
    KST_EditorInterface* editor;
    std::unique_ptr<MRAnimatedRecordButton> recordButton;
    std::unique_ptr<KST_ImageButton> cancelButton;
    std::unique_ptr<MRDraggableWaveFile> draggableFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRFileRenderControl)
};
