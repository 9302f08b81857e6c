/*
 * Builds the 420 x 380 sampler page, with the sample editor at the top and the tuner panel from y
 * = 210. It relays the sample editor's action messages unchanged to its own listeners, and it
 * paints the background gradient and the divider lines.
 */
#include "ui/editor/KST_SamplerPanel.h"

#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_TunerPanel.h"

KST_SamplerPanel::KST_SamplerPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setOpaque (true);
    setSize (420, 380);

    sampleEditor = std::make_unique<KST_SampleEditor> (editor);
    sampleEditor->setTopLeftPosition (0, 0);
    // The listener is removed in the destructor, before sampleEditor is destroyed.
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
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31), w / 2.0f, 0.0f, juce::Colour (0xff1c1f22),
                                             w / 2.0f, h - 150.0f, false));
    // Exactly the page's area (see KST_OscillatorPanel::paint), the edge lines too.
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

    // One pixel wide on whole pixels, so the lines stay sharp at zoom 1.
    g.setColour (juce::Colour (0xff414141));
    // The horizontal line sits at y = 210, the tuner's top edge. The vertical line at x = 230 runs
    // the remaining 170 px, from 210 down to 380, which splits the lower part of the page.
    g.fillRect (0, 210, 420, 1);
    g.fillRect (230, 210, 1, 170);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 1.0f, h));
    g.fillRect (juce::Rectangle<float> (w - 1.0f, 0.0f, 1.0f, h));
}
