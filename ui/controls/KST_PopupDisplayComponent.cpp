/*
 * Fills in the value bubble. The owner adds it to a window, writes its title, then calls
 * setValueText or setValueTextBeside on each change; both store the text and place the bubble
 * through the base class's setPosition. The base class then sizes the bubble from getContentSize,
 * and paintContent draws the title, value and unit in that area.
 */
#include "ui/controls/KST_PopupDisplayComponent.h"

#include "ui/controls/KST_ParameterFonts.h"

namespace
{
    // This is the gap setPosition keeps between the bubble and the area it points at.
    constexpr int distanceFromTarget = 15;
    constexpr int besideShift = 16;
    // The value line starts 8 in; the unit keeps to the lower right corner, 5 from the edge,
    // in a box 25 wide unless its text needs more, and stays 6 clear of the value.
    constexpr int valueLeft = 8, unitRight = 5, unitBox = 25, unitGap = 6;

    juce::Font unitFont()
    {
        return KST_ParameterFonts::defaultFont().withHeight (12.0f);
    }
    const juce::Colour titleColour { 0xffffffff };
    const juce::Colour valueColour { 0xfffcc400 };
}

KST_PopupDisplayComponent::KST_PopupDisplayComponent (juce::Component* targetToUse, const juce::String& unit)
    : target (targetToUse), unitText (unit)
{
    setAlwaysOnTop (true);
}

void KST_PopupDisplayComponent::addTo (juce::Component* window)
{
    if (window != nullptr)
        window->addChildComponent (this);
}

void KST_PopupDisplayComponent::removeFrom (juce::Component* window)
{
    // Nothing happens unless this window is the parent, so a call naming another window leaves the
    // bubble where it is.
    if (window != nullptr && getParentComponent() == window)
    {
        setVisible (false);
        window->removeChildComponent (this);
    }
}

bool KST_PopupDisplayComponent::storeValueText (const juce::String& text)
{
    if (text == valueText)
        return false;
    valueText = text;
    repaint();
    return true;
}

void KST_PopupDisplayComponent::setValueText (const juce::String& text)
{
    storeValueText (text);
    if (target != nullptr)
        setPosition (target, distanceFromTarget);
}

void KST_PopupDisplayComponent::setValueTextBeside (const juce::String& text)
{
    storeValueText (text);
    // Without a parent or a target, the bubble points at an empty rectangle at x -16, y 0.
    juce::Rectangle<int> area (-besideShift, 0, 0, 0);
    // The target's bounds are converted into the parent's coordinates, which are the ones the
    // rectangle form of setPosition works in.
    if (auto* parent = getParentComponent(); parent != nullptr && target != nullptr)
        area = parent->getLocalArea (target, target->getLocalBounds()).translated (-besideShift, 0);
    setPosition (area, distanceFromTarget);
}

void KST_PopupDisplayComponent::getContentSize (int& width, int& height)
{
    if (title.isEmpty() || valueText.isEmpty())
    {
        width = height = 0;
        return;
    }
    const auto font = KST_ParameterFonts::valueFont();
    const int valueWidth = KST_ParameterFonts::textWidth (font, valueText);
    // Example: value 40 wide, title 60 wide gives 90; a unit 50 wide then needs 8 + 40 + 6 + 50 +
    // 5 = 109, so the width is 109.
    width = juce::jmax (valueWidth + 30, KST_ParameterFonts::textWidth (font, title) + 30);
    // Some units are wider than their corner ("semi tone"): the bubble grows to hold them whole
    // beside the value.
    width = juce::jmax (width, valueLeft + valueWidth + unitGap + KST_ParameterFonts::textWidth (unitFont(), unitText)
                                   + unitRight);
    height = 45;
}

void KST_PopupDisplayComponent::paintContent (juce::Graphics& g, int width, int height)
{
    // With the fixed height of 45, half is 22: the title takes rows 0 to 21 and the value starts
    // at 22.
    const int half = height / 2;

    g.setFont (KST_ParameterFonts::defaultFont());
    g.setColour (titleColour);
    g.drawFittedText (title.toLowerCase(), 8, 0, width, half, juce::Justification::left, 5);

    g.setFont (KST_ParameterFonts::valueFont());
    g.setColour (valueColour);
    g.drawFittedText (valueText.toLowerCase(), valueLeft, half, width, half, juce::Justification::left, 5);

    g.setFont (unitFont());
    // This matches the unit width getContentSize allowed for, so the right-aligned unit ends 5
    // from the edge in the bottom 20 rows.
    const int unitWidth = juce::jmax (unitBox, KST_ParameterFonts::textWidth (unitFont(), unitText));
    g.drawText (unitText, width - unitRight - unitWidth, height - 20, unitWidth, 20, juce::Justification::right, true);
}
