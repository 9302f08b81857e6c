#pragma once

#include "core/framework/KST_Message.h"
#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/MRMainWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

class KST_DisplayTimer;
class MirelAudioProcessor;

// The plug-in's editor: owns the main window, a fixed 960 x 700 design scaled as a whole by
// the zoom setting, shares the one look-and-feel of the process with every other open editor,
// attaches hardware-accelerated drawing shortly after opening, has the pointer looked up in the
// editor it is in where a host shows several, leaves the keyboard with what a click gave it to
// whatever the window manager does with the focus meanwhile, and is the editor interface through
// which panels and controls reach the processor.
class MirelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  public KST_EditorInterface,
                                  public KST_MessageListener,
                                  public juce::Timer
{
public:
    static constexpr int designWidth = 960;
    static constexpr int designHeight = 700;
    static constexpr int openGLDelayMs = 1800;
    static constexpr juce::uint32 backgroundColour = 0xff202123;

    explicit MirelAudioProcessorEditor (MirelAudioProcessor& processor);
    ~MirelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Told at once, as the framework handles the window's loss of the keyboard: the editor's
    // keyboard keeper keeps an open menu.
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    // One shot: attaches the OpenGL context unless the settings disable it or the display cannot
    // draw with OpenGL.
    void timerCallback() override;
    void messageReceived (KST_Message*) override {}

    // The zoom setting as a factor, kept within the editor's 50 % to 200 %; text that is not
    // a positive number gives 100 %.
    static float zoomFromSetting (const juce::String& text);

    // The fixed aspect ratio given to hosts: close to 960 / 700, chosen so that a host's size
    // check keeps the size of every zoom of the settings menu exactly.
    static double hostSafeAspectRatio();

    // The context is attached to the editor; its native context follows once the editor shows.
    bool isOpenGLAttached() const noexcept { return openGLContext.getTargetComponent() == this; }

    // KST_EditorInterface
    KST_ParameterManager* getParameterManager() override;
    KST_SampleManager* getSampleManager() override;
    KST_LevelManagerInterface* getLevelManager() override;
    KST_PresetManager* getPresetManager() override;
    KST_ModelManager* getModelManager() override;
    KST_ProcessorInterface* getProcessorInterface() override;
    KST_AudioFileRender* getAudioFileRender() override;
    MRMainWindow* getMainWindow() override;
    void addAnimatedComponent (KST_Component* component) override;
    void pauseAnimatedComponents() override;
    void resumeAnimatedComponents() override;
    juce::Image createSnapshot (int x, int y, int width, int height) override;
    void showHelpTip (int helpId, bool fadeIn) override;
    void hideHelpTip() override;
    void setZoom (float zoom) override;
    float getZoom() override;
    MirelAudioProcessor* getProcessor() override;
    KST_BankExportManager* getBankExportManager() override;

private:
    // Gives every bound control its current value.
    void refreshAllParameterControls();
    // Restarts the running timers of the main window's components at their own intervals, all
    // in one go: timers of equal periods (and of periods that divide one another) then tick in
    // the same turn of the message loop, which wakes once for all of them instead of once each.
    void alignDisplayTimers();
    void storeZoom (float zoom);

    juce::OpenGLContext openGLContext;
    std::unique_ptr<MRMainWindow> mainWindow;
    std::unique_ptr<juce::MouseListener> pointerFollower;
    std::unique_ptr<juce::MouseListener> keyboardKeeper;
    std::unique_ptr<KST_DisplayTimer> queuedEventsReader;
    juce::SharedResourcePointer<LookAndFeel_KST> sharedLookAndFeel;
    KST_AnimationRegistry animatedComponents;
    MirelAudioProcessor& mirelProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirelAudioProcessorEditor)
};
