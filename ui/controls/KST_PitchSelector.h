#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// A circular toggle key with a note or octave label: a filled disc or a ring, per state.
class KST_PitchSelectorButton : public juce::ToggleButton
{
public:
    KST_PitchSelectorButton (KST_EditorInterface* editor, const juce::String& label);

    // Filled disc when on.
    void setOnColour (juce::Colour colour);
    // Ring when off.
    void setOffColour (juce::Colour colour);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // The label's sizes on a 20-pixel key: a letter or digit alone; on a sharp key the letter,
    // the sharp, the space between them and the width of both.
    static constexpr float letterHeight = 12.0f;
    static constexpr float sharpKeyLetterHeight = 11.0f, sharpHeight = 10.0f, sharpGap = 2.0f,
                           sharpKeyWidthScale = 0.85f;

    juce::Colour onColour, offColour;
    juce::String label;
    bool filledWhenOn = false, filledWhenOff = false;
    KST_EditorInterface* editor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PitchSelectorButton)
};

// What the pitch and octave selectors share: a radio group of keys that reports every click
// by the key's position, and the tuner panel's selection and marking of a key.
class KST_SelectorKeys : public juce::Component,
                         public juce::Button::Listener
{
public:
    static constexpr juce::uint32 selectedColour = 0xffff8a00;
    static constexpr juce::uint32 unselectedColour = 0xff838383;

    // Default colours on every key, all off, without notification.
    void clearSelection();
    // The first key that is on, or -1.
    int getSelectedIndex() const;
    // Switches the key on without notification; the radio group switches the others off.
    void selectIndex (int index);
    // Keeps the key orange when not selected (an orange ring).
    void markIndex (int index);

    void buttonClicked (juce::Button* button) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::OwnedArray<KST_PitchSelectorButton> buttons;
    const int radioGroupId;
    int helpId = -1;
    KST_EditorInterface* editor;

    // One key's label and position; every key is 20 x 20.
    struct Key
    {
        const char* label;
        int x, y;
    };

protected:
    KST_SelectorKeys (KST_EditorInterface* editor, int radioGroupId, int width, int height, const Key* keys,
                      int numKeys);

    // Calls the listeners with the clicked key's position, last-added first.
    virtual void notifyListeners (int index) = 0;
    // The index a selection or mark applies to, or -1 when there is no such key.
    virtual int limitIndex (int index) const = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (KST_SelectorKeys)
};

// A one-octave keyboard of twelve keys, position = pitch class (0 = c ... 11 = b).
class KST_PitchSelectorComponent : public KST_SelectorKeys
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pitchSelected (int index) = 0;
    };

    explicit KST_PitchSelectorComponent (KST_EditorInterface* editor);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void paint (juce::Graphics&) override {}
    void mouseMove (const juce::MouseEvent&) override {}

private:
    void notifyListeners (int index) override;
    int limitIndex (int index) const override;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_PitchSelectorComponent)
};

// A row of seven octave keys labelled 0 to 6, position = octave number; indices above 6
// select or mark key 6.
class KST_OctaveSelectorComponent : public KST_SelectorKeys
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void octaveSelected (int index) = 0;
    };

    explicit KST_OctaveSelectorComponent (KST_EditorInterface* editor);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override {}

private:
    void notifyListeners (int index) override;
    int limitIndex (int index) const override;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_OctaveSelectorComponent)
};
