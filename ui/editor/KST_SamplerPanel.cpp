#include "ui/editor/KST_SamplerPanel.h"

#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_TunerPanel.h"

KST_SamplerPanel::KST_SamplerPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setOpaque (true);
    setSize (420, 380);

    sampleEditor = std::make_unique<KST_SampleEditor> (editor);
    sampleEditor->setTopLeftPosition (0, 0);
    sampleEditor->addActionListener (this);
    addAndMakeVisible (*sampleEditor);

    tunerPanel = std::make_unique<KST_TunerPanel> (editor);
    tunerPanel->setTopLeftPosition (0, 210);
    addAndMakeVisible (*tunerPanel);

    setOpaque (true);
}

KST_SamplerPanel::~KST_SamplerPanel()
{
    sampleEditor->removeActionListener (this);
}

void KST_SamplerPanel::actionListenerCallback (const juce::String& message)
{
    sendActionMessage (message);
}

void KST_SamplerPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31), w / 2.0f, 0.0f,
                                             juce::Colour (0xff1c1f22), w / 2.0f, h - 150.0f, false));
    g.fillAll();

    g.setColour (juce::Colour (0xff414141));
    g.drawLine (0.0f, 210.0f, 420.0f, 210.0f, 1.0f);
    g.drawLine (230.0f, 210.0f, 230.0f, 380.0f, 1.0f);
    g.drawLine (0.5f, 0.0f, 0.5f, h, 1.0f);
    g.drawLine (w - 0.5f, 0.0f, w - 0.5f, h, 1.0f);
}
