/*
 * Shows the output module's held peak and current RMS level as text, with a "dB" label. A timer
 * reads both meter values from the editor's level manager and repaints only when what would be
 * drawn changes. paint formats the same values again through formatDb and draws them with
 * drawReading, which handles the silence text by drawing its infinity sign as a path. Hovering
 * shows the help tip and sets a highlight that brightens the peak colour. A click clears the peak
 * hold, and the next timer tick picks up the new peak.
 */
#include "ui/controls/KST_MeterValueDisplay.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <cmath>

namespace
{
    // The sign that formatDb puts in the silence text and that drawReading looks for to choose its
    // path drawing.
    const juce::String infinitySign (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

    // The text is laid out with its baseline at y = 0 from x = 0, so the outline's bounds are
    // measured from the baseline; drawReading relies on this for the digit height and the sign's
    // bottom.
    juce::Path outlineOf (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    // A reading drawn from the bottom left of the area, as the numbers are. Our number face
    // sets its infinity sign high on the maths axis, small, and the tab of the silence text
    // would push it into the unit: silence is drawn as an infinity sign standing on the digits'
    // baseline, 0.6 of a digit high and ending before `right`, with the minus at its middle.
    void drawReading (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                      float right)
    {
        g.setFont (font);
        if (! text.contains (infinitySign))
        {
            g.drawText (text, area, juce::Justification::bottomLeft, true);
            return;
        }

        // The trim drops the tab, so for "\t-∞" this is just "-".
        const auto minusText = text.upToFirstOccurrenceOf (infinitySign, false, false).trim();
        auto minus = outlineOf (font, minusText);
        auto sign = outlineOf (font, infinitySign);
        const auto minusBounds = minus.getBounds();
        const auto signBounds = sign.getBounds();
        const float digitHeight = outlineOf (font, "0").getBounds().getHeight();
        // Rounded to a whole pixel. For example, an area bottom of 30 and a descent of 4.3 give a
        // baseline at 26.
        const float baseline = (float) juce::roundToInt ((float) area.getBottom() - font.getDescent());
        // The sign starts after the minus, plus a gap of 0.06 of the font height: 1.2 pixels for a
        // 20-pixel font.
        const float left = (float) area.getX() + font.getStringWidthFloat (minusText) + 0.06f * font.getHeight();
        if (signBounds.isEmpty() || digitHeight <= 0.0f || right <= left)
            return;

        // The smaller of two scales: one sets the sign 0.6 of a digit high, the other fits it into
        // the room before `right`. A digit 14 high, a sign 7 high and 15 wide, and 20 pixels of
        // room give min(1.2, 1.33) = 1.2.
        const float scale = juce::jmin (0.6f * digitHeight / signBounds.getHeight(),
                                        (right - left) / signBounds.getWidth());
        const float middle = baseline - 0.5f * scale * signBounds.getHeight();
        // Moves the sign's bottom left to the origin, scales it, then sets it on the baseline at
        // `left`.
        g.fillPath (sign, juce::AffineTransform::translation (-signBounds.getX(), -signBounds.getBottom())
                              .scaled (scale)
                              .translated (left, baseline));
        // The minus outline starts at x = 0, so only a vertical shift is needed to centre it on
        // `middle`.
        if (! minusBounds.isEmpty())
            g.fillPath (minus,
                        juce::AffineTransform::translation ((float) area.getX(), middle - minusBounds.getCentreY()));
    }
}

KST_MeterValueDisplay::KST_MeterValueDisplay (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    // Polls at interval 100; startAnimation switches to 50 and stopAnimation stops polling.
    startTimer (100);
}

KST_MeterValueDisplay::~KST_MeterValueDisplay()
{
    stopTimer();
}

void KST_MeterValueDisplay::startAnimation()
{
    startTimer (50);
}
void KST_MeterValueDisplay::stopAnimation()
{
    stopTimer();
}

void KST_MeterValueDisplay::timerCallback()
{
    if (auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr)
    {
        // Without a level manager the previous values are kept, so the comparison below finds
        // nothing new.
        levelValue = levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputRmsLeft);
        peakValue = levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakHold);
    }

