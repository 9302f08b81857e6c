/*
 * Builds the glide and tuning window once, in the constructor. Each control is bound to an editor
 * parameter, or for the bend display to a settings key, then given a fixed position and added as a
 * child. resized does nothing, so the positions set here are final. paint adds only the caption
 * above the tune slider.
 */
#include "ui/editor/KST_LegatoWindow.h"

#include "content/KST_SettingsKeys.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_LegatoCurve.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_PanelText.h"
#include "ui/editor/KST_SoundIcons.h"

namespace
{
    using KST_Colours::accent;

    // Parameter numbers passed to the controls below; only these five are bound in this window.
    enum Parameter
    {
        glideTime = 1,
        glideCurve = 2,
        legatoOn = 3,
        globalTune = 118,
        tempo = 134
    };
}

KST_LegatoWindow::KST_LegatoWindow (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    globalTuneSlider = std::make_unique<KST_ParameterSlider> (editor, globalTune, true);
    globalTuneSlider->bipolar = true;
    // 79 is the highest id that getHelpTooltipText still maps to a tip; any higher id shows a
    // blank.
    globalTuneSlider->helpId = 79;
    // Below or beside the slider the bubble would cover the window's other controls.
    if (auto* bubble = globalTuneSlider->getBubble())
        bubble->setAllowedPlacement (juce::BubbleComponent::above);
    // Starts at y 18, below the 10-pixel caption box that paint draws at the top.
    globalTuneSlider->setBounds (0, 18, 100, 8);
    addAndMakeVisible (*globalTuneSlider);

    curveDisplay = std::make_unique<KST_NumberDisplaySlider> (editor, glideCurve, "curve", juce::Colour (accent), 3);
    curveDisplay->setTopLeftPosition (0, 42);
    // Called after the position is set; it only widens the display so the caption and its arrows
    // fit, and never shrinks it.
    KST_PanelText::fitCaption (*curveDisplay);
    addAndMakeVisible (*curveDisplay);

    legatoCurve = std::make_unique<KST_LegatoCurve> (editor);
    // Beside the curve display at the same y, filling x 50 to 100.
    legatoCurve->setBounds (50, 42, 50, 40);
    addAndMakeVisible (*legatoCurve);

    timeLabel = std::make_unique<juce::Label> ("time", "time");
    timeLabel->setBounds (0, 90, 40, 20);
    timeLabel->setJustificationType (juce::Justification::topLeft);
    timeLabel->setColour (juce::Label::textColourId, juce::Colour (0xff838383));
    timeLabel->setFont (KST_ButtonStyle::defaultFont());
    timeLabel->setBorderSize (juce::BorderSize<int> (0));
    addAndMakeVisible (*timeLabel);

    // The note lengths are offered in this list order, from instant to a full bar.
    glideTimeBox = std::make_unique<KST_FadingParameterComboBox> (
        editor, glideTime, juce::StringArray { "instant", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "full bar" });
    glideTimeBox->setBounds (0, 110, 80, 20);
    // A fully transparent background lets the window show through behind the text.
    glideTimeBox->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    glideTimeBox->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xffff0000));
    glideTimeBox->setColour (juce::ComboBox::textColourId, juce::Colour (accent));
    comboLookAndFeel.applyTo (*glideTimeBox);
    addAndMakeVisible (*glideTimeBox);

    legatoButton = std::make_unique<KST_ImageParameterButton> (editor, legatoOn, juce::Colour (accent),
                                                               KST_ButtonStyle::createIcon (KST_SoundIcons::keyboard),
                                                               "legato", true);
    legatoButton->setClickingTogglesState (true);
    legatoButton->setBounds (0, 140, 80, 20);
    addAndMakeVisible (*legatoButton);

    bendDisplay = std::make_unique<KST_NumberDisplaySliderGlobalVal> (editor, KST_SettingsKey::pitchBendRange, "bend",
                                                                      juce::Colour (accent));
    bendDisplay->setTopLeftPosition (0, 170);
    KST_PanelText::fitCaption (*bendDisplay);
    addAndMakeVisible (*bendDisplay);

    // In a plug-in the host's tempo rules.
    if (juce::JUCEApplicationBase::isStandaloneApp())
    {
        bpmDisplay = std::make_unique<KST_NumberDisplaySlider> (editor, tempo, "bpm", juce::Colour (accent), 3);
        bpmDisplay->setTopLeftPosition (50, 170);
        KST_PanelText::fitCaption (*bpmDisplay);
        addAndMakeVisible (*bpmDisplay);
    }
}

// Defined here rather than in the header, where the control types are only declared, because
// destroying the unique_ptr members needs their complete types.
KST_LegatoWindow::~KST_LegatoWindow() = default;

void KST_LegatoWindow::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfffffaf8));
    // The box is 70 wide; if the text measures wider, fitBox grows it to the right from x 0.
    KST_PanelText::drawCaption (g, "global tuning", { 0, 0, 70, 10 }, juce::Justification::topLeft);
}
