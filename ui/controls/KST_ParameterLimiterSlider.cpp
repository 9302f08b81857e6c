/*
 * Draws a vertical strip that shows the stereo output meters and the limiter's reduction, and lets
 * the user drag two handles: a triangle for the limiter threshold and a bar for the output level.
 * The constructor finds both parameters through the editor's parameter manager, listens to them
 * and starts a 25 ms timer. Each tick polls the level manager into the dB fields and repaints when
 * the rows it shows have moved. Mouse handling finds the handle under the pointer and turns the
 * pointer's y back into a normalised value written through dragGesture. A right-click menu
 * switches peak metering, which is stored in the model manager's persisted settings.
 */
#include "ui/controls/KST_ParameterLimiterSlider.h"

#include "content/KST_ModelManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_ModuleDescriptors.h"
#include "core/framework/KST_ParameterDefinitionRanges.h"
#include "core/framework/KST_ParameterDefinitionTexts.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_ParameterMeterSlider.h"

#include <cmath>

namespace
{
    const juce::Colour limiterAccent (0xfffcc400u), overLevel (0xffff5432u), meterLow (0xff707172u);
}

KST_ParameterLimiterSlider::KST_ParameterLimiterSlider (KST_EditorInterface* editorToUse)
    : editor (editorToUse), range (createParameterRange (getParameterDefinition (levelIndex)))
{
    // Without an editor or a parameter manager, both parameter pointers stay null; the reads below
    // then use 0 dB in their place.
    auto* parameters = editor != nullptr ? editor->getParameterManager() : nullptr;
    if (parameters != nullptr)
    {
        levelParameter = parameters->getParameter (levelIndex);
        thresholdParameter = parameters->getParameter (thresholdIndex);
    }
    if (levelParameter != nullptr)
        levelParameter->addListener (this);
    if (thresholdParameter != nullptr)
    {
        thresholdParameter->addListener (this);
        // The threshold label is drawn from this cached real value, so it is seeded here before
        // any change arrives.
        thresholdValue = thresholdParameter->getRealValue();
    }

    bubble = std::make_unique<KST_PopupDisplayComponent> (this, getParameterDefinition (levelIndex).unit);
    bubble->setAllowedPlacement (juce::BubbleComponent::below);

    // Polled once before the timer starts, so the first paint shows current readings instead of
    // waiting 25 ms for the first tick.
    pollMeters();
    peakMetering = readPeakMeteringSetting();
    startTimer (25);
}

KST_ParameterLimiterSlider::~KST_ParameterLimiterSlider()
{
    // Listeners are removed first so that no parameter change reaches a strip that is half
    // destroyed. The bubble is taken out of the main window before it is deleted.
    if (levelParameter != nullptr)
        levelParameter->removeListener (this);
    if (thresholdParameter != nullptr)
        thresholdParameter->removeListener (this);
    menu.reset();
    if (bubble != nullptr)
        bubble->removeFrom (mainWindow());
    bubble.reset();
    stopTimer();
}

juce::Component* KST_ParameterLimiterSlider::mainWindow() const
{
    return editor != nullptr ? editor->getMainWindow() : nullptr;
}

bool KST_ParameterLimiterSlider::readPeakMeteringSetting() const
{
    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;
    if (settings == nullptr)
        return false;
    // The setting is kept as an integer; any non-zero value turns peak metering on.
    return settings->persistedSettings.getValue (peakMeteringKey, {}).getIntValue() != 0;
}

void KST_ParameterLimiterSlider::timerCallback()
{
    pollMeters();

    // Redrawn when a bar, a reduction bar or an over-level mark moves, or the peak display was
    // switched (the menu leaves that to this tick); the handles repaint when they change.
    const auto row = [this] (float decibels) { return (float) yForLevel (decibels); };
    const auto over = [] (float decibels) { return decibels > 0.0f ? 1.0f : 0.0f; };
    const bool peaks = peakMetering;
    if (shownMeters.changeTo ({ row (levelLeftDb), row (levelRightDb), over (levelLeftDb), over (levelRightDb),
                                peaks ? row (peakLeftDb) : 0.0f, peaks ? row (peakRightDb) : 0.0f,
                                peaks ? over (peakLeftDb) : 0.0f, peaks ? over (peakRightDb) : 0.0f,
                                row (reductionLeftDb), row (reductionRightDb), peaks ? 1.0f : 0.0f,
                                (float) getHeight() }))
        repaint();
}

