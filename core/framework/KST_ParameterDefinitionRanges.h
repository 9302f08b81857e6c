#pragma once

#include "core/framework/KST_ParameterDefinition.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The mapping between a parameter's normalised value (0 to 1) and its real value, chosen by
// the definition's type.
juce::NormalisableRange<float> createParameterRange (const ParameterDefinition& definition);

// Whether the type's real values are a few choices (the on/off switches, the wave, filter and
// distortion types): their range snaps any real value down to the whole number of the choice
// that the value's text names, and the modules receive that choice, never a value between two.
bool isChoiceType (int type) noexcept;

// Start, end, interval, skew, symmetric flag and conversion functions; the editor's
// controls take a parameter's range this way.
void copyParameterRange (juce::NormalisableRange<float>& destination, const juce::NormalisableRange<float>& source);

// The skew that puts -5 dB at the normalised middle of a decibel range from minimum to
// maximum; 1 when the range does not contain -5 dB.
double getDecibelSkew (double minimum, double maximum);
