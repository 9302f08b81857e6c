#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// Buttons that draw themselves completely, bound to no parameter. Owners set bounds, colours,
// click toggling, radio groups and click handlers. The Button::Listener bases of some of them
// carry no behaviour: they never register themselves.

// Caption only; sizes itself to its text.
class KST_TextButton : public juce::Button,
                       public juce::Button::Listener
{
public:
    KST_TextButton (const juce::String& text, int fontSize);

    void setTextColour (juce::Colour colour);

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    using juce::Button::buttonStateChanged;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::String text;
    juce::Colour textColour { 0xff838383 };
    int fontSize;

private:
    juce::Font font() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_TextButton)
};

// An icon tinted in one colour, brighter under the mouse and when pressed.
class KST_ImageButton : public juce::Button,
                        public juce::Button::Listener
{
public:
    KST_ImageButton (std::unique_ptr<juce::Drawable> icon, const juce::String& name, juce::Colour colour,
                     bool fitToBounds);

    // The preset name button nudges its arrows up and down.
    void setIconOffset (int verticalOffset);

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    using juce::Button::buttonStateChanged;
    void clicked() override {}
    using juce::Button::clicked;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    std::unique_ptr<juce::Drawable> icon, normalIcon, hoverIcon, downIcon;
    juce::Colour colour;
    int iconOffsetX = 0, iconOffsetY = 0;
    bool fitToBounds;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ImageButton)
};

// A filled or framed text button with the small link arrow at its right.
class KST_ImageTextButton : public juce::Button,
                            public juce::Button::Listener
{
public:
    KST_ImageTextButton (KST_EditorInterface* editor, const juce::String& text, juce::Colour backgroundColour,
                         juce::Colour textColour);

    void setOutlineOnly();
    void setLargeText();

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    using juce::Button::buttonStateChanged;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    KST_EditorInterface* editor;
    juce::String text;
    juce::Colour backgroundColour, textColour;
    std::unique_ptr<juce::Drawable> icon, normalIcon, hoverIcon, downIcon;
    int fontSize = 14;
    bool isFilled = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ImageTextButton)
};

// The maker's logo; hover and press do not change it.
class KST_LogoButton : public juce::TextButton
{
public:
    KST_LogoButton();

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    std::unique_ptr<juce::Drawable> logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_LogoButton)
};

// A disc with a centred caption (the "?" help button).
class KST_CircleButton : public juce::TextButton,
                         public juce::Button::Listener
{
public:
    explicit KST_CircleButton (const juce::String& text);

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    using juce::Button::buttonStateChanged;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_CircleButton)
};

// A framed text button whose fill, outline and text colours come from its colour ids, with
// separate on and off colours when it toggles; shows a help tip when it has an editor.
class KST_Button : public juce::Button,
                   public juce::Button::Listener
{
public:
    enum ColourIds
    {
        fillOnColourId = 1,
        fillOffColourId = 2,
        outlineOnColourId = 3,
        outlineOffColourId = 4,
        textOnColourId = 5,
        textOffColourId = 6
    };

    KST_Button (KST_EditorInterface* editor, const juce::String& identifier, const juce::String& text);
    explicit KST_Button (const juce::String& text);

    void buttonClicked (juce::Button*) override {}
    void buttonStateChanged (juce::Button*) override {}
    using juce::Button::buttonStateChanged;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    KST_EditorInterface* editor = nullptr;
    int fontSize = 14;
    juce::String identifier;
    juce::String text;
    bool roundedCorners = false;
    int helpId = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_Button)
};