void KST_ParameterLimiterSlider::pollMeters()
{
    auto* levels = editor != nullptr ? editor->getLevelManager() : nullptr;
    if (levels == nullptr)
        return;
    // The output levels pass through kstMeterToDb. The limiter reductions are used as read,
    // without that conversion.
    levelLeftDb = kstMeterToDb (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputRmsLeft));
    levelRightDb = kstMeterToDb (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputRmsRight));
    reductionLeftDb = levels->getModuleMeterValue (KST_ModuleIndex::finalLimiter, KST_MeterId::limiterReductionLeft);
    reductionRightDb = levels->getModuleMeterValue (KST_ModuleIndex::finalLimiter, KST_MeterId::limiterReductionRight);
    peakLeftDb = kstMeterToDb (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakLeft));
    peakRightDb = kstMeterToDb (levels->getModuleMeterValue (KST_ModuleIndex::output, KST_MeterId::outputPeakRight));
}

void KST_ParameterLimiterSlider::parameterValueChanged (float, float realValue, int index, bool)
{
    if (index == thresholdIndex)
    {
        // The label's cached value changes only for the threshold; a level change only needs the
        // output bar redrawn.
        thresholdValue = realValue;
        repaint();
    }
    else if (index == levelIndex)
    {
        repaint();
    }
    // A threshold drag never shows the bubble; aiming a bubble outside any window would ask
    // for the parent's monitor area, which does not exist.
    if (dragHandle != noHandle && bubble->getParentComponent() != nullptr)
        bubble->setValueText (formatGain (realValue));
}

void KST_ParameterLimiterSlider::setThresholdValue (float decibels)
{
    thresholdValue = decibels;
    repaint();
}

float KST_ParameterLimiterSlider::yForLevelExact (float decibels, float low) const
{
    const auto h = (float) getHeight();
    // Clamps the dB value to low..3, maps it through the level range to 0..1 and flips it so that
    // louder sits higher, with a 5 px margin at the top and bottom. With h = 110, a proportion of
    // 1 gives y 5, 0.75 gives 30 and 0 gives 105.
    return (1.0f - range.convertTo0to1 (juce::jlimit (low, 3.0f, decibels))) * (h - 10.0f) + 5.0f;
}

int KST_ParameterLimiterSlider::yForLevel (float decibels) const
{
    // The painted rows use a floor of -60 dB and are truncated to whole pixels.
    return (int) yForLevelExact (decibels, -60.0f);
}

float KST_ParameterLimiterSlider::levelForY (float y, float margin) const
{
    const auto h = (float) getHeight();
    const auto clamped = juce::jlimit (margin, juce::jmax (margin, h - margin / 2.0f), y);
    return juce::jlimit (0.0f, 1.0f, 1.0f - (clamped - 5.0f) / (h - 10.0f));
}

bool KST_ParameterLimiterSlider::hitsThresholdHandle (float mx, float my) const
{
    const auto real = thresholdParameter != nullptr ? thresholdParameter->getRealValue() : 0.0f;
    const float yT = yForLevelExact (real, -20.0f);
    // The triangle's hit box starts 4 px left of x 35 and runs to the right edge, and spans from 4
    // px above the handle row to 10 px below it. The row is floored at -20 dB, the same floor the
    // drag keeps.
    return mx + 4.0f > 35.0f && my + 4.0f > yT && mx < (float) getWidth() && my < yT + 10.0f && getWidth() > 35;
}

bool KST_ParameterLimiterSlider::hitsOutputHandle (float mx, float my) const
{
    const auto real = levelParameter != nullptr ? levelParameter->getRealValue() : 0.0f;
    const float yL = yForLevelExact (real, -60.0f);
    // The bar's hit box covers x -4 to 50 and runs from 4 px above the level row to 5 px below it.
    return mx + 4.0f > 0.0f && my + 4.0f > yL && mx < 50.0f && my < yL + 5.0f;
}

int KST_ParameterLimiterSlider::findHandleAt (const juce::MouseEvent& e)
{
    const auto mx = (float) e.x, my = (float) e.y;
    // The threshold is tested first, so where both boxes overlap the threshold handle wins.
    if (hitsThresholdHandle (mx, my))
        return thresholdHandle;
    if (hitsOutputHandle (mx, my))
        return outputHandle;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    return noHandle;
}

void KST_ParameterLimiterSlider::setHoverHandle (int handle)
{
    // Returning when nothing changed keeps the help tip from being shown again on every move
    // inside the same handle.
    if (handle == hoverHandle)
        return;
    if (editor != nullptr)
    {
        if (handle == noHandle)
            editor->hideHelpTip();
        else
            editor->showHelpTip (handle == thresholdHandle ? 64 : 65, true);
    }
    hoverHandle = handle;
    repaint();
}

