/*
 * Draws the top bar's preset-name field and places two small arrow buttons at its right end, one
 * above the other, each of which asks the preset manager for an adjacent entry of the filtered
 * list. The owner handles the field's own click and the name it shows; painting only reflects the
 * hover and press state and the stored text.
 */
#include "ui/editor/KST_PresetNameButton.h"

#include "content/KST_PresetManager.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_EditorIcons.h"

namespace
{
    constexpr juce::uint32 arrowColour = 0xff838383;
}

KST_PresetNameButton::KST_PresetNameButton (const juce::String& name, KST_EditorInterface* editorInterface)
    : juce::Button (name), text (name), editor (editorInterface)
{
    // The up arrow goes back in the list, the down arrow on.
    upArrow = std::make_unique<KST_ImageButton> (KST_ButtonStyle::createIcon (KST_EditorIcons::chevronUp),
                                                 "Load Next Preset Button", juce::Colour (arrowColour), false);
    // Both arrows share the 27-pixel strip that starts at x 273: the up arrow takes the top 15
    // pixels and the down arrow the next 15.
    upArrow->setBounds (273, 0, 27, 15);
    upArrow->setIconOffset (2);
    upArrow->onClick = [this] { selectPreviousPreset(); };

    downArrow = std::make_unique<KST_ImageButton> (KST_ButtonStyle::createIcon (KST_EditorIcons::chevronDown),
                                                   "Load Prev Preset Button", juce::Colour (arrowColour), false);
    downArrow->setBounds (273, 15, 27, 15);
    downArrow->setIconOffset (-2);
    downArrow->onClick = [this] { selectNextPreset(); };

    addAndMakeVisible (*upArrow);
    addAndMakeVisible (*downArrow);
}

KST_PresetNameButton::~KST_PresetNameButton() = default;

juce::Button& KST_PresetNameButton::getUpArrow() const noexcept
{
    return *upArrow;
}
juce::Button& KST_PresetNameButton::getDownArrow() const noexcept
{
    return *downArrow;
}

void KST_PresetNameButton::setText (const juce::String& newText)
{
    // An unchanged name returns before the repaint, so repeated calls with the same text cost
    // nothing.
    if (newText == text)
        return;
    text = newText;
    repaint();
}

void KST_PresetNameButton::selectNextPreset()
{
    // Does nothing when there is no editor or no preset manager; false asks for the following
    // entry and true for the preceding one.
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presets->selectAdjacentPreset (false);
}

void KST_PresetNameButton::selectPreviousPreset()
{
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presets->selectAdjacentPreset (true);
}

void KST_PresetNameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Colour field (fieldColour);
    // At rest the fill is the field colour at zero alpha, so only the outline shows; hover
    // brightens it by 0.1 and a press by 0.13.
    const auto background = down ? field.brighter (0.13f)
                                 : (highlighted ? field.brighter (0.1f) : field.withAlpha ((juce::uint8) 0));
    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    g.setColour (juce::Colour (outlineColour));
    // The half-pixel offset puts the one-pixel outline on whole pixels, and jmax keeps the size
    // from going negative on an empty button.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1),
                            2.0f, 1.0f);

    const juce::Colour plain (textColour);
    g.setColour (down ? plain.brighter (0.8f) : (highlighted ? plain.brighter (0.5f) : plain));
    g.setFont (KST_ButtonStyle::defaultFont());
    // Centred over the whole width, the arrows' area included.
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}
