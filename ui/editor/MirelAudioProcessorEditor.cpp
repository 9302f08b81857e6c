#include "ui/editor/MirelAudioProcessorEditor.h"

#include "content/KST_ModelManager.h"
#include "core/KST_Parameter.h"
#include "core/MirelAudioProcessor.h"
#include "ui/controls/TriggeredScope.h"

MirelAudioProcessorEditor::MirelAudioProcessorEditor (MirelAudioProcessor& p)
    : juce::AudioProcessorEditor (p), mirelProcessor (p)
{
    addAndMakeVisible (mainWindow);
    if (auto* scope = mirelProcessor.getScope())
    {
        mainWindow.addAndMakeVisible (scope);
        scope->startTimer (25);
    }

    float zoom = 1.0f;
    if (auto* settings = mirelProcessor.getModelManager())
    {
        zoom = zoomFromSetting (settings->persistedSettings.getValue ("interface_zoom_factor"));
        openGLDisabled = settings->getPersistedInt ("opengl_disabled") != 0;
    }

    setSize (juce::roundToInt (designWidth * zoom), juce::roundToInt (designHeight * zoom));

    // Every control shows its parameter's value from the start.
    for (auto* parameter : mirelProcessor.getParameterList())
        if (auto* kstParameter = dynamic_cast<KST_Parameter*> (parameter))
            kstParameter->notifyListeners (false);

    startTimer (openGLDelayMs);
}

MirelAudioProcessorEditor::~MirelAudioProcessorEditor()
{
    stopTimer();
    openGLContext.detach();
    if (auto* scope = mirelProcessor.getScope())
    {
        scope->stopTimer();
        mainWindow.removeChildComponent (scope);
    }
}

float MirelAudioProcessorEditor::zoomFromSetting (const juce::String& text)
{
    const double zoom = text.getDoubleValue();
    if (! std::isfinite (zoom) || zoom <= 0.0)
        return 1.0f;
    return (float) juce::jlimit (0.5, 2.0, zoom);
}

void MirelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d21));
}

void MirelAudioProcessorEditor::resized()
{
    // The design is laid out at 960 x 700 and scaled as a whole.
    const float zoom = (float) getWidth() / (float) designWidth;
    mainWindow.setBounds (0, 0, designWidth, designHeight);
    mainWindow.setTransform (juce::AffineTransform::scale (zoom));
}

void MirelAudioProcessorEditor::timerCallback()
{
    stopTimer();
    if (! openGLDisabled && ! openGLContext.isAttached())
        openGLContext.attachTo (*this);
}
