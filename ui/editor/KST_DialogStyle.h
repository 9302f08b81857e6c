#pragma once

#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/controls/LookAndFeel_KST.h"

class KST_Button;
class KST_DialogLabelLnf;
class KST_EditorInterface;

// What the browser's forms and dialogs share: the look of their fields, choosers and buttons,
// their labels in the font each was given, and the "Oops!" box of a refusal.
namespace KST_DialogStyle
{
    constexpr juce::uint32 outline = 0xff646464;
    constexpr juce::uint32 accent = 0xfffcc400;

    // A single-line name field: white text, grey outline (lighter with the focus), text
    // centred-left after indents of 4 and 7, the default font.
    void styleNameField (juce::TextEditor& field, juce::Colour background);

    // A pack or tag chooser: grey outline, transparent face, white text and arrow.
    void styleChooser (juce::ComboBox& box);

    // The accent-filled action button ("save") or the framed grey one ("cancel").
    void styleActionButton (KST_Button& button);
    void styleCancelButton (KST_Button& button);

    // A label that only shows text, in the given font; clicks pass through it.
    void setUpLabel (juce::Label& label, KST_ScopedLookAndFeel<KST_DialogLabelLnf>& look, juce::Rectangle<int> bounds,
                     const juce::Font& font, const juce::String& text, juce::Justification justification);

    // An information box titled "Oops!", through the platform; nothing without an editor.
    void showOops (KST_EditorInterface* editor, const juce::String& text);

    // True when the click lies outside the box, which closes an overlay; the box's right and
    // bottom edges count as inside.
    bool isOutsideBox (const juce::MouseEvent& event, juce::Rectangle<int> box);
}

// The editor's label look, but in the font each label was given: the dialogs' titles, headings
// and messages come in several sizes, where the shared look draws every label in its default
// font. Owned by the dialog that installs it, through a KST_ScopedLookAndFeel.
class KST_DialogLabelLnf : public LookAndFeel_KST
{
public:
    juce::Font getLabelFont (juce::Label& label) override { return label.getFont(); }
};
