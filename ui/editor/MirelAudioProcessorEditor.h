#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

class MirelAudioProcessor;

// The plug-in's editor: a fixed 960 x 700 design scaled by the zoom setting.
class MirelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    static constexpr int designWidth = 960;
    static constexpr int designHeight = 700;
    static constexpr int openGLDelayMs = 1800;

    explicit MirelAudioProcessorEditor (MirelAudioProcessor& processor);
    ~MirelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The zoom setting as a factor, kept within the editor's 50 % to 200 %.
    static float zoomFromSetting (const juce::String& text);

    bool isOpenGLAttached() const noexcept { return openGLContext.isAttached(); }

private:
    void timerCallback() override;

    MirelAudioProcessor& mirelProcessor;
    juce::Component mainWindow;
    juce::OpenGLContext openGLContext;
    bool openGLDisabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirelAudioProcessorEditor)
};
