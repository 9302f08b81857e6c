#include "ui/controls/KST_PopupDisplayComponent.h"

#include "ui/controls/KST_ParameterFonts.h"

namespace
{
    constexpr int distanceFromTarget = 15;
    constexpr int besideShift = 16;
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
    juce::Rectangle<int> area (-besideShift, 0, 0, 0);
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
    width = juce::jmax (KST_ParameterFonts::textWidth (font, valueText) + 30,
                        KST_ParameterFonts::textWidth (font, title) + 30);
    height = 45;
}

void KST_PopupDisplayComponent::paintContent (juce::Graphics& g, int width, int height)
{
    const int half = height / 2;

    g.setFont (KST_ParameterFonts::defaultFont());
    g.setColour (titleColour);
    g.drawFittedText (title.toLowerCase(), 8, 0, width, half, juce::Justification::left, 5);

    g.setFont (KST_ParameterFonts::valueFont());
    g.setColour (valueColour);
    g.drawFittedText (valueText.toLowerCase(), 8, half, width, half, juce::Justification::left, 5);

    g.setFont (KST_ParameterFonts::defaultFont().withHeight (12.0f));
    g.drawText (unitText, width - 30, height - 20, 25, 20, juce::Justification::right, true);
}