void KST_ParameterLimiterSlider::mouseMove (const juce::MouseEvent& e)
{
    setHoverHandle (findHandleAt (e));
}

void KST_ParameterLimiterSlider::mouseEnter (const juce::MouseEvent&) {}

void KST_ParameterLimiterSlider::mouseExit (const juce::MouseEvent&)
{
    if (editor != nullptr)
        editor->hideHelpTip();
}

void KST_ParameterLimiterSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        runMenu();
        return;
    }

    dragHandle = findHandleAt (e);
    // The bubble is placed at (12, bottom of the strip), converted into the main window's
    // coordinates.
    if (dragHandle != thresholdHandle)
    {
        if (auto* window = mainWindow())
        {
            bubble->addTo (window);
            bubble->setPosition (window->getLocalPoint (this, juce::Point<int> (12, getHeight())), 0);
        }
        bubble->title = "level";
        bubble->setValueText (formatGain (levelParameter != nullptr ? levelParameter->getRealValue() : 0.0f));
        bubble->setVisible (true);
    }
    repaint();
}

void KST_ParameterLimiterSlider::mouseDrag (const juce::MouseEvent& e)
{
    const float y = e.position.y;
    // A drag that began away from a handle, or a pointer above the strip, writes nothing, and the
    // last value stays.
    if (dragHandle == noHandle || y < 0.0f)
        return;

    const auto h = (float) getHeight();
    if (dragHandle == thresholdHandle)
    {
        // y is capped at the row of -20 dB so the threshold cannot go lower, and is then held
        // between 10 and h - 5. The value inverts yForLevelExact: with h = 110 and t = 30, 1 -
        // 25/100 gives 0.75.
        float t = juce::jmin (yForLevelExact (-20.0f, -60.0f), y);
        t = t < 10.0f ? 10.0f : juce::jmin (h - 5.0f, t);
        dragGesture.write (thresholdParameter, juce::jlimit (0.0f, 1.0f, 1.0f - (t - 5.0f) / (h - 10.0f)));
    }
    else
    {
        // Below row h - 10 the formula goes negative, and jlimit turns it into 0: with h = 110 and
        // t = 107.5, it gives -0.025, which becomes 0.
        const float t = y < 5.0f ? 5.0f : juce::jmin (h - 2.5f, y);
        dragGesture.write (levelParameter, juce::jlimit (0.0f, 1.0f, 1.0f - (t - 5.0f) / (h - 10.0f)));
    }
    repaint();
}

void KST_ParameterLimiterSlider::mouseUp (const juce::MouseEvent&)
{
    // Closes whichever gesture the drag opened before the bubble leaves the window.
    dragGesture.end();
    bubble->removeFrom (mainWindow());
    repaint();
}

void KST_ParameterLimiterSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // Told to the host as well: a plain setValue would leave the host showing the old values.
    for (auto* p : { thresholdParameter, levelParameter })
        if (p != nullptr)
        {
            // During an open drag the default is written inside that gesture; otherwise it gets a
            // begin and end of its own, so no second begin is sent while the drag's gesture is
            // open.
            if (dragGesture.isOpen (p))
                p->setValueNotifyingHostAndListeners (p->getDefaultValue());
            else
                writeParameterInOneGesture (p, p->getDefaultValue());
        }
}

void KST_ParameterLimiterSlider::prepareMenu()
{
    if (menu == nullptr)
        menu = std::make_unique<juce::PopupMenu>();
    // The menu is rebuilt on each opening and the setting is read again, so the label matches the
    // stored state.
    menu->clear();
    peakMetering = readPeakMeteringSetting();
    menu->addItem (1, peakMetering ? "Peak Metering: ON" : "Peak Metering: OFF", true, false);
}

void KST_ParameterLimiterSlider::applyMenuChoice (int itemId)
{
    // Only item 1 exists; a dismissed menu gives 0, which is ignored.
    if (itemId != 1)
        return;
    // The display follows on the next timer tick, because timerCallback includes the peak flag in
    // what it compares.
    peakMetering = ! peakMetering;
    if (auto* settings = editor != nullptr ? editor->getModelManager() : nullptr)
    {
        settings->persistedSettings.setValue (peakMeteringKey, peakMetering);
        settings->saveSettings();
    }
}

void KST_ParameterLimiterSlider::runMenu()
{
    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    if (platform == nullptr)
        return;

    prepareMenu();
    // The strip may be gone (the editor closed) by the time the menu answers.
    juce::Component::SafePointer<KST_ParameterLimiterSlider> safeThis (this);
    // The callback runs later, so it checks the safe pointer before touching the strip.
    platform->showMenuAsync (*menu, KST_MenuPlacement::atPointer (*this),
                             [safeThis] (int itemId)
                             {
        if (safeThis != nullptr)
            safeThis->applyMenuChoice (itemId);
    });
}

