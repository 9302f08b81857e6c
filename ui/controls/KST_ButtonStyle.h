#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Fonts, icon making and tinting shared by the editor's buttons, combo boxes and selectors.
namespace KST_ButtonStyle
{
    // The look-and-feel's named fonts: "AS Circular Book" at 14 and 20 pixels.
    juce::Font defaultFont();
    juce::Font titleFont();

    // Integer ceiling of the text's width in the font.
    int textWidth (const juce::Font& font, const juce::String& text);

    // A drawable made from SVG text compiled into the plug-in; null when the text is not SVG.
    std::unique_ptr<juce::Drawable> createIcon (const char* svgText);

    // A copy of the icon with one colour of its artwork replaced.
    std::unique_ptr<juce::Drawable> tintedCopy (const juce::Drawable& icon, juce::Colour from, juce::Colour to);

    // Copies of white artwork tinted for the normal look and brightened by the hover and
    // pressed amounts.
    struct StateIcons
    {
        std::unique_ptr<juce::Drawable> normal, hover, down;
    };
    StateIcons tintStates (const juce::Drawable* icon, juce::Colour colour, float hoverAmount, float downAmount);

    // Fills a button's normalIcon, hoverIcon and downIcon from its icon.
    template <typename ButtonType>
    void makeStateIcons (ButtonType& button, juce::Colour colour, float hoverAmount, float downAmount)
    {
        auto states = tintStates (button.icon.get(), colour, hoverAmount, downAmount);
        button.normalIcon = std::move (states.normal);
        button.hoverIcon = std::move (states.hover);
        button.downIcon = std::move (states.down);
    }

    // Fills a button's six on and off copies (normalOnIcon ... downOffIcon) from its icon.
    template <typename ButtonType>
    void makeOnOffIcons (ButtonType& button, juce::Colour on, juce::Colour off, float hoverAmount, float downAmount)
    {
        auto onStates = tintStates (button.icon.get(), on, hoverAmount, downAmount);
        auto offStates = tintStates (button.icon.get(), off, hoverAmount, downAmount);
        button.normalOnIcon = std::move (onStates.normal);
        button.hoverOnIcon = std::move (onStates.hover);
        button.downOnIcon = std::move (onStates.down);
        button.normalOffIcon = std::move (offStates.normal);
        button.hoverOffIcon = std::move (offStates.hover);
        button.downOffIcon = std::move (offStates.down);
    }

    // The artwork's own width and height (its SVG size).
    juce::Rectangle<float> iconBounds (const juce::Drawable* icon);

    // An icon followed, 6 pixels on, by a caption in the default font, the pair centred in the
    // first `span` pixels: the x where the icon starts, and the drawing of both (icon at its own
    // size, vertically centred; caption centred-left with ellipsis, in `captionColour`).
    int iconCaptionStart (const juce::Drawable* icon, const juce::String& caption, int span);
    void drawIconAndCaption (juce::Graphics& g, const juce::Drawable* icon, const juce::String& caption,
                             juce::Colour captionColour, int span, int width, int height);
}
