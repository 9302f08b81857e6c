#include "ui/editor/KST_SoundPanel.h"

#include "content/KST_ModelManager.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_OscillatorPanel.h"
#include "ui/editor/KST_PanelButtons.h"
#include "ui/editor/KST_PanelText.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_SoundLowerPanel.h"
#include "ui/editor/KST_SubPanel.h"

namespace
{
    juce::ComponentAnimator& pageAnimator()
    {
        return juce::Desktop::getInstance().getAnimator();
    }
}

KST_SoundPanel::KST_SoundPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setSize (420, 590);

    tabs = std::make_unique<KST_PanelButtons> (editor);
    tabs->setTopLeftPosition (150, 0);
    tabs->addActionListener (this);
    addAndMakeVisible (*tabs);

    umbraPage = std::make_unique<KST_SubPanel> (editor);
    umbraPage->setTopLeftPosition (0, 60);
    addChildComponent (*umbraPage);

    oscillatorPage = std::make_unique<KST_OscillatorPanel> (editor);
    oscillatorPage->setTopLeftPosition (0, 60);
    addChildComponent (*oscillatorPage);

    samplerPage = std::make_unique<KST_SamplerPanel> (editor);
    samplerPage->setTopLeftPosition (0, 60);
    samplerPage->addActionListener (this);
    addChildComponent (*samplerPage);

    lowerPanel = std::make_unique<KST_SoundLowerPanel> (editor);
    lowerPanel->setTopLeftPosition (0, 440);
    addAndMakeVisible (*lowerPanel);

    // The model manager seeds "synth", so a first opening shows the synth page.
    juce::String page = KST_PanelButtons::synthName;
    if (auto* settings = editor != nullptr ? editor->getModelManager() : nullptr)
        page = settings->getValue (settingKey, page);
    if (pageFor (page) == nullptr)
        page = KST_PanelButtons::synthName;

    tabs->selectTab (page);
    switchSubPanel (page, false);
}

KST_SoundPanel::~KST_SoundPanel() = default;

juce::Component* KST_SoundPanel::pageFor (const juce::String& name) const
{
    if (name == KST_PanelButtons::synthName)
        return oscillatorPage.get();
    if (name == KST_PanelButtons::samplerName)
        return samplerPage.get();
    if (name == KST_PanelButtons::umbraName)
        return umbraPage.get();
    return nullptr;
}

void KST_SoundPanel::actionListenerCallback (const juce::String& message)
{
    if (message.contains ("show save sample to factory"))
        sendActionMessage (message);
    else
        switchSubPanel (message, true);
}

void KST_SoundPanel::switchSubPanel (const juce::String& name, bool animate)
{
    // Only a tab's name is a page, and only a page is remembered: anything else stored here
    // would leave the panel without a page at the next opening.
    auto* incoming = pageFor (name);
    if (incoming == nullptr)
        return;

    juce::Component* outgoing[2] = {};
    double outgoingStartSpeed = 0.3;
    if (incoming == oscillatorPage.get())
    {
        outgoing[0] = samplerPage.get();
        outgoing[1] = umbraPage.get();
    }
    else if (incoming == samplerPage.get())
    {
        outgoing[0] = oscillatorPage.get();
        outgoing[1] = umbraPage.get();
    }
    else
    {
        outgoing[0] = samplerPage.get();
        outgoing[1] = oscillatorPage.get();
        outgoingStartSpeed = 0.0;
    }

    if (animate)
    {
        incoming->setAlpha (0.5f);
        fadePage (*incoming, 1.0f, fadeInMs, 0.3);

        for (auto* page : outgoing)
        {
            if (page == shownPage)
                fadePage (*page, 0.0f, fadeOutMs, outgoingStartSpeed);
            else if (! pageAnimator().isAnimating (page))
            {
                // Not on screen: a fade would flash a picture of a page the user never saw.
                // It takes the fade's end state at once; one still fading out keeps its fade.
                page->setAlpha (0.0f);
                page->setVisible (false);
            }
        }
    }
    else
    {
        incoming->setVisible (true);
        for (auto* page : outgoing)
            page->setVisible (false);
    }

    shownPage = incoming;

    if (auto* settings = editor != nullptr ? editor->getModelManager() : nullptr)
        settings->setValue (settingKey, name);
}

void KST_SoundPanel::fadePage (juce::Component& page, float alpha, int milliseconds, double startSpeed)
{
    // A picture of the page carries the fade, so the page itself takes clicks only once it is
    // over. That picture is scaled for the display it lies on; without any display (a headless
    // host) the page takes its end state at once.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        pageAnimator().cancelAnimation (&page, false);
        page.setAlpha (alpha);
        page.setVisible (alpha > 0.0f);
        return;
    }

    pageAnimator().animateComponent (&page, page.getBounds(), alpha, milliseconds, true, startSpeed, 1.0);
}

void KST_SoundPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto wf = (float) w, hf = (float) h;

    // The lower panel's background. Rectangles keep their exact edges, and the square top
    // starts under the upper block, as in the effect sections (KST_EffectPanel::paint).
    g.setColour (juce::Colour (0xff2e3134));
    g.fillRect (juce::Rectangle<float> (0.0f, hf - 154.0f, wf, 14.0f));
    g.fillRoundedRectangle (0.0f, hf - 150.0f, wf, 150.0f, 2.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2d3034), wf / 2.0f, 0.0f, juce::Colour (0xff1c1f22),
                                             wf / 2.0f, hf - 150.0f, false));
    g.fillRoundedRectangle (0.0f, 0.0f, wf, hf - 150.0f, 2.0f);

    g.setColour (juce::Colour (0xff1c1f22));
    g.fillRect (juce::Rectangle<float> (0.0f, hf - 154.0f, wf, 4.0f));

    // Under the tabs: the chosen tab draws its own coloured line over it.
    g.setColour (juce::Colour (0xff414141));
    g.drawLine (0.0f, hf - 530.0f - 0.5f, wf, hf - 530.0f - 0.5f, 1.0f);

    g.setColour (juce::Colour (0xfffffaf8));
    const auto title = KST_ButtonStyle::titleFont();
    g.setFont (title);
    g.drawText ("sound", KST_PanelText::fitBox (title, "sound", { 20, 20, 60, 20 }, juce::Justification::centredLeft),
                juce::Justification::centredLeft, true);
}

void KST_SoundPanel::paintOverChildren (juce::Graphics& g)
{
    // Over the pages and the lower panel, which a zoom such as 70 % widens over the device
    // pixels that the lines fall in.
    const auto wf = (float) getWidth(), hf = (float) getHeight();
    g.setColour (juce::Colour (0xff414141));
    g.drawLine (0.0f, hf - 150.0f + 0.5f, wf, hf - 150.0f + 0.5f, 1.0f);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (wf - 1.0f, 0.0f), juce::jmax (hf - 1.0f, 0.0f), 2.0f, 1.0f);
}
