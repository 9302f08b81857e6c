#pragma once

#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_UmbraXDisplay;
class KST_UmbraXKeyboard;
class KST_XYParamControl;

// The Umbra page of the sound panel: the sub oscillator's harmonic display over a logarithmic
// axis from 30 to 260 Hz with the "lows" and "harmonics" pads laid over it, and below them the
// keyboard showing which note the sub oscillator and the bass play. The page paints the axis,
// the band and note captions around those children.
class KST_SubPanel : public KST_Component,
                     public juce::Component
{
public:
    explicit KST_SubPanel (KST_EditorInterface* editor);
    ~KST_SubPanel() override;

    void paint (juce::Graphics& g) override;

    // The x position of a frequency between 30 and 260 Hz on the axis of a page of width w,
    // given as the ratio f / 30.
    static int axisX (int width, float ratioTo30Hz);

    KST_UmbraXDisplay& getDisplay() const noexcept { return *umbraDisplay; }
    KST_XYParamControl& getLowsPad() const noexcept { return *lowsPad; }
    KST_XYParamControl& getHarmonicsPad() const noexcept { return *harmonicsPad; }
    KST_UmbraXKeyboard& getKeyboard() const noexcept { return *keyboard; }

    // The axis ratios of the page's marks: 30, 60, 65 and 260 Hz over 30 Hz.
    static constexpr float ratio30 = 1.0f, ratio60 = 2.0f, ratio65 = 2.1666667f, ratio260 = 8.666667f;

private:
    std::unique_ptr<KST_UmbraXDisplay> umbraDisplay;
    std::unique_ptr<KST_XYParamControl> lowsPad, harmonicsPad;
    std::unique_ptr<KST_UmbraXKeyboard> keyboard;
    KST_EditorInterface* editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_SubPanel)
};
