/*
 * Builds the 420 x 150 lower part of the sound panel. The filter section sits at x 20 to 300: the
 * response view, the type chooser, the cutoff and resonance boxes and the keyboard-tracking
 * switch. The mixer sits to the right of the divider at x = 310, and two amount boxes sit below
 * the response view. The three mixer channels are built in loops from the mixerChannels table, so
 * each channel's fader and switch share one on/off parameter. getLevelSlider and getMuteButton map
 * channel indices back to these members. Entering or leaving the panel hides the help tip.
 */
#include "ui/editor/KST_SoundLowerPanel.h"

#include "core/framework/KST_ModuleDescriptors.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_FilterResponse.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_PanelText.h"
#include "ui/editor/KST_SoundIcons.h"

namespace
{
    using KST_Colours::accent;
    using KST_Colours::samplerOrange;
    using KST_Colours::synthGreen;
    using KST_Colours::umbraPurple;

    // One mixer channel: its fader (level parameter, meter of the mixer module, on/off
    // parameter) and its switch of that on/off parameter.
    struct MixerChannel
    {
        int levelParameter, meterId, onParameter;
        juce::uint32 colour;
        int sliderX, sliderHelpId;
        const char* iconSvg;
        juce::Rectangle<int> buttonBounds;
        int buttonHelpId;
    };

    // The rows are in channel order 0, 1, 2, the same order getLevelSlider and getMuteButton use.
    // The faders sit 30 px apart, at x = 330, 360 and 390.
    const MixerChannel mixerChannels[3] = {
        { 64, KST_MeterId::mixerOscillator, 68, synthGreen, 330, 15, KST_SoundIcons::rings16, { 320, 32, 25, 25 }, 71 },
        { 63,
          KST_MeterId::mixerSampler,
          67,
          samplerOrange,
          360,
          16,
          KST_SoundIcons::bars13x16,
          { 350, 32, 25, 25 },
          72 },
        { 65, KST_MeterId::mixerSub, 69, umbraPurple, 390, 17, KST_SoundIcons::waves14, { 379, 33, 26, 22 }, 73 },
    };

    // Boxes without a value display are left as they are.
    void setHelpId (KST_BoxDisplaySlider& box, int helpId)
    {
        if (auto* value = box.getValueDisplay())
            value->helpId = helpId;
    }
}

