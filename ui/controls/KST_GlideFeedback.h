#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small dot that rides along a drawn curve (glide shape, envelope) to show where the
// engine currently is. It only paints; its owner places, shows and hides it.
class GlideFeedback : public juce::Component
{
public:
    explicit GlideFeedback (juce::Colour dotColour) : colour (dotColour) { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        g.setColour (colour);
        g.fillEllipse (getLocalBounds().toFloat());
    }

    const juce::Colour colour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlideFeedback)
};

// The envelope editors use the same dot.
using EnvelopeNoteFeedback = GlideFeedback;
