#pragma once

#include "core/framework/KST_ParameterDefinition.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The mapping between a parameter's normalised value (0 to 1) and its real value, chosen by
// the definition's type.
juce::NormalisableRange<float> createParameterRange (const ParameterDefinition& definition);

// Start, end, interval, skew, symmetric flag and conversion functions; the editor's
// controls take a parameter's range this way.
void copyParameterRange (juce::NormalisableRange<float>& destination, const juce::NormalisableRange<float>& source);

// The skew that puts -5 dB at the normalised middle of a decibel range from minimum to
// maximum; 1 when the range does not contain -5 dB.
double getDecibelSkew (double minimum, double maximum);
