#pragma once

#include "ui/controls/KST_ParameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KST_EditorInterface;

// The power switch of an effect module, bound to the module's on/off parameter. It toggles
// itself on click and writes 1 or 0 in a gesture of its own.
class KST_OnOffButton : public juce::Button,
                        public juce::Button::Listener,
                        public KST_ParameterBinding
{
public:
    static constexpr juce::uint32 offColour = 0xff646464;

    KST_OnOffButton (KST_EditorInterface* editor, int parameterIndex);
    ~KST_OnOffButton() override;

    void buttonClicked (juce::Button*) override;
    void parameterValueChanged (float value, float realValue, int parameterIndex, bool changed) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // The power symbol for a button of that size: the ring, open by 72 degrees at the top,
    // and the vertical bar added to the same path.
    static juce::Path createPowerRing (int width, int height);
    static void addPowerBar (juce::Path& path, int width);

    juce::Colour onColour { 0xfffcc400 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KST_OnOffButton)
};
