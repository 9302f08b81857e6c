/*
 * Builds the number displays around a KST_NumberDisplaySliderValue readout. The readout is a child
 * that does the dragging and drawing of the value. KST_NumberDisplaySlider listens for the
 * readout's action messages, keeps the last one as a mouse-state string and repaints its caption
 * arrows from it. KST_BoxDisplaySlider instead asks the readout for its mouse state each time it
 * paints. In both, fadeChanged hands the fade to the readout. KST_NumberDisplaySliderGlobalVal
 * adds a listener on the pitch-bend parameter that writes each new value into the persisted
 * settings.
 */
#include "ui/controls/KST_NumberDisplaySlider.h"

#include "content/KST_ModelManager.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterColours.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/LookAndFeel_KST.h"

namespace
{
    constexpr int pitchBendRangeIndex = KST_ParameterIndex::keyboardFollow1Bend;
    const juce::Colour arrowsColour { 0xff646464 };

    // 6 x 12: a triangle pointing up above one pointing down.
    const char* const arrowsSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"12\" viewBox=\"0 0 6 12\">"
        "<path d=\"M3 0 L6 5 L0 5 Z\" fill=\"#646464\"/>"
        "<path d=\"M0 7 L6 7 L3 12 Z\" fill=\"#646464\"/>"
        "</svg>";

    std::unique_ptr<juce::Drawable> makeArrows (juce::Colour colour)
    {
        // The SVG fills with the same grey as arrowsColour, so replacing that colour recolours
        // both triangles. makeArrows (arrowsColour) therefore keeps the base look.
        auto drawable = juce::Drawable::createFromSVG (*juce::parseXML (arrowsSvg));
        drawable->replaceColour (arrowsColour, colour);
        return drawable;
    }

    // Fades the caption or frame toward the dim grey; the readout fades itself.
    void fadeHostedReadout (KST_NumberDisplaySliderValue* readout, float fadeAmount)
    {
        if (readout == nullptr)
            return;
        readout->fadeAmount = fadeAmount;
        readout->repaint();
    }

    struct LayoutRow
    {
        int width, height, mode;
        juce::Rectangle<int> readout;
    };
    // Indexed by layout: size, readout mode and the readout's bounds, which sit below the 20-pixel
    // caption strip. Rows 3 and 4 are equal; layout 4 differs only in its smaller, fainter
    // caption.
    const LayoutRow layouts[] = {
        { 70, 35, 0, { 0, 20, 70, 15 } }, { 30, 35, 1, { 0, 20, 30, 15 } }, { 70, 50, 2, { 0, 20, 70, 30 } },
        { 40, 40, 3, { 0, 20, 40, 20 } }, { 40, 40, 3, { 0, 20, 40, 20 } },
    };
}

KST_NumberDisplayArrows::KST_NumberDisplayArrows()
    : arrowsIcon (makeArrows (arrowsColour)),
      arrowsHoverIcon (makeArrows (juce::Colour (0xff7d7d7d))),
      arrowsDownIcon (makeArrows (juce::Colour (0xff909090)))
{
}

const juce::Drawable& KST_NumberDisplayArrows::forState (bool over, bool down) const
{
    if (down)
        return *arrowsDownIcon;
    return over ? *arrowsHoverIcon : *arrowsIcon;
}

//==============================================================================
KST_NumberDisplaySlider::KST_NumberDisplaySlider (KST_EditorInterface* editor, int parameterIndex,
                                                  const juce::String& captionText, juce::Colour textColour,
                                                  int layoutToUse)
    : caption (captionText), layout (layoutToUse)
{
    // An out-of-range layout leaves the component unsized and without a readout, so
    // getValueDisplay returns null.
    if (layout < 0 || layout >= (int) std::size (layouts))
        return;

    const auto& row = layouts[layout];
    setSize (row.width, row.height);
    valueDisplay = std::make_unique<KST_NumberDisplaySliderValue> (editor, parameterIndex, textColour, row.mode);
    valueDisplay->setBounds (row.readout);
    addAndMakeVisible (*valueDisplay);
    // The destructor unregisters this listener before the readout is destroyed.
    valueDisplay->addActionListener (this);
}

KST_NumberDisplaySlider::~KST_NumberDisplaySlider()
{
    if (valueDisplay != nullptr)
        valueDisplay->removeActionListener (this);
}

void KST_NumberDisplaySlider::actionListenerCallback (const juce::String& message)
{
    if (message == KST_NumberDisplaySliderValue::mouseEnterMessage)
        mouseState = "mouse inside";
    else if (message == KST_NumberDisplaySliderValue::mouseDownMessage)
        mouseState = "mouse down";

    // The readout sends the enter message again after a release over it, so the arrows go from the
    // pressed look back to the hover look.
    if (message == KST_NumberDisplaySliderValue::mouseExitMessage)
        mouseState = "mouse outside";

    repaint();
}

void KST_NumberDisplaySlider::fadeChanged()
{
    fadeHostedReadout (valueDisplay.get(), fadeAmount);
    repaint();
}

