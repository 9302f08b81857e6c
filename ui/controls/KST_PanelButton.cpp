/*
 * A tab button that draws its icon and name through the shared button style. It gets a faint fill
 * when hovered and an underline while toggled on. A click that leaves it toggled on broadcasts the
 * button's name as an action message. A click that leaves it off sends nothing.
 */
#include "ui/controls/KST_PanelButton.h"

#include "ui/controls/KST_ButtonStyle.h"

KST_PanelButton::KST_PanelButton (const juce::String& nameToShow, juce::Colour colourToUse,
                                  std::unique_ptr<juce::Drawable> iconToUse)
    : juce::Button (nameToShow), name (nameToShow), colour (colourToUse)
{
    if (iconToUse != nullptr)
    {
        // The copy gets the tab colour in place of pure black. The passed-in icon is released when
        // the constructor returns.
        icon = iconToUse->createCopy();
        icon->replaceColour (juce::Colours::black, colour);
    }

    setSize (90, 60);
    addListener (this);
    // A tab reacts when the mouse is pressed, not released.
    setTriggeredOnMouseDown (true);
}

KST_PanelButton::~KST_PanelButton()
{
    removeListener (this);
    removeAllActionListeners();
}

void KST_PanelButton::buttonClicked (juce::Button*)
{
    if (getToggleState())
        sendActionMessage (getName());
}

int KST_PanelButton::getIconX() const
{
    // The caption is laid out within 84 pixels of the 90-pixel tab. With no icon, the null pointer
    // is handed to the style as it is.
    return KST_ButtonStyle::iconCaptionStart (icon.get(), name, 84);
}

int KST_PanelButton::getTextX() const
{
    // The name starts 6 pixels after the icon's width.
    return getIconX() + (int) KST_ButtonStyle::iconBounds (icon.get()).getWidth() + 6;
}

void KST_PanelButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (highlighted)
        g.fillAll (juce::Colour (0x14ffffff));

    KST_ButtonStyle::drawIconAndCaption (g, icon.get(), name, colour, 84, getWidth(), getHeight());

    if (getToggleState())
    {
        g.setColour (colour);
        // The underline spans x 1 to 89. It sits half a pixel above the bottom so the 1-pixel line
        // stays inside the component.
        g.drawLine (1.0f, (float) getHeight() - 0.5f, 89.0f, (float) getHeight() - 0.5f, 1.0f);
    }
}
