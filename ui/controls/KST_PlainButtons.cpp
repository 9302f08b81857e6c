/*
 * Provides small custom-painted buttons. Each overrides paintButton and derives its colours from
 * the hover and pressed flags. Icon buttons draw one of three prepared copies of their icon, made
 * by makeStateIcons with the same 0.5 and 0.8 brightening that brightenForState gives to text.
 * KST_Button shows a help tip on hover when it has an editor and a help id. It takes fill, outline
 * and text from colour ids, chosen by toggle state only when clicking toggles it.
 */
#include "ui/controls/KST_PlainButtons.h"

#include "ui/controls/KST_ButtonIcons.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"

namespace
{
    // Draw state of an icon button: the copy that matches the pressed and hover flags.
    juce::Drawable* pickIcon (bool down, bool highlighted, const std::unique_ptr<juce::Drawable>& normal,
                              const std::unique_ptr<juce::Drawable>& hover,
                              const std::unique_ptr<juce::Drawable>& pressed)
    {
        // Pressed wins over hover. A copy may be null, so callers check the result before drawing.
        return down ? pressed.get() : (highlighted ? hover.get() : normal.get());
    }

    // Text and image buttons lighten by a half under the mouse and by 0.8 when pressed.
    juce::Colour brightenForState (juce::Colour colour, bool highlighted, bool down)
    {
        return down ? colour.brighter (0.8f) : (highlighted ? colour.brighter (0.5f) : colour);
    }
}

//==============================================================================
KST_TextButton::KST_TextButton (const juce::String& textToShow, int size)
    : juce::Button (textToShow), text (textToShow), fontSize (size)
{
    // The width is measured only for the two known sizes; any other size starts at width 0 for the
    // owner to set. The height always equals the font size.
    const int width = (fontSize == 14 || fontSize == 20) ? KST_ButtonStyle::textWidth (font(), text) : 0;
    setSize (width, fontSize);
}

juce::Font KST_TextButton::font() const
{
    return fontSize == 20 ? KST_ButtonStyle::titleFont() : KST_ButtonStyle::defaultFont();
}

void KST_TextButton::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

void KST_TextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The on colour is used only when the button is toggled on and that colour id was explicitly
    // set; otherwise the stored text colour applies.
    const bool useOnColour = getToggleState() && isColourSpecified (juce::TextButton::textColourOnId);
    const auto colour = useOnColour ? findColour (juce::TextButton::textColourOnId) : textColour;

    g.setColour (brightenForState (colour, highlighted, down));
    g.setFont (KST_ButtonStyle::defaultFont().withHeight ((float) fontSize));
    g.drawText (text, 0, 0, getWidth(), getHeight(), juce::Justification::topLeft, true);
}

//==============================================================================
KST_ImageButton::KST_ImageButton (std::unique_ptr<juce::Drawable> iconToUse, const juce::String& name,
                                  juce::Colour colourToUse, bool fit)
    : juce::Button (name), colour (colourToUse), fitToBounds (fit)
{
    // A null icon leaves icon empty; the state copies are then made from the button's colour with
    // the same 0.5 and 0.8 amounts as the text buttons.
    if (iconToUse != nullptr)
        icon = iconToUse->createCopy();
    KST_ButtonStyle::makeStateIcons (*this, colour, 0.5f, 0.8f);
}

void KST_ImageButton::setIconOffset (int verticalOffset)
{
    // The horizontal offset is always reset, so only the vertical offset applies.
    iconOffsetX = 0;
    iconOffsetY = verticalOffset;
    repaint();
}

void KST_ImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto* copy = pickIcon (down, highlighted, normalIcon, hoverIcon, downIcon);
    if (copy == nullptr)
        return;

    if (fitToBounds)
    {
        // Scaled to fill the button while keeping its aspect ratio, centred.
        copy->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        return;
    }

    // Otherwise the icon is drawn at its natural size and centred. Its own origin is subtracted
    // because the drawable's content need not start at (0, 0). Example: for a 30 × 20 button and a
    // 10 × 8 icon whose bounds start at (2, 1), x = 10 and y = 6, so it is drawn at (8, 5) and its
    // ink lands at (10, 6).
    const auto own = KST_ButtonStyle::iconBounds (copy);
    const int iconWidth = (int) own.getWidth(), iconHeight = (int) own.getHeight();
    const int x = getWidth() / 2 - iconWidth / 2 + iconOffsetX;
    const int y = getHeight() / 2 - iconHeight / 2 + iconOffsetY;
    copy->drawAt (g, (float) x - own.getX(), (float) y - own.getY(), 1.0f);
}

//==============================================================================
KST_ImageTextButton::KST_ImageTextButton (KST_EditorInterface* editorToUse, const juce::String& textToShow,
                                          juce::Colour background, juce::Colour textColourToUse)
    : juce::Button (textToShow),
      editor (editorToUse),
      text (textToShow),
      backgroundColour (background),
      textColour (textColourToUse),
      icon (KST_ButtonStyle::createIcon (KST_ButtonIcons::linkArrow))
{
    KST_ButtonStyle::makeStateIcons (*this, textColour, 0.5f, 0.8f);
}

void KST_ImageTextButton::setOutlineOnly()
{
    isFilled = false;
    repaint();
}

void KST_ImageTextButton::setLargeText()
{
    fontSize = 20;
    repaint();
}

