#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KST_ModelManager;
class KST_ParameterManager;
class KST_LevelManagerInterface;
class KST_SampleManager;
class KST_PresetManager;
class KST_BankExportManager;
class KST_AudioFileRender;
class KST_Platform;
namespace drow
{
    class ScopeFeed;
}

// How managers and panels reach the processor's managers, parameters and oscilloscope.
class KST_ProcessorInterface
{
public:
    virtual ~KST_ProcessorInterface() = default;

    virtual KST_ModelManager* getModelManager() = 0;
    virtual KST_ParameterManager* getParameterManager() = 0;
    virtual KST_LevelManagerInterface* getLevelManager() = 0;
    virtual KST_SampleManager* getSampleManager() = 0;
    virtual KST_PresetManager* getPresetManager() = 0;
    virtual KST_BankExportManager* getBankExportManager() = 0;
    virtual KST_AudioFileRender* getAudioFileRender() = 0;
    // The processor takes ownership.
    virtual void addParameter (juce::AudioProcessorParameter* parameter) = 0;
    // Named getParameterAt because juce::AudioProcessor still has a virtual getParameter (int)
    // returning a float. Null when the index is not below the number of parameters.
    virtual juce::AudioProcessorParameter* getParameterAt (int index) = 0;
    virtual juce::Array<juce::AudioProcessorParameter*> getParameterList() = 0;
    // The oscilloscope's feed from the audio thread, with its render thread.
    virtual drow::ScopeFeed* getScope() = 0;
    virtual bool isProcessingSuspended() = 0;
    virtual bool isSpectrumEnabled() = 0;
    virtual void setProcessingSuspended (bool shouldBeSuspended) = 0;
    // Web pages, folders, message boxes, choosers, menus and file drags go through this.
    virtual KST_Platform* getPlatform() = 0;
};
