/*
 * An icon-and-caption toggle that either mirrors one on/off parameter or acts as a free toggle.
 * Clicks go through onClick to writeToggleState, which writes only in the bound form. Parameter
 * changes come back through parameterValueChanged, which sets the toggle state without notifying.
 * paintButton picks one of six pre-tinted icon copies by on, down and hover, and lays the caption
 * beside it. Both the frame and the content are dimmed by the fade amount.
 */
#include "ui/controls/KST_ImageParameterButton.h"

#include "ui/controls/KST_ButtonStyle.h"

#include <cmath>

KST_ImageParameterButton::KST_ImageParameterButton (KST_EditorInterface* editorToUse, int index, juce::Colour on,
                                                    std::unique_ptr<juce::Drawable> iconToUse,
                                                    const juce::String& nameToShow, bool frame)
    : juce::Button (nameToShow),
      KST_ParameterBinding (editorToUse, index),
      onColour (on),
      name (nameToShow),
      isBound (true),
      drawFrame (frame),
      textFirst (true)
{
    onClick = [this] { writeToggleState(); };
    makeIcons (std::move (iconToUse));
    // The initial state is set without notification, so constructing the button never writes the
    // parameter.
    setToggleState (getParameterRealValue() != 0.0f, juce::dontSendNotification);
}

KST_ImageParameterButton::KST_ImageParameterButton (KST_EditorInterface* editorToUse, juce::Colour on,
                                                    std::unique_ptr<juce::Drawable> iconToUse,
                                                    const juce::String& nameToShow, bool first)
    : juce::Button (nameToShow),
      KST_ParameterBinding (editorToUse, -1),
      onColour (on),
      name (nameToShow),
      isBound (false),
      drawFrame (false),
      textFirst (first)
{
    onClick = [this] { writeToggleState(); };
    makeIcons (std::move (iconToUse));
}

KST_ImageParameterButton::~KST_ImageParameterButton()
{
    unbindParameter();
}

void KST_ImageParameterButton::makeIcons (std::unique_ptr<juce::Drawable> source)
{
    // With no source icon, no copies are made, so iconFor returns null and paintButton draws only
    // the caption.
    if (source == nullptr)
        return;

    icon = source->createCopy();
    // The brightening amounts 0.08 and 0.16 passed here are the ones paintButton uses for hover
    // and pressed.
    KST_ButtonStyle::makeOnOffIcons (*this, onColour, juce::Colour (offColour), 0.08f, 0.16f);
}

void KST_ImageParameterButton::writeToggleState()
{
    // In a gesture of its own, so that a host records the switch as automation.
    if (isBound)
        writeParameterValueInOneGesture (getToggleState() ? 1.0f : 0.0f);
}

const juce::Drawable* KST_ImageParameterButton::iconFor (bool on, bool down, bool hovered) const
{
    if (on)
        return down ? downOnIcon.get() : (hovered ? hoverOnIcon.get() : normalOnIcon.get());
    return down ? downOffIcon.get() : (hovered ? hoverOffIcon.get() : normalOffIcon.get());
}

void KST_ImageParameterButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const bool on = getToggleState();
    auto base = juce::Colour (frameColour);
    auto tint = on ? onColour : juce::Colour (offColour);

    // Pressed wins over hover.
    if (down || isHovered)
    {
        // isHovered is the button's own flag, set in mouseEnter and mouseExit; the highlighted
        // argument is ignored.
        const float amount = down ? 0.16f : 0.08f;
        base = base.brighter (amount);
        tint = tint.brighter (amount);
    }

    g.setColour (base.interpolatedWith (base.darker (0.4f), fadeAmount));
    if (drawFrame)
        g.drawRect (getLocalBounds(), 1);

    const int w = getWidth(), h = getHeight();
    const int inset = 4 + extraIconInset;
    const auto font = KST_ButtonStyle::defaultFont();
    const int textWidth = KST_ButtonStyle::textWidth (font, name);

    // Caption first: the icon keeps its own width and 3 pixels either side; a caption that
    // would run into it (in the typeface we embed, "s-chain" in 70 pixels) is fitted narrower.
    int textSpace = textWidth;
    // Example: with w = 70, an icon 20 wide and a caption 45 wide, textSpace = min(45, 70 − 12 −
    // 20) = 38. The caption is squeezed into 38 pixels at x = 6, and the icon gets x = 44 and
    // width 26.
    if (textFirst)
        textSpace = juce::jmin (textWidth,
                                w - 12 - (int) std::ceil (KST_ButtonStyle::iconBounds (icon.get()).getWidth()));
    const bool squeezed = textSpace < textWidth;

    g.setFont (font);
    g.setColour (tint.interpolatedWith (juce::Colour (0xff3c3c3c), fadeAmount));
    // When the caption comes last it starts textWidth + 6 from the right edge, and the icon takes
    // the width to its left.
    const juce::Rectangle<int> textArea (textFirst ? 6 : w - textWidth - 6, 0, squeezed ? textSpace : w, h);
    g.drawFittedText (name, textArea, juce::Justification::left, 1);

    const juce::Rectangle<float> iconArea ((float) (textFirst ? textSpace + 6 : 0), (float) inset,
                                           (float) (w - textSpace - 6), (float) (h - 2 * inset));
    // The icon's opacity falls as the fade amount rises.
    if (auto* copy = iconFor (on, down, isHovered))
        copy->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f - fadeAmount);
}

void KST_ImageParameterButton::mouseEnter (const juce::MouseEvent&)
{
    showHelpTip();
    isHovered = true;
    repaint();
}

void KST_ImageParameterButton::mouseExit (const juce::MouseEvent&)
{
    hideHelpTip();
    isHovered = false;
    repaint();
}

void KST_ImageParameterButton::parameterValueChanged (float, float realValue, int, bool)
{
    // dontSendNotification keeps onClick from firing, so a value that arrives from the parameter
    // is not written back.
    setToggleState (realValue != 0.0f, juce::dontSendNotification);
}

void KST_ImageParameterButton::fadeChanged()
{
    repaint();
}