void KST_ParameterLimiterSlider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // y0 is the 0 dB row and yBottom the -60 dB row; the bar gradient runs between them.
    const int y0 = yForLevel (0.0f), yBottom = yForLevel (-60.0f);

    g.setColour (juce::Colour (0xff686868u));
    // Grooves for the left and right channels, each 10 px wide, at x 10 and 25.
    g.fillRect (10, 5, 10, h);
    g.fillRect (25, 5, 10, h);

    // Bars rise from the bottom to the reading; the part above 0 dB is marked as over-level.
    const auto drawBars = [&] (float leftDb, float rightDb, juce::Colour top, juce::Colour bottom, juce::Colour over)
    {
        const std::pair<int, float> bars[] = { { 10, leftDb }, { 25, rightDb } };
        for (auto [x, db] : bars)
        {
            const int y = yForLevel (db);
            g.setGradientFill (juce::ColourGradient (top, 0.0f, (float) y0, bottom, 0.0f, (float) yBottom, false));
            // Fills from the reading's row down to the bottom of the strip.
            g.fillRect (x, juce::jmin (y, h), 10, std::abs (h - y));
            if (db > 0.0f)
            {
                g.setColour (over);
                // The stretch between the reading and the 0 dB row is painted over in the
                // over-level colour.
                g.fillRect (x, juce::jmin (y, y0), 10, std::abs (y0 - y));
            }
        }
    };

    // Peaks are drawn first and darker; the RMS bars drawn over them leave the peaks showing as
    // the darker part above.
    if (peakMetering)
        drawBars (peakLeftDb, peakRightDb, limiterAccent.darker (0.6f), meterLow.darker (0.6f),
                  overLevel.darker (0.6f));
    drawBars (levelLeftDb, levelRightDb, limiterAccent, meterLow, overLevel);

    g.setColour (juce::Colour (0xff232a2eu));
    g.fillRect (10, y0, w, 2);

    const float threshold = thresholdParameter != nullptr ? thresholdParameter->getRealValue() : 0.0f;
    // Above limiterOffAbove the limiter counts as off: the reduction bars are hidden, the handle
    // turns grey and the label reads "off".
    const bool limiterActive = threshold <= limiterOffAbove;
    if (limiterActive)
    {
        g.setColour (juce::Colour (0xff575757u));
        const int yl = yForLevel (reductionLeftDb), yr = yForLevel (reductionRightDb);
        // Reduction bars 4 px wide, at x 4 and 37, reaching from the 0 dB row to the reduction's
        // row.
        g.fillRect (4, juce::jmin (yl, y0), 4, std::abs (y0 - yl));
        g.fillRect (37, juce::jmin (yr, y0), 4, std::abs (y0 - yr));
    }

    const bool hovered = hoverHandle == thresholdHandle;
    const juce::Colour handleColour (limiterActive ? (hovered ? 0xfffcc400u : 0xffffffffu)
                                                   : (hovered ? 0xffacacacu : 0xff646464u));
    const auto yT = (float) yForLevel (threshold);
    juce::Path triangle;
    // The triangle points left with its tip at x 35 and is 10 px tall, centred on the threshold
    // row.
    triangle.addTriangle (45.0f, yT - 5.0f, 35.0f, yT, 45.0f, yT + 5.0f);
    g.setColour (handleColour);
    g.fillPath (triangle);

    // The label shows while the limiter is off or the handle is hovered, with the threshold to one
    // decimal.
    if (! limiterActive || hovered)
    {
        // Kept inside the strip: at the ends of the scale a label centred on the handle would
        // lose the top or bottom of its letters.
        const float labelY = juce::jlimit (0.0f, juce::jmax (0.0f, (float) getHeight() - 20.0f), yT - 10.0f);
        g.setFont (KST_ParameterFonts::smallFont());
        g.drawText (limiterActive ? juce::String (thresholdValue, 1) : juce::String ("off"),
                    juce::Rectangle<float> (35.0f, labelY, (float) (w - 35), 20.0f), juce::Justification::centred,
                    true);
    }

    g.setColour (juce::Colour (hoverHandle == outputHandle ? 0xfffcc400u : 0xfffffaf8u));
    const float yL = (float) yForLevel (levelParameter != nullptr ? levelParameter->getRealValue() : 0.0f);
    // The output handle is a 25 x 5 bar centred on the level row.
    g.fillRect (10, (int) (yL - 2.5f), 25, 5);
}
