#pragma once

#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_DisplayTimer.h"
#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_DragGestures.h"
#include "ui/controls/KST_PopupDisplayComponent.h"
#include "ui/controls/KST_ShownState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;

// The master strip: a stereo output meter with the output level handle on it and the final
// limiter's threshold handle beside it, the limiter's gain reduction as thin bars, and an
// optional peak display switched from a right-click menu and kept in the settings. A drag
// writes its handle's parameter in one gesture; a double-click resets both, each in its own.
class KST_ParameterLimiterSlider : public KST_ParameterListener,
                                   public juce::Component,
                                   public KST_DisplayTimer
{
public:
    enum Handle
    {
        outputHandle = 0,
        thresholdHandle = 1,
        noHandle = 2
    };

    static constexpr int thresholdIndex = KST_ParameterIndex::limiter1Threshold;
    static constexpr int levelIndex = KST_ParameterIndex::output1Level;
    static constexpr const char* peakMeteringKey = KST_SettingsKey::magnitudeLevelMetering;
    // Above this threshold the limiter counts as switched off.
    static constexpr float limiterOffAbove = 2.1f;

    explicit KST_ParameterLimiterSlider (KST_EditorInterface* editor);
    ~KST_ParameterLimiterSlider() override;

    void timerCallback() override;
    void pollMeters();
    void parameterValueChanged (float value, float realValue, int index, bool changed) override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    int findHandleAt (const juce::MouseEvent& e);
    bool hitsThresholdHandle (float mx, float my) const;
    bool hitsOutputHandle (float mx, float my) const;
    void setHoverHandle (int handle);

    void setLevelMeters (float leftDb, float rightDb)
    {
        levelLeftDb = leftDb;
        levelRightDb = rightDb;
    }
    void setReductionMeters (float leftDb, float rightDb)
    {
        reductionLeftDb = leftDb;
        reductionRightDb = rightDb;
    }
    void setPeakMeters (float leftDb, float rightDb)
    {
        peakLeftDb = leftDb;
        peakRightDb = rightDb;
    }
    void setThresholdValue (float decibels);

    int yForLevel (float decibels) const;
    float levelForY (float y, float margin) const;

    // The right-click menu in two steps: rebuild it from the stored setting, then, when the
    // asynchronous menu answers, act on the chosen item id (0 = dismissed).
    void prepareMenu();
    void applyMenuChoice (int itemId);

    KST_PopupDisplayComponent* getBubble() const noexcept { return bubble.get(); }
    juce::PopupMenu* getMenu() const noexcept { return menu.get(); }

    KST_Parameter* thresholdParameter = nullptr;
    KST_Parameter* levelParameter = nullptr;
    int dragHandle = noHandle;
    int hoverHandle = noHandle;
    float thresholdValue = 0.0f;
    float levelLeftDb = 0.0f, levelRightDb = 0.0f;
    float reductionLeftDb = 0.0f, reductionRightDb = 0.0f;
    float peakLeftDb = 0.0f, peakRightDb = 0.0f;
    bool peakMetering = false;

private:
    float yForLevelExact (float decibels, float low) const;
    bool readPeakMeteringSetting() const;
    void runMenu();
    juce::Component* mainWindow() const;

    KST_EditorInterface* const editor;
    juce::NormalisableRange<float> range;
    std::unique_ptr<KST_PopupDisplayComponent> bubble;
    std::unique_ptr<juce::PopupMenu> menu;
    KST_DragGestures dragGesture;
    // The meters' pixel rows and over-level marks as last asked to be drawn.
    KST_ShownState<12> shownMeters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_ParameterLimiterSlider)
};