void KST_ImageTextButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto background = backgroundColour;
    // Only a visible background lights up, and only under the mouse.
    if (background.getAlpha() != 0 && highlighted)
        background = background.brighter (down ? 0.13f : 0.1f);

    g.setColour (background);
    // In outline mode the background colour is used only for a 1-pixel frame.
    if (isFilled)
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
    else
        g.drawRect (getLocalBounds(), 1);

    // The icon is a square a third of the height, 10 pixels from the right edge and s down.
    // Example: at height 30 it is 10 × 10 at y 10, centred vertically.
    const int s = getHeight() / 3;
    if (auto* copy = pickIcon (down, highlighted, normalIcon, hoverIcon, downIcon))
        copy->drawWithin (g, juce::Rectangle<int> (getWidth() - s - 10, s, s, s).toFloat(),
                          juce::RectanglePlacement::stretchToFit, 1.0f);

    g.setColour (brightenForState (textColour, highlighted, down));
    // Other sizes keep whatever font the Graphics context already has.
    if (fontSize == 14)
        g.setFont (KST_ButtonStyle::defaultFont());
    else if (fontSize == 20)
        g.setFont (KST_ButtonStyle::titleFont());
    g.drawText (text, 10, 0, getWidth(), getHeight(), juce::Justification::centredLeft, false);
}

//==============================================================================
KST_LogoButton::KST_LogoButton() : logo (KST_ButtonStyle::createIcon (KST_ButtonIcons::logo))
{
    if (logo != nullptr)
        logo->replaceColour (juce::Colour (0xffffd307), juce::Colour (0xfffcc400));
}

void KST_LogoButton::paintButton (juce::Graphics& g, bool, bool)
{
    if (logo != nullptr)
        logo->drawWithin (g, getLocalBounds().toFloat(),
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop, 1.0f);
}

//==============================================================================
KST_CircleButton::KST_CircleButton (const juce::String& textToShow) : juce::TextButton (textToShow), text (textToShow)
{
}

void KST_CircleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The fill comes from the button's colour id, while the text starts from a fixed grey.
    auto fill = findColour (juce::TextButton::buttonColourId);
    const juce::Colour grey (0xff838383);
    auto textColour = grey;

    // Pressed lightens the text less than hover does.
    if (down)
    {
        fill = fill.brighter (0.05f);
        textColour = grey.brighter (0.4f);
    }
    else if (highlighted)
    {
        fill = fill.brighter (0.1f);
        textColour = grey.brighter (0.8f);
    }

    g.setColour (fill);
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (textColour);
    g.setFont (KST_ButtonStyle::defaultFont());
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
KST_Button::KST_Button (KST_EditorInterface* editorToUse, const juce::String& identifierToUse,
                        const juce::String& textToShow)
    : juce::Button (textToShow), editor (editorToUse), identifier (identifierToUse), text (textToShow)
{
}

// With no editor and a help id of -1, this button never shows a help tip.
KST_Button::KST_Button (const juce::String& textToShow) : KST_Button (nullptr, {}, textToShow) {}

void KST_Button::mouseEnter (const juce::MouseEvent&)
{
    // The help tip appears only with both an editor and a non-negative help id.
    if (editor != nullptr && helpId >= 0)
        editor->showHelpTip (helpId, true);
}

void KST_Button::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr && helpId >= 0)
        editor->hideHelpTip();
}

void KST_Button::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::Colour fill, outline, textColour;

    // Toggle buttons take their colours from the on or off ids by state. Plain buttons always use
    // the on ids and brighten their text more strongly when hovered or pressed.
    if (getClickingTogglesState())
    {
        const bool on = getToggleState();
        fill = findColour (on ? fillOnColourId : fillOffColourId);
        outline = findColour (on ? outlineOnColourId : outlineOffColourId);
        textColour = findColour (on ? textOnColourId : textOffColourId);

        if (down || highlighted)
        {
            const float amount = down ? 0.13f : 0.1f;
            fill = fill.brighter (amount);
            outline = outline.brighter (amount);
            textColour = textColour.brighter (amount);
        }
    }
    else
    {
        fill = findColour (fillOnColourId);
        outline = findColour (outlineOnColourId);
        textColour = findColour (textOnColourId);

        if (down || highlighted)
        {
            const float amount = down ? 0.13f : 0.1f;
            fill = fill.brighter (amount);
            outline = outline.brighter (amount);
            textColour = textColour.brighter (down ? 0.8f : 0.5f);
        }
    }

    // The rectangle is inset by half a pixel and its size never goes below zero, so tiny or empty
    // bounds draw nothing odd.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0),
                                    (float) juce::jmax (getHeight() - 1, 0));

    g.setColour (fill);
    if (roundedCorners)
        g.fillRoundedRectangle (r, 2.0f);
    else
        g.fillRect (r);

    // Stroked on the half-pixel rectangle, so the outline covers the edge pixels exactly.
    g.setColour (outline);
    if (roundedCorners)
    {
        g.drawRoundedRectangle (r, 2.0f, 1.0f);
    }
    else
    {
        juce::Path frame;
        frame.addRectangle (r);
        g.strokePath (frame, juce::PathStrokeType (1.0f));
    }

    g.setColour (textColour);
    g.setFont (KST_ButtonStyle::defaultFont().withHeight ((float) fontSize));
    // The text is centred at the button's font size, without ellipsis.
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}
