#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KST_ParameterManager;
class KST_SampleManager;
class KST_LevelManagerInterface;
class KST_PresetManager;
class KST_ModelManager;
class KST_ProcessorInterface;
class KST_AudioFileRender;
class KST_BankExportManager;
class KST_Platform;
class KST_Component;
class MirelAudioProcessor;

// The only way panels and controls reach the processor's managers, the main window, the
// pause list of animated displays, the help tip and the zoom. The editor implements it and
// outlives every component that holds the pointer.
class KST_EditorInterface
{
public:
    virtual ~KST_EditorInterface() = default;

    virtual KST_ParameterManager* getParameterManager() = 0;
    virtual KST_SampleManager* getSampleManager() = 0;
    virtual KST_LevelManagerInterface* getLevelManager() = 0;
    virtual KST_PresetManager* getPresetManager() = 0;
    virtual KST_ModelManager* getModelManager() = 0;
    virtual KST_ProcessorInterface* getProcessorInterface() = 0;
    virtual KST_AudioFileRender* getAudioFileRender() = 0;
    // The main window (the editor's own class returns it as such).
    virtual juce::Component* getMainWindow() = 0;
    // Appends to the pause list (KST_AnimationRegistry); the component stays on it until it is
    // destroyed. No duplicate check: a component registered twice is stopped and started twice.
    virtual void addAnimatedComponent (KST_Component* component) = 0;
    virtual void pauseAnimatedComponents() = 0;
    virtual void resumeAnimatedComponents() = 0;
    // The editor's snapshot of that area, clipped to the editor, at scale 1.
    virtual juce::Image createSnapshot (int x, int y, int width, int height) = 0;
    virtual void showHelpTip (int helpId, bool fadeIn) = 0;
    virtual void hideHelpTip() = 0;
    virtual void setZoom (float zoom) = 0;
    virtual float getZoom() = 0;
    virtual MirelAudioProcessor* getProcessor() = 0;
    virtual KST_BankExportManager* getBankExportManager() = 0;

    // The processor's platform: web pages, folders, boxes, choosers, menus and file drags.
    // Null without a processor.
    KST_Platform* getPlatform();
};
