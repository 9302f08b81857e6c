/*
 * Builds round toggle keys and the two tuner selectors made of them. The shared base creates one
 * key per table entry, puts all keys in one radio group and turns every click into the key's index
 * for the subclass's listeners. The owner drives the selection through clearSelection, selectIndex
 * and markIndex. Marking changes a key's colours, and clearSelection restores the default colours.
 * The pitch selector has twelve keys in two rows and the octave selector has seven in one. They
 * differ in how an out-of-range index is treated.
 */
#include "ui/controls/KST_PitchSelector.h"

#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"

KST_PitchSelectorButton::KST_PitchSelectorButton (KST_EditorInterface* editorToUse, const juce::String& labelToShow)
    : juce::ToggleButton (labelToShow), label (labelToShow), editor (editorToUse)
{
}

void KST_PitchSelectorButton::setOnColour (juce::Colour colour)
{
    // Setting the on colour also makes the on state a filled disc; setting the off colour makes
    // the off state a ring.
    onColour = colour;
    filledWhenOn = true;
}

void KST_PitchSelectorButton::setOffColour (juce::Colour colour)
{
    offColour = colour;
    filledWhenOff = false;
}

void KST_PitchSelectorButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    juce::Colour colour;
    bool filled;

    if (on)
    {
        // A pressed key brightens twice as much as a hovered one. The off state brightens three
        // times more than the on state, so the grey ring reacts visibly.
        colour = down ? onColour.brighter (0.16f) : (highlighted ? onColour.brighter (0.08f) : onColour);
        filled = filledWhenOn;
    }
    else
    {
        colour = down ? offColour.brighter (0.48f) : (highlighted ? offColour.brighter (0.24f) : offColour);
        filled = filledWhenOff;
    }

    const int w = getWidth(), h = getHeight();
    g.setColour (colour);
    if (filled)
    {
        g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
        // On a filled disc the label is black; on a ring it keeps the ring's colour, which is
        // still set.
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.drawEllipse (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 1.0f);
    }

    // Our text face is wider and taller than the one these keys were drawn for, and a 20-pixel
    // key is 14 pixels wide at 70 %: the letter is set a size smaller; on a sharp key the letter
    // and the sharp, large enough to read, stand side by side, a little narrower, the sharp
    // centred on the letter's height; the label is centred on the key by its ink. So neither
    // touches the ring, and the sharp keeps clear of the letter.
    const bool sharp = label.contains ("#");
    const float scale = sharp ? sharpKeyWidthScale : 1.0f;
    // The text is laid out at the origin and turned into a path, so placement below works on the
    // glyphs' ink rather than on the font's metrics.
    const auto outlineOf = [scale] (const juce::String& characters, float height)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (KST_ButtonStyle::defaultFont().withHeight (height).withHorizontalScale (scale),
                              characters, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    };

    // The letter is laid out without its sharp; on sharp keys it is a size smaller to make room
    // for the sign.
    auto outline = outlineOf (label.removeCharacters ("#"), sharp ? sharpKeyLetterHeight : letterHeight);
    if (sharp)
    {
        const auto letter = outline.getBounds();
        auto sign = outlineOf ("#", sharpHeight);
        const auto signBounds = sign.getBounds();
        // The sign is shifted so its left edge sits sharpGap pixels right of the letter, with the
        // two vertically centred on each other.
        outline.addPath (sign, juce::AffineTransform::translation (letter.getRight() + sharpGap - signBounds.getX(),
                                                                   letter.getCentreY() - signBounds.getCentreY()));
    }
    const auto ink = outline.getBounds();
    // The combined ink is centred on the key. On a 20 × 20 key, the ink's centre lands at (10,
    // 10).
    g.fillPath (outline, juce::AffineTransform::translation ((float) w * 0.5f - ink.getCentreX(),
                                                             (float) h * 0.5f - ink.getCentreY()));
}

//==============================================================================
KST_SelectorKeys::KST_SelectorKeys (KST_EditorInterface* editorToUse, int groupId, int width, int height,
                                    const Key* keys, int numKeys)
    : radioGroupId (groupId), editor (editorToUse)
{
    setSize (width, height);

    for (int i = 0; i < numKeys; ++i)
    {
        auto* key = new KST_PitchSelectorButton (editor, keys[i].label);
        // Grouping is set without notification, so building the keys reports no clicks.
        key->setRadioGroupId (radioGroupId, juce::dontSendNotification);
        key->addListener (this);
        key->setOnColour (juce::Colour (selectedColour));
        key->setOffColour (juce::Colour (unselectedColour));
        key->setBounds (keys[i].x, keys[i].y, 20, 20);
        // The OwnedArray owns the keys and deletes them with the selector.
        buttons.add (key);
        // The selector sees the mouse enter and leave every key, for its help tip.
        key->addMouseListener (this, true);
        addAndMakeVisible (key);
    }

    // The selector itself takes no clicks, so clicks go only to its keys; it still hears their
    // enter and exit through the mouse listener added on each key.
    setInterceptsMouseClicks (false, true);
}