KST_SoundLowerPanel::KST_SoundLowerPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setSize (420, 150);

    filterTypeItems.push_back (std::make_unique<KST_FilterTypePopItem> ("lp", 0, 1));
    filterTypeItems.push_back (std::make_unique<KST_FilterTypePopItem> ("bp", 1, 2));
    filterTypeItems.push_back (std::make_unique<KST_FilterTypePopItem> ("hp", 2, 3));

    filterTypeBox = std::make_unique<KST_ParameterComboBox> (editor);
    for (const auto& item : filterTypeItems)
        filterTypeBox->getRootMenu()->addItem (*item);
    filterTypeBox->helpId = 47;
    filterTypeBox->setBounds (230, 20, 70, 20);
    comboLookAndFeel.applyTo (*filterTypeBox);
    addAndMakeVisible (*filterTypeBox);

    // The cutoff and resonance boxes and the track switch stack in 30 px steps, at y = 50, 80 and
    // 110, below the type chooser at y = 20.
    cutoffBox = std::make_unique<KST_BoxDisplaySlider> (editor, 70, juce::Colour (accent), " ");
    setHelpId (*cutoffBox, 45);
    cutoffBox->setTopLeftPosition (230, 50);
    addAndMakeVisible (*cutoffBox);

    resonanceBox = std::make_unique<KST_BoxDisplaySlider> (editor, 71, juce::Colour (accent), " ");
    setHelpId (*resonanceBox, 46);
    resonanceBox->setTopLeftPosition (230, 80);
    addAndMakeVisible (*resonanceBox);

    trackButton = std::make_unique<KST_ImageParameterButton> (editor, 73, juce::Colour (accent),
                                                              KST_ButtonStyle::createIcon (KST_SoundIcons::keyboard),
                                                              "track", true);
    trackButton->helpId = 11;
    trackButton->setClickingTogglesState (true);
    trackButton->setBounds (230, 110, 70, 20);
    addAndMakeVisible (*trackButton);

    filterResponse = std::make_unique<KST_FilterResponseContainer> (editor);
    filterResponse->setBounds (20, 20, 200, 80);
    addAndMakeVisible (*filterResponse);

    // Pointers to the member unique_ptrs let one loop fill all three named members in table order.
    std::unique_ptr<KST_ParameterMeterSlider>* sliders[] = { &synthLevelSlider, &samplerLevelSlider,
                                                             &umbraLevelSlider };
    for (int i = 0; i < 3; ++i)
    {
        const auto& channel = mixerChannels[i];
        auto slider = std::make_unique<KST_ParameterMeterSlider> (editor, channel.levelParameter, channel.meterId,
                                                                  channel.onParameter);
        slider->setSliderStyle (juce::Slider::LinearBarVertical);
        // The faders run 64 px from y = 65, ending at 129.
        slider->setBounds (channel.sliderX, 65, 10, 64);
        slider->setMeterColour (juce::Colour (channel.colour));
        slider->helpId = channel.sliderHelpId;
        // The meters pause while an overlay covers the window.
        if (editor != nullptr)
            editor->addAnimatedComponent (slider.get());
        addAndMakeVisible (*slider);
        *sliders[i] = std::move (slider);
    }

    // The switches tint the white of their icons.
    std::unique_ptr<juce::Drawable>* icons[] = { &synthMuteIcon, &samplerMuteIcon, &umbraMuteIcon };
    std::unique_ptr<KST_ImageParameterButton>* buttons[] = { &synthMuteButton, &samplerMuteButton, &umbraMuteButton };
    for (int i = 0; i < 3; ++i)
    {
        const auto& channel = mixerChannels[i];
        *icons[i] = KST_SoundIcons::create (channel.iconSvg, juce::Colours::white);
        auto button = std::make_unique<KST_ImageParameterButton> (editor, channel.onParameter,
                                                                  juce::Colour (channel.colour),
                                                                  (*icons[i])->createCopy(), juce::String(), false);
        button->helpId = channel.buttonHelpId;
        button->setClickingTogglesState (true);
        button->setBounds (channel.buttonBounds);
        addAndMakeVisible (*button);
        *buttons[i] = std::move (button);
    }

    // The two amount boxes sit 80 px apart on the row at y = 110, under the response view. Their
    // icons are the 12 px versions of the source artwork.
    oscillatorAmountBox = std::make_unique<KST_BoxDisplaySlider> (editor, 77, juce::Colour (synthGreen),
                                                                  KST_SoundIcons::create (KST_SoundIcons::rings12,
                                                                                          juce::Colours::white));
    setHelpId (*oscillatorAmountBox, 10);
    oscillatorAmountBox->setTopLeftPosition (20, 110);
    addAndMakeVisible (*oscillatorAmountBox);

    samplerAmountBox = std::make_unique<KST_BoxDisplaySlider> (editor, 76, juce::Colour (samplerOrange),
                                                               KST_SoundIcons::create (KST_SoundIcons::bars12,
                                                                                       juce::Colours::white));
    setHelpId (*samplerAmountBox, 9);
    samplerAmountBox->setTopLeftPosition (100, 110);
    addAndMakeVisible (*samplerAmountBox);
}

KST_SoundLowerPanel::~KST_SoundLowerPanel() = default;

KST_ParameterMeterSlider& KST_SoundLowerPanel::getLevelSlider (int channel) const noexcept
{
    // Any index other than 0 or 1 gives the third channel; for example, 5 returns
    // umbraLevelSlider.
    return channel == 0 ? *synthLevelSlider : (channel == 1 ? *samplerLevelSlider : *umbraLevelSlider);
}

KST_ImageParameterButton& KST_SoundLowerPanel::getMuteButton (int channel) const noexcept
{
    // Uses the same mapping as getLevelSlider, so any other index gives umbraMuteButton.
    return channel == 0 ? *synthMuteButton : (channel == 1 ? *samplerMuteButton : *umbraMuteButton);
}

void KST_SoundLowerPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff414141));
    // The full-height divider separates the filter section from the mixer, whose faders start at x
    // = 330.
    g.drawLine (310.0f, 0.0f, 310.0f, (float) getHeight(), 1.0f);

    g.setColour (juce::Colour (0xff838383));
    KST_PanelText::drawCaption (g, "mixer", { 328, 14, 30, 20 }, juce::Justification::topLeft);
}

void KST_SoundLowerPanel::mouseEnter (const juce::MouseEvent&)
{
    // Both entering and leaving the panel hide the tip.
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_SoundLowerPanel::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}
