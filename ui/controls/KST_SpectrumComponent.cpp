/*
 * Draws the analysers' spectrum on a 10-octave log scale from 20 Hz, with band markers and names,
 * a stroked curve and gradient fill per source, a caption row of frequency labels and a hover
 * read-out. A 50 ms timer, started only when the processor reported the spectrum enabled at
 * construction, repaints the plot on a new processor frame or a changed read-out. paint asks the
 * processor for each curve. resized sets plotArea, rebuilds the fill images and lays out the
 * caption, whose labels are placed with frequencyToX.
 */
#include "ui/controls/KST_SpectrumComponent.h"

#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_ParameterDefinition.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "core/framework/KST_ProcessorInterface.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"

#include <cmath>

namespace
{
    // The plot spans 20 Hz to 20 * 2^10 = 20480 Hz across plotArea's width.
    constexpr float minFrequency = 20.0f;
    constexpr float plotOctaves = 10.0f;
    // These markers split the three bandNames, at the same frequencies showBandHelp uses to pick a
    // tip.
    constexpr float bandEdges[3] = { 30.0f, 65.0f, 260.0f };
    constexpr float labelFrequencies[KST_SpectrumComponent::FrequencyCaption::numLabels] = { 30.0f,   65.0f,   260.0f,
                                                                                             500.0f,  1000.0f, 2000.0f,
                                                                                             5000.0f, 10000.0f };
    const juce::Colour lineColour (0xff414141);
    const juce::Colour labelTextColour (0xfffffaf8);

    // Each source has a corner caption, a curve colour, the analyser index passed to
    // createSpectrumPath, and a stroke width.
    struct Source
    {
        const char* name;
        juce::uint32 colour;
        int analyser;
        float thickness;
    };

    // Drawn in this order; the analysers are numbered umbra 0, synth 1, sampler 2.
    constexpr Source sources[3] = {
        { "synth", 0xff05ba6e, 1, 1.0f },
        { "sampler", 0xffff8a00, 2, 1.25f },
        { "umbra", 0xffb545ec, 0, 1.25f },
    };

    MirelAudioProcessor* processorOf (KST_EditorInterface* editor)
    {
        return editor != nullptr ? editor->getProcessor() : nullptr;
    }
}

const juce::String KST_SpectrumComponent::bandNames[3] = { "sub", "main bass", "harmonics" };

//==============================================================================
KST_SpectrumComponent::FrequencyCaption::FrequencyCaption (KST_SpectrumComponent* owner) : spectrum (owner)
{
    const auto font = KST_ParameterFonts::defaultFont();
    // Whole thousands get a k: 1000 becomes "1k" and 10000 "10k", while 500 stays "500".
    for (float f : labelFrequencies)
    {
        const int hz = (int) f;
        const auto text = hz % 1000 == 0 ? juce::String (hz / 1000) + "k" : juce::String (hz);
        auto* label = labels.add (new juce::Label ({}, text));
        label->setFont (font);
        label->setBorderSize (juce::BorderSize<int> (0, 1, 0, 1));
        label->setColour (juce::Label::textColourId, labelTextColour);
        // The extra 2 pixels cover the one-pixel border on each side.
        label->setSize (KST_ParameterFonts::textWidth (font, text) + 2, (int) std::ceil (font.getHeight()));
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }
}

// The labels are detached from the caption before the array holding them is cleared.
KST_SpectrumComponent::FrequencyCaption::~FrequencyCaption()
{
    removeAllChildren();
    labels.clear();
}

int KST_SpectrumComponent::FrequencyCaption::labelX (int index) const
{
    // This reads the owner's plotArea, so the positions are only right after the spectrum's
    // resized has set it.
    return juce::roundToInt (spectrum->frequencyToX (labelFrequencies[index]));
}

void KST_SpectrumComponent::FrequencyCaption::resized()
{
    // From the highest label down, so each label can give way to a higher one.
    for (int i = numLabels - 1; i >= 0; --i)
    {
        auto* label = labels[i];
        const int x = labelX (i);
        label->setTopLeftPosition (x - label->getWidth() / 2, 30);
        bool visible = true;
        // The highest label shows only if it ends inside the caption's right edge.
        if (i == numLabels - 1)
            visible = label->getRight() <= getWidth();
        // A label hides if its right edge reaches any higher label still shown. At width 500, 30
        // Hz sits near x 29 and 65 Hz near x 85.
        for (int later = i + 1; later < numLabels && visible; ++later)
            if (labels[later]->isVisible() && labels[later]->getX() <= label->getRight())
                visible = false;
        label->setVisible (visible);
    }
}

void KST_SpectrumComponent::FrequencyCaption::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff1d2023));
    g.setColour (lineColour);
    g.fillRect (0, h - 1, w, 1);
    g.fillRect (0, 0, 1, h);
    g.fillRect (w - 1, 0, 1, h);
    // Tick marks are drawn only for labels left visible by resized.
    for (int i = 0; i < numLabels; ++i)
        if (labels[i]->isVisible())
            g.fillRect (labelX (i), 0, 1, 20);
}