void KST_SelectorKeys::clearSelection()
{
    // The colours are restored here because markIndex may have turned a key's off colour orange.
    for (auto* key : buttons)
    {
        key->setOnColour (juce::Colour (selectedColour));
        key->setOffColour (juce::Colour (unselectedColour));
        key->setToggleState (false, juce::dontSendNotification);
        key->repaint();
    }
}

int KST_SelectorKeys::getSelectedIndex() const
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.getUnchecked (i)->getToggleState())
            return i;
    return -1;
}

void KST_SelectorKeys::selectIndex (int index)
{
    // limitIndex returns -1 for keys that don't exist, and OwnedArray's operator[] gives nullptr
    // for it, so such an index does nothing.
    if (auto* key = buttons[limitIndex (index)])
        key->setToggleState (true, juce::dontSendNotification);
}

void KST_SelectorKeys::markIndex (int index)
{
    if (auto* key = buttons[limitIndex (index)])
    {
        key->setOnColour (juce::Colour (selectedColour));
        // With an orange off colour and a ring when off, an unselected marked key shows an orange
        // ring; when selected it is an orange disc as usual.
        key->setOffColour (juce::Colour (selectedColour));
        key->repaint();
    }
}

void KST_SelectorKeys::buttonClicked (juce::Button* button)
{
    // Every click is reported, also the radio group's switching off of the previous key.
    notifyListeners (buttons.indexOf (static_cast<KST_PitchSelectorButton*> (button)));
}

void KST_SelectorKeys::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
}

void KST_SelectorKeys::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

//==============================================================================
namespace
{
    // Naturals in the lower row every 25 pixels, sharps in the upper row between them.
    const KST_SelectorKeys::Key pitchKeys[12] = {
        { "c", 0, 24 },  { "c#", 12, 0 },  { "d", 25, 24 },  { "d#", 37, 0 },  { "e", 50, 24 },  { "f", 75, 24 },
        { "f#", 87, 0 }, { "g", 100, 24 }, { "g#", 112, 0 }, { "a", 125, 24 }, { "a#", 137, 0 }, { "b", 150, 24 },
    };

    // The octave keys form a single row 25 pixels apart, which fits the octave selector's 20-pixel
    // height.
    const KST_SelectorKeys::Key octaveKeys[7] = {
        { "0", 0, 0 },   { "1", 25, 0 },  { "2", 50, 0 },  { "3", 75, 0 },
        { "4", 100, 0 }, { "5", 125, 0 }, { "6", 150, 0 },
    };
}

KST_PitchSelectorComponent::KST_PitchSelectorComponent (KST_EditorInterface* editorToUse)
    : KST_SelectorKeys (editorToUse, 8619, 200, 44, pitchKeys, 12)
{
}

void KST_PitchSelectorComponent::addListener (Listener* listener)
{
    listeners.add (listener);
}
void KST_PitchSelectorComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void KST_PitchSelectorComponent::notifyListeners (int index)
{
    // The BailOutChecker stops the loop if a listener deletes this selector while being called.
    listeners.callChecked (juce::Component::BailOutChecker (this), [index] (Listener& l) { l.pitchSelected (index); });
}

int KST_PitchSelectorComponent::limitIndex (int index) const
{
    // Example: index 12 or -3 gives -1, so nothing is selected or marked.
    return juce::isPositiveAndBelow (index, buttons.size()) ? index : -1;
}

KST_OctaveSelectorComponent::KST_OctaveSelectorComponent (KST_EditorInterface* editorToUse)
    : KST_SelectorKeys (editorToUse, 58943, 200, 20, octaveKeys, 7)
{
}

void KST_OctaveSelectorComponent::addListener (Listener* listener)
{
    listeners.add (listener);
}
void KST_OctaveSelectorComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void KST_OctaveSelectorComponent::notifyListeners (int index)
{
    listeners.callChecked (juce::Component::BailOutChecker (this), [index] (Listener& l) { l.octaveSelected (index); });
}

int KST_OctaveSelectorComponent::limitIndex (int index) const
{
    // Negative indices give -1, and large ones clamp to the last key. Example: 9 gives 6.
    return index < 0 ? -1 : juce::jmin (index, buttons.size() - 1);
}
