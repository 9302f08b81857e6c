#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/editor/KST_ParameterModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_BoxDisplaySlider;
class KST_EditorInterface;
class KST_OnOffButton;
class KST_ParameterKnob;
class KST_ParameterSlider;

// What the compressor and distortion sections share: a 190 x 290 section with an on/off switch,
// a visual in its upper block whose opacity follows the module, and in its lower block a knob,
// two sliders and the two boxes that set how much of the oscillator path and of the sampler
// path goes through the effect. Everything but the switch dims when the module is off; the
// background, title and captions are painted dimmed with them.
class KST_EffectPanel : public juce::Component,
                        public KST_FadingComponent,
                        public KST_ParameterModule
{
public:
    // A control's parameter and the help text shown while the mouse is over it.
    struct Control
    {
        int parameterIndex;
        int helpId;
    };

    struct Layout
    {
        int onOffIndex;
        Control knob, upperSlider, lowerSlider, oscillatorAmount, samplerAmount;
        bool upperSliderBipolar;
        juce::String title, knobCaption, upperSliderCaption, lowerSliderCaption;
    };

    // Height of the lower block.
    static constexpr int lowerBlockHeight = 150;

    ~KST_EffectPanel() override;

    void paint (juce::Graphics& g) override;
    // The frame and the line between the blocks.
    void paintOverChildren (juce::Graphics& g) override;
    // Entering the background from a control hides the control's help tip.
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    // The visual's opacity is 1 - fadeAmount; the painted parts dim with a repaint.
    void fadeChanged() override;

    std::unique_ptr<KST_OnOffButton> onOffButton;
    std::unique_ptr<KST_ParameterKnob> knob;
    std::unique_ptr<KST_ParameterSlider> upperSlider, lowerSlider;
    std::unique_ptr<KST_BoxDisplaySlider> oscillatorAmountBox, samplerAmountBox;

protected:
    // Builds the switch and the lower block's controls, registering each that dims.
    KST_EffectPanel (KST_EditorInterface* editor, const Layout& layout);

    // A section's own children go between these: the visual is placed and registered by the
    // section; the amount boxes come last, in the bottom row.
    void setFadingVisual (juce::Component* visual) { fadingVisual = visual; }
    void addAmountBoxes();
    // Adds a child that dims with the module.
    void addDimmingChild (juce::Component& child, KST_FadingComponent& fading);

    void setUpperSliderCaption (const juce::String& caption);
    const juce::String& getUpperSliderCaption() const noexcept { return layout.upperSliderCaption; }

    KST_EditorInterface* const editor;

private:
    Layout layout;
    juce::Component* fadingVisual = nullptr;

    JUCE_DECLARE_NON_COPYABLE (KST_EffectPanel)
};
