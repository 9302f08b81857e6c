#pragma once

#include "core/framework/KST_ParameterDefinition.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Writes the value text and unit text of normalised value v with real value x. Types without
// a text form, and frequencies outside the shown bands, leave both texts as passed in.
void formatValueWithUnit (const ParameterDefinition& definition, float v, float x, juce::String& valueText,
                          juce::String& unitText);

// Whether the unit text depends on the value (times: ms or s; frequencies: Hz or kHz).
bool isUnitChangingWithValue (const ParameterDefinition& definition);

// "+ 2.5", "-12.0", "0.0", or a tab and the infinity sign at and below -60 dB.
juce::String formatGain (float decibels);

// The caption the editor shows for the definition's unit.
juce::String getUnitCaption (const ParameterDefinition& definition);

// Reads a typed value ("-6 dB", "250 ms", "1.2 kHz", "Saw", "+ 2.5", ...) as a normalised
// value through the parameter's range and units. A number without a unit is taken in the unit
// shown for the current value (currentNormalised), as a user reads it beside the field.
// Nothing when the text does not parse.
std::optional<float> parseValueText (const ParameterDefinition& definition, const juce::NormalisableRange<float>& range,
                                     const juce::String& text, float currentNormalised);