    // A reading whose texts stand still (silence, above all) is not drawn again.
    const float peakDb = kstMeterToDb (peakValue);
    const auto peakText = formatDb (peakDb), levelText = formatDb (kstMeterToDb (levelValue));
    const bool peakOver = peakDb >= 0.0f;
    // The over flag is compared as well because the colour can change while the text does not. A
    // peak of exactly 0 dB and one of -0.04 dB both read "-0.0", but only the first is red.
    if (peakText == shownPeakText && levelText == shownLevelText && peakOver == shownPeakOver)
        return;
    shownPeakText = peakText;
    shownLevelText = levelText;
    shownPeakOver = peakOver;
    repaint();
}

void KST_MeterValueDisplay::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
    // Hover brightens the peak colour by 0.3. A click raises it to 0.6 until the mouse leaves.
    highlight = 0.3f;
    repaint();
}

void KST_MeterValueDisplay::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
    highlight = 0.0f;
    repaint();
}

void KST_MeterValueDisplay::mouseDown (const juce::MouseEvent&)
{
    if (auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr)
        levels->clearOutputPeakHold();
    highlight = 0.6f;
    repaint();
}

juce::String KST_MeterValueDisplay::formatDb (float x)
{
    // Values of 10 and above are truncated: 12.7 gives "+12" and -45.7 gives "-45". Between -10
    // and 10 one decimal is kept, and 0 itself falls through to "-0.0". Anything at or below -100
    // is the silence text.
    if (x >= 10.0f)
        return "+" + juce::String ((int) x);
    if (x > 0.0f)
        return "+" + juce::String (x, 1);
    if (x > -10.0f)
        return "-" + juce::String (std::abs (x), 1);
    if (x > -100.0f)
        return "-" + juce::String ((int) std::abs (x));
    return "\t-" + infinitySign;
}

juce::Colour KST_MeterValueDisplay::colourForDb (float decibels) const
{
    const juce::Colour base (decibels >= 0.0f ? 0xffff5432u : 0xfffcc400u);
    // Moves each channel toward 255, leaving 1 / (1 + highlight) of the gap. A channel of 0 with
    // highlight 0.3 becomes 255 - 255 / 1.3 ≈ 58. With highlight 0 the colour is unchanged.
    const auto lift = [this] (juce::uint8 c)
    { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) / (1.0f + highlight)); };
    return juce::Colour (lift (base.getRed()), lift (base.getGreen()), lift (base.getBlue()), base.getAlpha());
}

void KST_MeterValueDisplay::paint (juce::Graphics& g)
{
    const int h = getHeight();
    const float peakDb = kstMeterToDb (peakValue);
    const float levelDb = kstMeterToDb (levelValue);

    auto smallNumber = juce::Font (LookAndFeel_KST::bebasName, 16.0f, juce::Font::plain);
    // Keeps the Bebas fallback when the default look-and-feel is not LookAndFeel_KST.
    if (auto* lnf = dynamic_cast<LookAndFeel_KST*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        smallNumber = lnf->getSmallNumberFont();

    // The unit's text starts this far in; the level keeps 5 clear of it, the peak 2 clear of the
    // level's box.
    const auto unitFont = KST_ParameterFonts::defaultFont();
    // "dB" is right-aligned in the box from 100 to 120, so its text begins at 120 minus its width.
    // A width of 14 puts it at 106 and ends the level's sign at 101.
    const float unitLeft = 120.0f - (float) KST_ParameterFonts::textWidth (unitFont, "dB");

    g.setColour (colourForDb (peakDb));
    // The peak box ends 5 above the bottom, like the "dB" box, so the two share a baseline.
    drawReading (g, formatDb (peakDb), smallNumber, { 25, 0, 40, h - 5 }, 58.0f);

    g.setColour (juce::Colour (0xfffcc400u));
    drawReading (g, formatDb (levelDb), KST_ParameterFonts::largeNumberFont(), { 60, 0, 70, h }, unitLeft - 5.0f);

    g.setFont (unitFont);
    g.drawText ("dB", 100, 0, 20, h - 5, juce::Justification::bottomRight, true);
}
