/*
 * A power switch bound to one parameter. A click toggles the button, and its own listener writes 1
 * or 0 in a single gesture. A change arriving from the parameter sets the toggle without
 * notification, so it is not written back. Painting strokes a ring that is open at the top and a
 * bar through the gap.
 */
#include "ui/controls/KST_OnOffButton.h"

KST_OnOffButton::KST_OnOffButton (KST_EditorInterface* editorToUse, int index)
    : juce::Button ("OnOff"), KST_ParameterBinding (editorToUse, index)
{
    addListener (this);
    setClickingTogglesState (true);
    // Any non-zero real value counts as on. dontSendNotification keeps this initial state from
    // reaching buttonClicked and writing the parameter.
    setToggleState (getParameterRealValue() != 0.0f, juce::dontSendNotification);
}

KST_OnOffButton::~KST_OnOffButton()
{
    // This unbinds before the base destructor does, so no parameter callback reaches the button
    // while it is being torn down. A second unbind there is a no-op.
    unbindParameter();
    removeListener (this);
}

void KST_OnOffButton::buttonClicked (juce::Button*)
{
    writeParameterValueInOneGesture (getToggleState() ? 1.0f : 0.0f);
}

void KST_OnOffButton::parameterValueChanged (float, float realValue, int index, bool)
{
    if (index != parameterIndex)
        return;
    setToggleState (realValue != 0.0f, juce::dontSendNotification);
}

juce::Path KST_OnOffButton::createPowerRing (int width, int height)
{
    // The radius fits the smaller half-side minus one pixel, using integer halving. A 25 x 30
    // button gives min(15, 12) - 1 = 11.
    const float radius = (float) (juce::jmin (height / 2, width / 2) - 1);
    juce::Path path;
    // The angles run clockwise from 12 o'clock, which is angle zero here. The arc spans from 36
    // degrees to 324 degrees, leaving the gap centred at the top.
    path.addCentredArc ((float) width * 0.5f, (float) height * 0.5f, radius, radius, 0.0f, 0.6283185f, 5.654867f, true);
    return path;
}

void KST_OnOffButton::addPowerBar (juce::Path& path, int width)
{
    path.startNewSubPath ((float) width * 0.5f, 0.0f);
    // The bar drops from the top edge to width / 2.2222. A 22-pixel button gives about 9.9.
    path.lineTo ((float) width * 0.5f, (float) width / 2.2222f);
}

void KST_OnOffButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressing brightens the colour more than hovering does.
    auto colour = getToggleState() ? onColour : juce::Colour (offColour);
    if (down)
        colour = colour.brighter (0.2f);
    else if (highlighted)
        colour = colour.brighter (0.1f);

    const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (colour);

    // The ring is stroked, then stroked again together with the bar.
    auto path = createPowerRing (getWidth(), getHeight());
    g.strokePath (path, stroke);
    addPowerBar (path, getWidth());
    g.strokePath (path, stroke);
}