//==============================================================================
KST_SpectrumComponent::KST_SpectrumComponent (KST_EditorInterface* e) : editor (e)
{
    // The 100 by 100 images are placeholders until resized sizes them to the component.
    captionHeight = 50;
    synthFillImage = juce::Image (juce::Image::ARGB, 100, 100, true);
    samplerFillImage = juce::Image (juce::Image::ARGB, 100, 100, true);
    umbraFillImage = juce::Image (juce::Image::ARGB, 100, 100, true);
    auto* processor = editor != nullptr ? editor->getProcessorInterface() : nullptr;
    // If the spectrum is off at construction, no timer runs and paint draws only markers and band
    // names.
    analysersOn = processor != nullptr && processor->isSpectrumEnabled();
    if (analysersOn)
        startTimer (50);
    addAndMakeVisible (caption);
}

KST_SpectrumComponent::~KST_SpectrumComponent()
{
    stopTimer();
}

void KST_SpectrumComponent::timerCallback()
{
    // A flag left set this tick is read on a later one.
    auto* processor = processorOf (editor);
    // The update flag is only checked and cleared while the spectrum is enabled.
    const bool newFrame = processor != nullptr && processor->isSpectrumEnabled()
                          && processor->checkAndClearSpectrumUpdate();
    // The read-out follows the pointer at this pace even while no frame changes the curves.
    const bool readoutMoved = shownReadout.changeTo ({ isHovering ? 1.0f : 0.0f, isHovering ? (float) mouseX : 0.0f,
                                                       isHovering ? (float) (int) hoveredFrequency.getValue() : 0.0f });
    if (newFrame || readoutMoved)
        repaint (plotArea);
}

float KST_SpectrumComponent::frequencyToX (float frequency) const
{
    // Example at width 1000 with x 0: 1000 Hz is log2(50) ≈ 5.64 octaves, giving x ≈ 564; 640 Hz
    // lands at 500.
    return (float) plotArea.getX() + (float) plotArea.getWidth() * std::log2 (frequency / minFrequency) / plotOctaves;
}

float KST_SpectrumComponent::xToFrequency (float x) const
{
    // A zero-width plot returns 20 Hz instead of dividing by zero.
    if (plotArea.getWidth() <= 0)
        return minFrequency;
    return minFrequency * std::pow (2.0f, plotOctaves * (x - (float) plotArea.getX()) / (float) plotArea.getWidth());
}

void KST_SpectrumComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // plotArea must be set before caption.setBounds, because the caption's resized places its
    // labels through frequencyToX.
    plotArea = { 0, 0, w, h - captionHeight };
    for (auto* image : { &synthFillImage, &samplerFillImage, &umbraFillImage })
        *image = juce::Image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
    caption.setBounds (0, h - captionHeight, w, captionHeight);
    updateFillImages();
}

void KST_SpectrumComponent::updateFillImages()
{
    // The order matches sources: synth, sampler, umbra. The number is the fraction of the height
    // where the gradient becomes transparent; at height 300 the synth fill fades out by row 180.
    const std::pair<juce::Image*, float> fills[3] = { { &synthFillImage, 0.6f },
                                                      { &samplerFillImage, 0.7f },
                                                      { &umbraFillImage, 0.7f } };
    for (int i = 0; i < 3; ++i)
    {
        auto& image = *fills[i].first;
        const auto colour = juce::Colour (sources[i].colour);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0xb2), 0.0f, 0.0f,
                                                 colour.withAlpha ((juce::uint8) 0), 0.0f,
                                                 fills[i].second * (float) image.getHeight(), false));
        g.fillAll();
    }
}

void KST_SpectrumComponent::mouseEnter (const juce::MouseEvent& e)
{
    isHovering = true;
    // Entering is handed to mouseMove, so the frequency and band tip are set before any movement.
    mouseMove (e);
}

void KST_SpectrumComponent::mouseMove (const juce::MouseEvent& e)
{
    // No repaint: the read-out follows at the analysers' rate.
    mouseX = e.x;
    const float f = xToFrequency (e.position.x);
    hoveredFrequency = (int) f;
    showBandHelp (f);
}

