/*
 * Builds the synth page from tables. envelopeRows drives both the three stacked envelope panels
 * and their switchers, so row i names the same envelope in each loop. A switcher click reaches
 * buttonClicked, which passes the row's caption to showEnvelopePanel. That call raises the chosen
 * panel, dims the other two and hides their controls, and stores the name through the model
 * manager under settingKey. The constructor reads that name back first, so the last choice
 * returns.
 */
#include "ui/editor/KST_OscillatorPanel.h"

#include "content/KST_ModelManager.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "ui/controls/KST_AudioScope.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/controls/KST_WaveTypeButton.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_EnvelopePanel.h"
#include "ui/editor/KST_PanelText.h"
#include "ui/editor/KST_SoundIcons.h"

namespace
{
    using KST_Colours::synthGreen;
    namespace P = KST_ParameterIndex;

    // One envelope: its five parameter numbers and module, the colour of its curve and switcher,
    // the switcher's caption and identifier, its text colour when on, and its x and width in the
    // switcher row.
    struct EnvelopeRow
    {
        int attack, decay, sustain, release, amount;
        int module;
        juce::uint32 colour;
        // Also the name stored in the setting and matched in showEnvelopePanel, so these captions
        // must stay distinct.
        const char* text;
        const char* identifier;
        juce::uint32 textOnColour;
        // Switchers sit at y 20, spanning 240 to 280, 290 to 340 and 350 to 400, with 10-pixel
        // gaps.
        int x, width;
    };

    // Volume, filter, pitch: the stacking order and the order of the switchers.
    const EnvelopeRow envelopeRows[3] = {
        { P::adsr2Attack, P::adsr2Decay, P::adsr2Sustain, P::adsr2Release, P::adsr2Level, KST_ModuleIndex::envelope2,
          0xff3560f6, "vol", "volumeenv_switcher", 0xffffffff, 240, 40 },
        // Black text on the yellow fill.
        { P::adsr4Attack, P::adsr4Decay, P::adsr4Sustain, P::adsr4Release, P::adsr4Level, KST_ModuleIndex::envelope4,
          0xfffcc400, "filter", "filterenv_switcher", 0xff000000, 290, 50 },
        { P::adsr3Attack, P::adsr3Decay, P::adsr3Sustain, P::adsr3Release, P::adsr3Level, KST_ModuleIndex::envelope3,
          synthGreen, "pitch", "pitchenv_switcher", 0xffffffff, 350, 50 },
    };

    // 70 apart, the width of each wave button, so the four touch and the last ends at 420, the
    // panel's width.
    constexpr int wavePositions[4] = { 140, 210, 280, 350 };
}

