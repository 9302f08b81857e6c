/*
 * Builds three radio-grouped tab buttons with makeTab and relays their action messages. Each tab
 * has this bar as an action listener, and actionListenerCallback rebroadcasts each message
 * unchanged to the bar's own listeners. selectTab toggles a tab by name, without that relay.
 */
#include "ui/editor/KST_PanelButtons.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_PanelButton.h"
#include "ui/editor/KST_SoundIcons.h"

const juce::String KST_PanelButtons::synthName { "synth" };
const juce::String KST_PanelButtons::samplerName { "sampler" };
// The suffix goes through CharPointer_UTF8 so juce::String reads the escaped bytes as UTF-8.
const juce::String KST_PanelButtons::umbraName = juce::String ("umbra")
                                                 + juce::String (juce::CharPointer_UTF8 ("\xe2\x84\xa2"));

KST_PanelButtons::KST_PanelButtons (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    juce::ignoreUnused (editor);
    setSize (280, 60);

    // No tab is selected here: the sound panel restores the stored one.
    synthTab = makeTab (synthName, juce::Colour (0xff05ba6e), KST_SoundIcons::rings16, 0);
    samplerTab = makeTab (samplerName, juce::Colour (0xffff8a00), KST_SoundIcons::bars13x16, 90);
    umbraTab = makeTab (umbraName, juce::Colour (0xffb545ec), KST_SoundIcons::waves14, 180);
}

KST_PanelButtons::~KST_PanelButtons()
{
    synthTab.reset();
    samplerTab.reset();
    umbraTab.reset();
    removeAllActionListeners();
}

std::unique_ptr<KST_PanelButton> KST_PanelButtons::makeTab (const juce::String& name, juce::Colour colour,
                                                            const char* iconSvg, int x)
{
    auto tab = std::make_unique<KST_PanelButton> (name, colour, KST_ButtonStyle::createIcon (iconSvg));
    tab->setTopLeftPosition (x, 0);
    // Sharing radioGroup means turning one tab on turns the others off.
    tab->setRadioGroupId (radioGroup, juce::sendNotification);
    tab->setClickingTogglesState (true);
    tab->addActionListener (this);
    addAndMakeVisible (*tab);
    return tab;
}

void KST_PanelButtons::actionListenerCallback (const juce::String& message)
{
    sendActionMessage (message);
}

void KST_PanelButtons::selectTab (const juce::String& name)
{
    KST_PanelButton* tab = nullptr;
    // Names are compared with the static strings; an unknown name leaves tab null and nothing
    // changes.
    if (name == synthName)
        tab = synthTab.get();
    else if (name == samplerName)
        tab = samplerTab.get();
    else if (name == umbraName)
        tab = umbraTab.get();

    if (tab != nullptr)
        tab->setToggleState (true, juce::dontSendNotification);
}

void KST_PanelButtons::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff414141));
    // The left edge at x 0.5 keeps the 1-pixel line inside the bar; the other two lines mark where
    // the second and third tabs start.
    g.drawLine (0.5f, 0.0f, 0.5f, 60.0f, 1.0f);
    g.drawLine (90.0f, 0.0f, 90.0f, 60.0f, 1.0f);
    g.drawLine (180.0f, 0.0f, 180.0f, 60.0f, 1.0f);
}
