#pragma once

#include <juce_core/juce_core.h>

// The help tip text of a control's help id (0-79); any other id gives a single blank, so the
// help label then looks empty.
juce::String getHelpTooltipText (int helpId);