KST_OscillatorPanel::KST_OscillatorPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setOpaque (true);
    setSize (420, 380);

    // Pointers to the members, in envelopeRows order, so one loop can fill all three.
    std::unique_ptr<KST_EnvelopePanel>* envelopes[] = { &volumeEnvelope, &filterEnvelope, &pitchEnvelope };
    for (int i = 0; i < 3; ++i)
    {
        const auto& row = envelopeRows[i];
        *envelopes[i] = std::make_unique<KST_EnvelopePanel> (editor, row.attack, row.decay, row.sustain, row.release,
                                                             row.amount, row.module, juce::Colour (row.colour));
        (*envelopes[i])->setTopLeftPosition (0, 0);
        addAndMakeVisible (**envelopes[i]);
    }

    std::unique_ptr<KST_Button>* switchers[] = { &volumeSwitcher, &filterSwitcher, &pitchSwitcher };
    for (int i = 0; i < 3; ++i)
    {
        const auto& row = envelopeRows[i];
        auto switcher = std::make_unique<KST_Button> (editor, row.identifier, row.text);
        const juce::Colour colour (row.colour);
        switcher->setColour (KST_Button::fillOnColourId, colour);
        switcher->setColour (KST_Button::outlineOnColourId, colour);
        switcher->setColour (KST_Button::outlineOffColourId, colour);
        switcher->setColour (KST_Button::fillOffColourId, juce::Colour (0x00000000));
        switcher->setColour (KST_Button::textOffColourId, juce::Colour (0xffffffff));
        switcher->setColour (KST_Button::textOnColourId, juce::Colour (row.textOnColour));
        // In one radio group, turning a switcher on turns the other two off.
        switcher->setRadioGroupId (switcherRadioGroup);
        switcher->setClickingTogglesState (true);
        // Switching happens on mouse-down, and the click reaches buttonClicked through the
        // listener added below.
        switcher->setTriggeredOnMouseDown (true);
        switcher->setBounds (row.x, 20, row.width, 20);
        switcher->addListener (this);
        addAndMakeVisible (*switcher);
        *switchers[i] = std::move (switcher);
    }

    waveGroup = std::make_unique<KST_ParameterGroupControl> (editor);
    scopeFrame = std::make_unique<KST_AudioScope> (editor);
    scopeFrame->setTopLeftPosition (130, 220);
    if (editor != nullptr)
        editor->addAnimatedComponent (scopeFrame.get());
    addAndMakeVisible (*scopeFrame);

    wavesIcon = KST_SoundIcons::create (KST_SoundIcons::rings16, juce::Colour (synthGreen));

    // Falls back to "filter" when there is no editor or no model manager.
    const juce::String chosen = editor != nullptr && editor->getModelManager() != nullptr
                                    ? editor->getModelManager()->getValue (settingKey)
                                    : juce::String ("filter");
    // An unknown stored name leaves every switcher off. dontSendNotification keeps buttonClicked
    // from running, since showEnvelopePanel is called directly next.
    for (int i = 0; i < 3; ++i)
        if (chosen == envelopeRows[i].text)
            (*switchers[i])->setToggleState (true, juce::dontSendNotification);
    showEnvelopePanel (chosen);

    std::unique_ptr<KST_WaveTypeButton>* waves[] = { &sineButton, &triangleButton, &sawButton, &squareButton };
    for (int i = 0; i < 4; ++i)
    {
        // The order of adding to the group makes the wave-type values 0 to 3.
        const auto& info = KST_WaveTypeButtons[i];
        auto button = std::make_unique<KST_WaveTypeButton> (editor, info.name, juce::Colour (synthGreen),
                                                            KST_ButtonStyle::createIcon (info.iconSvg));
        button->helpId = info.helpId;
        waveGroup->addButton (button.get());
        // The full 70 pixels between two buttons, so that "triangle" and "square" fit.
        button->setBounds (wavePositions[i], 350, 70, 20);
        addAndMakeVisible (*button);
        *waves[i] = std::move (button);
    }

    octaveDisplay = std::make_unique<KST_NumberDisplaySlider> (editor, P::analogOscillator1Octave, "octave",
                                                               juce::Colour (synthGreen), 3);
    tuneDisplay = std::make_unique<KST_NumberDisplaySlider> (editor, P::analogOscillator1Pitch, "tune",
                                                             juce::Colour (synthGreen), 3);
    // Help ids 38 and 39 go to the inner value display when it exists; a null one simply gets
    // none.
    const std::pair<KST_NumberDisplaySlider*, int> displays[] = { { octaveDisplay.get(), 38 },
                                                                  { tuneDisplay.get(), 39 } };
    for (auto [display, helpId] : displays)
    {
        if (auto* value = display->getValueDisplay())
            value->helpId = helpId;
        KST_PanelText::fitCaption (*display);
    }
    octaveDisplay->setTopLeftPosition (20, 260);
    tuneDisplay->setTopLeftPosition (20, 320);
    addAndMakeVisible (*octaveDisplay);
    addAndMakeVisible (*tuneDisplay);

    setOpaque (true);
}

KST_OscillatorPanel::~KST_OscillatorPanel() = default;