void KST_SpectrumComponent::mouseExit (const juce::MouseEvent&)
{
    isHovering = false;
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_SpectrumComponent::showBandHelp (float f)
{
    if (! isHovering || editor == nullptr)
        return;
    // A frequency of exactly 30 Hz counts as the lowest band because of the ≤; 65 and 260 belong
    // to the band above them.
    const int helpId = f <= 30.0f ? 29 : (f < 65.0f ? 30 : (f < 260.0f ? 31 : 32));
    editor->showHelpTip (helpId, false);
}

void KST_SpectrumComponent::paintBandNames (juce::Graphics& g, int x30, int x65, int x260)
{
    g.setColour (labelTextColour);
    // Each name is centred between two markers; the last band runs to the component's right edge.
    const int edges[4] = { x30, x65, x260, getWidth() };
    for (int i = 0; i < 3; ++i)
        g.drawFittedText (bandNames[i], edges[i], 5, edges[i + 1] - edges[i], 20, juce::Justification::centred, 1);
}

void KST_SpectrumComponent::paintHoverReadout (juce::Graphics& g)
{
    const int h = getHeight();
    const float f = (float) (int) hoveredFrequency.getValue();
    ParameterDefinition frequencyType;
    frequencyType.type = 3;
    juce::String valueText, unitText;
    formatValueWithUnit (frequencyType, 0.0f, f, valueText, unitText);
    const auto text = valueText + " " + unitText;

    g.setColour (juce::Colour (0xfffcc400));
    g.fillRect (mouseX, 0, 1, h);
    g.setFont (KST_ParameterFonts::defaultFont());

    // Above 4200 Hz the box moves to the left of the cursor line, from x - 85 to x - 5, with the
    // text row from x - 70 to x - 10.
    const bool leftOfCursor = f > 4200.0f;
    const juce::Rectangle<float> box = leftOfCursor
                                           ? juce::Rectangle<float> ((float) mouseX - 85.0f, 25.0f, 80.0f, 45.0f)
                                           : juce::Rectangle<float> ((float) mouseX + 10.0f, 25.0f, 60.0f, 45.0f);
    const juce::Rectangle<int> firstRow = leftOfCursor ? juce::Rectangle<int> (mouseX - 70, 25, 60, 25)
                                                       : juce::Rectangle<int> (mouseX + 10, 25, 60, 25);
    g.setColour (juce::Colour (0xbf202123));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (juce::Colours::white);
    g.drawText (text, firstRow, juce::Justification::centred, false);
    // The second row stays blank: hovered frequencies lie above the note-name lookup's range.
}

void KST_SpectrumComponent::paint (juce::Graphics& g)
{
    // The saved state undoes the fill type and opacity set for the curve fills.
    const juce::Graphics::ScopedSaveState saved (g);
    const int w = getWidth(), h = getHeight();
    const int plotBottom = h - captionHeight;
    g.setFont (KST_ParameterFonts::defaultFont());

    int markerX[3] {};
    g.setColour (lineColour);
    for (int i = 0; i < 3; ++i)
    {
        markerX[i] = juce::roundToInt (frequencyToX (bandEdges[i]));
        // Markers are skipped when the caption leaves the plot no height.
        if (plotBottom > 0)
            g.fillRect (markerX[i], 0, 1, plotBottom);
    }
    paintBandNames (g, markerX[0], markerX[1], markerX[2]);

    if (! analysersOn)
        return;

    auto* processor = processorOf (editor);
    // Once the spectrum is turned off, the paths stay empty: the source names are still drawn, but
    // no curves or fills.
    const bool live = processor != nullptr && processor->isSpectrumEnabled();
    const juce::Image* fills[3] = { &synthFillImage, &samplerFillImage, &umbraFillImage };
    for (int n = 0; n < 3; ++n)
    {
        const auto& source = sources[n];
        const juce::Colour colour (source.colour);
        curvePath.clear();
        if (live)
            processor->createSpectrumPath (curvePath, plotArea, minFrequency, source.analyser);

        g.setColour (colour.withAlpha ((juce::uint8) 0xcc));
        // The source names stack 20 pixels apart at the plot's top right: synth first, then
        // sampler, then umbra.
        g.drawFittedText (source.name, plotArea.getX() + 8, plotArea.getY() + 8 + 20 * n,
                          juce::jmax (0, plotArea.getWidth() - 16), juce::jmax (0, plotArea.getHeight() - 16 - 40 * n),
                          juce::Justification::topRight, 1);

        if (curvePath.isEmpty())
            continue;
        g.setColour (colour);
        g.strokePath (curvePath, juce::PathStrokeType (source.thickness, juce::PathStrokeType::mitered,
                                                       juce::PathStrokeType::butt));
        // After stroking, the path is closed down to the component's bottom corners to fill the
        // area under the curve; stroking first keeps these closing edges unstroked.
        curvePath.lineTo ((float) w, (float) h);
        curvePath.lineTo (0.0f, (float) h);
        curvePath.closeSubPath();
        if (! g.getClipBounds().isEmpty())
        {
            // The fill image is as large as the component, so each gradient starts at the top of
            // the plot whatever the curve's height.
            g.setFillType (juce::FillType (*fills[n], juce::AffineTransform()));
            g.setOpacity (1.0f);
            g.fillPath (curvePath);
        }
    }

    g.setColour (lineColour);
    // The baseline is drawn after the fills so they do not cover it.
    g.drawLine (0.0f, (float) plotBottom, (float) w, (float) plotBottom, 2.0f);
    if (plotBottom > 0)
        g.fillRect (w - 1, 0, 1, plotBottom);

    // The read-out is painted last so it sits above the curves.
    if (isHovering)
        paintHoverReadout (g);
}