void KST_NumberDisplaySlider::paint (juce::Graphics& g)
{
    const bool small = layout == 4;
    const auto captionColour = juce::Colour (0xfffffaf8).withAlpha (small ? 0.6f : 0.9f);
    const int captionWidth = KST_ParameterFonts::textWidth (KST_ParameterFonts::defaultFont(), caption);

    g.setColour (KST_ParameterColours::textColour (captionColour, fadeAmount));
    g.setFont (small ? KST_ParameterFonts::smallFont() : KST_ParameterFonts::defaultFont());
    g.drawFittedText (caption, 0, 0, captionWidth, 15, juce::Justification::topLeft, 1);

    // The arrows sit 5 pixels right of the caption text and fade out with it.
    arrows.forState (mouseState == "mouse inside", mouseState == "mouse down")
        .drawAt (g, (float) (captionWidth + 5), 1.0f, 1.0f - fadeAmount);
}

//==============================================================================
KST_NumberDisplaySliderGlobalVal::KST_NumberDisplaySliderGlobalVal (KST_EditorInterface* editorToUse,
                                                                    const juce::String& key,
                                                                    const juce::String& captionText,
                                                                    juce::Colour textColour)
    : KST_NumberDisplaySlider (editorToUse, pitchBendRangeIndex, captionText, textColour, 3),
      editor (editorToUse),
      settingsKey (key),
      parameter (findBoundParameter (editorToUse, pitchBendRangeIndex))
{
    // findBoundParameter may return null, and then nothing is ever stored.
    if (parameter != nullptr)
        parameter->addListener (this);
}

KST_NumberDisplaySliderGlobalVal::~KST_NumberDisplaySliderGlobalVal()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
}

void KST_NumberDisplaySliderGlobalVal::parameterValueChanged (float value, float, int, bool changed)
{
    // The editor's first refresh and a preset load (which applies the setting itself) hand back
    // the stored value: only a new value is saved.
    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;
    // The stored double is cast to float before comparing, so a value saved earlier compares equal
    // and is not written again.
    if (settings == nullptr || ! changed || (float) settings->persistedSettings.getDoubleValue (settingsKey) == value)
        return;
    settings->persistedSettings.setValue (settingsKey, (double) value);
    settings->saveSettings();
}

//==============================================================================
KST_BoxDisplaySlider::KST_BoxDisplaySlider (KST_EditorInterface* editor, int parameterIndex, juce::Colour textColour,
                                            const juce::String& captionText)
    : iconColour (textColour), hasCaption (true), caption (captionText)
{
    // The caption form creates no arrows, which is why paint must return before drawing them.
    setSize (70, 20);
    valueDisplay = std::make_unique<KST_NumberDisplaySliderValue> (editor, parameterIndex, textColour, 4);
    valueDisplay->setBounds (0, 0, 70, 20);
    addAndMakeVisible (*valueDisplay);
}

KST_BoxDisplaySlider::KST_BoxDisplaySlider (KST_EditorInterface* editor, int parameterIndex, juce::Colour colour,
                                            std::unique_ptr<juce::Drawable> givenIcon)
    : iconColour (colour), hasCaption (false)
{
    if (givenIcon != nullptr)
        icon = givenIcon->createCopy();
    arrows = std::make_unique<KST_NumberDisplayArrows>();
    setSize (70, 20);
    valueDisplay = std::make_unique<KST_NumberDisplaySliderValue> (editor, parameterIndex, colour, 4);
    valueDisplay->setBounds (0, 0, 70, 20);
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::white, colour);
    addAndMakeVisible (*valueDisplay);
}

KST_BoxDisplaySlider::~KST_BoxDisplaySlider() = default;

void KST_BoxDisplaySlider::fadeChanged()
{
    fadeHostedReadout (valueDisplay.get(), fadeAmount);
    repaint();
}

void KST_BoxDisplaySlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Read from the readout at paint time; this class registers no listener for the readout's
    // mouse changes.
    const bool down = valueDisplay->isMouseButtonDown();
    const bool over = valueDisplay->isMouseOverOrDragging();

    auto frame = juce::Colour (0xff414141);
    if (down)
        frame = frame.brighter (0.16f);
    else if (over)
        frame = frame.brighter (0.08f);

    if (hasCaption)
    {
        g.setColour (frame);
        g.drawRect (0, 0, w, h, 1);
        g.setFont (KST_ParameterFonts::defaultFont());
        g.setColour (juce::Colour (KST_Colours::accent));
        g.drawText (caption, 8, 0, w, h, juce::Justification::centredLeft, true);
        return;
    }

    const float opacity = 1.0f - fadeAmount;
    // In the icon form the frame moves toward 0.4 darker as the fade approaches 1.
    g.setColour (frame.interpolatedWith (frame.darker (0.4f), fadeAmount));
    g.drawRect (0, 0, w, h, 1);

    if (icon != nullptr)
    {
        // At x = 5, at the icon's own width and the full height, centred vertically without
        // scaling.
        const auto area = juce::Rectangle<float> (5.0f, 0.0f, icon->getDrawableBounds().getWidth(), (float) h);
        icon->drawWithin (g, area,
                          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid
                              | juce::RectanglePlacement::doNotResize,
                          opacity);
    }
    // At w - 10, that is 60 in the 70-wide box. Mode 4 stops its text 15 pixels from the right to
    // leave room for them.
    arrows->forState (over, down).drawAt (g, (float) (w - 10), 4.0f, opacity);
}
