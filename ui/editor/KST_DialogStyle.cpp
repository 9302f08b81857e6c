/*
 * Applies the browser dialogs' shared colours and fonts to JUCE widgets, and adds two helpers: a
 * platform message box and a hit test for clicks on overlays. Each function only sets state on
 * what it is given and keeps nothing itself, so calling it again restyles the same widget. Colours
 * come from the outline and accent constants of the header.
 */
#include "ui/editor/KST_DialogStyle.h"

#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_PlainButtons.h"

void KST_DialogStyle::styleNameField (juce::TextEditor& field, juce::Colour background)
{
    field.setMultiLine (false);
    field.setFont (KST_ParameterFonts::defaultFont());
    field.setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    field.setColour (juce::TextEditor::backgroundColourId, background);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colour (outline));
    // A brightness of 0.5 lifts the 0x64 grey, which has a brightness of about 0.39, so the
    // focused outline is lighter.
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (outline).withBrightness (0.5f));
    field.setJustification (juce::Justification::centredLeft);
    // A left indent of 4 and a top indent of 7 move the text away from the outline.
    field.setIndents (4, 7);
}

void KST_DialogStyle::styleChooser (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (outline));
    // A fully transparent focused outline means keyboard focus draws nothing extra on the chooser.
    box.setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0x00000000));
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
}

// Only the "on" colour ids are set; the button's other states keep the colours they already have.
void KST_DialogStyle::styleActionButton (KST_Button& button)
{
    button.setColour (KST_Button::fillOnColourId, juce::Colour (accent));
    button.setColour (KST_Button::outlineOnColourId, juce::Colour (accent));
    button.setColour (KST_Button::textOnColourId, juce::Colour (0xff000000));
}

void KST_DialogStyle::styleCancelButton (KST_Button& button)
{
    // A transparent fill with grey outline and text, so only the frame and the caption show.
    button.setColour (KST_Button::fillOnColourId, juce::Colour (0x00000000));
    button.setColour (KST_Button::outlineOnColourId, juce::Colour (outline));
    button.setColour (KST_Button::textOnColourId, juce::Colour (outline));
}

void KST_DialogStyle::setUpLabel (juce::Label& label, KST_ScopedLookAndFeel<KST_DialogLabelLnf>& look,
                                  juce::Rectangle<int> bounds, const juce::Font& font, const juce::String& text,
                                  juce::Justification justification)
{
    // The look returns the label's own font, so the font set below is the one that gets drawn.
    look.applyTo (label);
    label.setBounds (bounds);
    label.setFont (font);
    // No notification, so setting up the label triggers none of its listeners.
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    // Neither the label nor its children take clicks, so the clicks reach whatever lies behind it.
    label.setInterceptsMouseClicks (false, false);
}

void KST_DialogStyle::showOops (KST_EditorInterface* editor, const juce::String& text)
{
    // A null editor and an editor without a platform both end here, and no box is shown.
    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", text);
}

bool KST_DialogStyle::isOutsideBox (const juce::MouseEvent& event, juce::Rectangle<int> box)
{
    const auto p = event.getPosition();
    // getRight() and getBottom() are x + width and y + height, and the comparisons are strict: for
    // a box at (10, 10) sized 100 x 50, x = 110 is inside and x = 111 is outside.
    return p.x < box.getX() || p.x > box.getRight() || p.y < box.getY() || p.y > box.getBottom();
}
