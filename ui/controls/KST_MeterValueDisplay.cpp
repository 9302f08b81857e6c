#include "ui/controls/KST_MeterValueDisplay.h"

#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <cmath>

KST_MeterValueDisplay::KST_MeterValueDisplay (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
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
        levelValue = levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputRmsLeft);
        peakValue = levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakHold);
    }
    repaint();
}

void KST_MeterValueDisplay::mouseEnter (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->showHelpTip (helpId, true);
    highlight = 0.3f;
}

void KST_MeterValueDisplay::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
    highlight = 0.0f;
}

void KST_MeterValueDisplay::mouseDown (const juce::MouseEvent&)
{
    if (auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr)
        levels->clearOutputPeakHold();
    highlight = 0.6f;
}

juce::String KST_MeterValueDisplay::formatDb (float x)
{
    if (x >= 10.0f)
        return "+" + juce::String ((int) x);
    if (x > 0.0f)
        return "+" + juce::String (x, 1);
    if (x > -10.0f)
        return "-" + juce::String (std::abs (x), 1);
    if (x > -100.0f)
        return "-" + juce::String ((int) std::abs (x));
    return juce::String ("\t-") + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
}

juce::Colour KST_MeterValueDisplay::colourForDb (float decibels) const
{
    const juce::Colour base (decibels >= 0.0f ? 0xffff5432u : 0xfffcc400u);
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
    if (auto* lnf = dynamic_cast<LookAndFeel_KST*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        smallNumber = lnf->getSmallNumberFont();

    g.setColour (colourForDb (peakDb));
    g.setFont (smallNumber);
    g.drawText (formatDb (peakDb), 25, 0, 40, h - 5, juce::Justification::bottomLeft, true);

    g.setColour (juce::Colour (0xfffcc400u));
    g.setFont (KST_ParameterFonts::largeNumberFont());
    g.drawText (formatDb (levelDb), 60, 0, 70, h, juce::Justification::bottomLeft, true);

    g.setFont (KST_ParameterFonts::defaultFont());
    g.drawText ("dB", 100, 0, 20, h - 5, juce::Justification::bottomRight, true);
}
