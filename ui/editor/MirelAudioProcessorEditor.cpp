#include "ui/editor/MirelAudioProcessorEditor.h"

#include "content/KST_ModelManager.h"
#include "core/framework/KST_Parameter.h"
#include "core/engine/MirelAudioProcessor.h"
#include "ui/controls/KST_Component.h"
#include "ui/editor/KST_HelpTexts.h"
#include "ui/editor/MRMainWindow.h"

#include <cmath>

namespace
{
    constexpr const char* zoomKey = "interface_zoom_factor";
}

MirelAudioProcessorEditor::MirelAudioProcessorEditor (MirelAudioProcessor& p)
    : juce::AudioProcessorEditor (p), mirelProcessor (p)
{
    // Every editor installs the shared instance, not only the first.
    juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel.getObject());

    mainWindow = std::make_unique<MRMainWindow> (this);
    mainWindow->setTopLeftPosition (0, 0);
    addAndMakeVisible (*mainWindow);

    setResizable (true, true);

    float zoom = 1.0f;
    if (auto* settings = getModelManager())
        zoom = zoomFromSetting (settings->persistedSettings.getValue (zoomKey));
    setSize ((int) (zoom * (float) designWidth), (int) (zoom * (float) designHeight));

    setResizeLimits (480, 350, 1920, 1920);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) ((float) designWidth / (float) designHeight));
    // Setting the limits makes a new corner resizer, so its alpha is set once they are in place.
    if (resizableCorner != nullptr)
        resizableCorner->setAlpha (0.8f);

    refreshAllParameterControls();
    startTimer (openGLDelayMs);
}

MirelAudioProcessorEditor::~MirelAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
    openGLContext.detach();
}

float MirelAudioProcessorEditor::zoomFromSetting (const juce::String& text)
{
    const double zoom = text.getDoubleValue();
    if (! std::isfinite (zoom) || zoom <= 0.0)
        return 1.0f;
    return (float) juce::jlimit (0.5, 2.0, zoom);
}

void MirelAudioProcessorEditor::refreshAllParameterControls()
{
    for (auto* parameter : mirelProcessor.getParameterList())
        if (auto* kstParameter = dynamic_cast<KST_Parameter*> (parameter))
            kstParameter->notifyListeners (false);
}

void MirelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void MirelAudioProcessorEditor::resized()
{
    const float zoom = (float) getWidth() / (float) designWidth;
    storeZoom (zoom);

    if (mainWindow != nullptr)
    {
        const auto w = (float) mainWindow->getWidth();
        const auto h = (float) mainWindow->getHeight();
        mainWindow->setTransform (juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, 0.0f, 0.0f,
                                                                           w, 0.0f, w * zoom, 0.0f,
                                                                           0.0f, h, 0.0f, h * zoom));
    }
}

void MirelAudioProcessorEditor::timerCallback()
{
    stopTimer();
    auto* settings = getModelManager();
    const bool disabled = settings != nullptr && settings->getPersistedInt ("opengl_disabled") != 0;
    if (! disabled)
        openGLContext.attachTo (*this);
}

void MirelAudioProcessorEditor::storeZoom (float zoom)
{
    if (auto* settings = getModelManager())
    {
        settings->persistedSettings.setValue (zoomKey, (double) zoom);
        settings->saveSettings();
    }
}

//==============================================================================
KST_ParameterManager* MirelAudioProcessorEditor::getParameterManager()   { return mirelProcessor.getParameterManager(); }
KST_SampleManager* MirelAudioProcessorEditor::getSampleManager()         { return mirelProcessor.getSampleManager(); }
KST_LevelManagerInterface* MirelAudioProcessorEditor::getLevelManager()  { return mirelProcessor.getLevelManager(); }
KST_PresetManager* MirelAudioProcessorEditor::getPresetManager()         { return mirelProcessor.getPresetManager(); }
KST_ModelManager* MirelAudioProcessorEditor::getModelManager()           { return mirelProcessor.getModelManager(); }
KST_ProcessorInterface* MirelAudioProcessorEditor::getProcessorInterface() { return &mirelProcessor; }
KST_AudioFileRender* MirelAudioProcessorEditor::getAudioFileRender()     { return mirelProcessor.getAudioFileRender(); }
MRMainWindow* MirelAudioProcessorEditor::getMainWindow()                 { return mainWindow.get(); }
MirelAudioProcessor* MirelAudioProcessorEditor::getProcessor()           { return &mirelProcessor; }
KST_BankExportManager* MirelAudioProcessorEditor::getBankExportManager() { return mirelProcessor.getBankExportManager(); }

void MirelAudioProcessorEditor::addAnimatedComponent (KST_Component* component)
{
    animatedComponents.add (component);
}

void MirelAudioProcessorEditor::pauseAnimatedComponents()
{
    for (auto* component : animatedComponents)
        component->stopAnimation();
}

void MirelAudioProcessorEditor::resumeAnimatedComponents()
{
    for (auto* component : animatedComponents)
        component->startAnimation();
}

juce::Image MirelAudioProcessorEditor::createSnapshot (int x, int y, int width, int height)
{
    return createComponentSnapshot ({ x, y, width, height }, true, 1.0f);
}

void MirelAudioProcessorEditor::showHelpTip (int helpId, bool fadeIn)
{
    if (mainWindow == nullptr)
        return;

    // Read on every call, so switching help tips off takes effect on the next hover.
    auto* settings = getModelManager();
    if (settings == nullptr || settings->getPersistedInt ("helptooltip_enabled") == 0)
        mainWindow->hideHelpTip();
    else
        mainWindow->showHelpTipText (getHelpTooltipText (helpId), fadeIn);
}

void MirelAudioProcessorEditor::hideHelpTip()
{
    if (mainWindow != nullptr)
        mainWindow->hideHelpTip();
}

void MirelAudioProcessorEditor::setZoom (float zoom)
{
    storeZoom (zoom);
    setSize ((int) (zoom * (float) designWidth), (int) (zoom * (float) designHeight));
}

float MirelAudioProcessorEditor::getZoom()
{
    auto* settings = getModelManager();
    return settings != nullptr ? (float) settings->persistedSettings.getValue (zoomKey).getDoubleValue() : 0.0f;
}