// 0 gives vol, 1 gives filter, and any other index, negative too, gives pitch.
KST_Button& KST_OscillatorPanel::getSwitcher (int index) const noexcept
{
    return index == 0 ? *volumeSwitcher : (index == 1 ? *filterSwitcher : *pitchSwitcher);
}

KST_EnvelopePanel& KST_OscillatorPanel::getEnvelope (int index) const noexcept
{
    return index == 0 ? *volumeEnvelope : (index == 1 ? *filterEnvelope : *pitchEnvelope);
}

// Any index other than 0 to 2 gives the square button.
KST_WaveTypeButton& KST_OscillatorPanel::getWaveButton (int index) const noexcept
{
    switch (index)
    {
        case 0: return *sineButton;
        case 1: return *triangleButton;
        case 2: return *sawButton;
        default: return *squareButton;
    }
}

// Finds the clicked switcher by address. Clicking the one already in front still lands here, which
// redoes the same stacking and rewrites the setting.
void KST_OscillatorPanel::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < 3; ++i)
        if (button == &getSwitcher (i))
            showEnvelopePanel (envelopeRows[i].text);
}

void KST_OscillatorPanel::showEnvelopePanel (const juce::String& name)
{
    // Stays -1 when the name matches none of the row captions; then nothing is restacked.
    int front = -1;
    for (int i = 0; i < 3; ++i)
        if (name == envelopeRows[i].text)
            front = i;

    // Example: "pitch" gives front 2. Vol and filter go behind the pitch panel, draw their curves
    // at 40 % opacity and hide their controls. Pitch is drawn at full opacity with its controls
    // shown.
    if (front >= 0)
    {
        auto& chosen = getEnvelope (front);
        chosen.setCurveAlpha (1.0f);
        chosen.setControlsVisible (true);

        for (int i = 0; i < 3; ++i)
        {
            if (i == front)
                continue;
            auto& other = getEnvelope (i);
            other.toBehind (&chosen);
            other.setCurveAlpha (0.4f);
            other.setControlsVisible (false);
        }

        // The stacking may already be right, in which case toBehind repaints nothing.
        repaint (chosen.getBounds());
    }

    // Runs even for an unknown name, so that name replaces the stored choice.
    if (editor != nullptr)
        if (auto* settings = editor->getModelManager())
            settings->setValue (settingKey, name);
}

void KST_OscillatorPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto wf = (float) w, hf = (float) h;

    // The gradient ends 150 pixels above the bottom, at y 230 for the 380-pixel height; below that
    // the end colour continues.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31), wf / 2.0f, 0.0f, juce::Colour (0xff1c1f22),
                                             wf / 2.0f, hf - 150.0f, false));
    // Exactly the page's area: at a zoom such as 70 % a whole-unit rectangle is widened to the
    // whole pixels around it and spills past the sound panel's edge.
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, wf, hf));

    g.setColour (juce::Colour (0xff414141));
    // Dividers run under the envelopes at y 210, left of the scope at x 130 and above the wave
    // buttons at y 340. The two side edges use half-pixel x so each 1-pixel line falls inside the
    // page.
    g.drawLine (0.0f, 210.0f, wf, 210.0f, 1.0f);
    g.drawLine (130.0f, 210.0f, 130.0f, hf, 1.0f);
    g.drawLine (130.0f, 340.0f, wf, 340.0f, 1.0f);
    g.drawLine (0.5f, 0.0f, 0.5f, hf, 1.0f);
    g.drawLine (wf - 0.5f, 0.0f, wf - 0.5f, hf, 1.0f);

    // The icon is drawn at (20, 230) at its own size, and the caption starts 20 pixels to its
    // right.
    if (wavesIcon != nullptr)
        wavesIcon->draw (g, 1.0f, juce::AffineTransform::translation (20.0f, 230.0f));

    g.setColour (juce::Colour (synthGreen));
    KST_PanelText::drawCaption (g, "waves", { 40, 230, 50, 20 }, juce::Justification::topLeft);
}
