#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// What the module buffers carry between modules, and the units every module shares.
namespace kst
{
    // Gate codes of the keyboard follower's gate outputs, one per sample.
    enum GateCode
    {
        gateOff = 0, // no note held
        gateStart = 1, // the sample on which a note starts
        gateHeld = 2, // while the note is held
        gateRelease = 3 // the sample on which it is released
    };

    // A reader truncates a gate sample to an integer and acts on 0 to 3 only.
    inline int gateCodeOf (float sample) noexcept
    {
        return (int) sample;
    }

    // The twelfth root of two as the modules use it (single precision).
    constexpr float semitoneRatio = 1.0594631f;

    // Two pi as the modules use it for phase increments and wraps.
    constexpr float twoPi = 6.28318f;

    // Reference frequencies that a pitch value of 0 maps to.
    constexpr float middleCFrequency = 261.62f; // note 60: sample player, sine oscillator
    constexpr float umbraHighReference = 65.41f;
    constexpr float umbraLowReference = 32.7f;

    // One octave of pitch value; 48 x pitch value is the distance in semitones from note 60.
    constexpr float pitchPerOctave = 0.25f;

    // The pitch value of a MIDI note 0 to 127: (note - 60) / 48. Notes outside are clamped.
    float pitchOfNote (int note) noexcept;

    // reference x r^(48 x pitch), the power in single precision.
    inline float frequencyOfPitch (float reference, float pitch) noexcept
    {
        return reference * std::pow (semitoneRatio, 48.0f * pitch);
    }

    // 10^(dB/20), and 0 at or below -100 dB.
    inline float decibelsToGain (float decibels) noexcept
    {
        return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
    }

    // The one-pole smoothing step: v moves towards target by the fraction k.
    inline float smoothTowards (float value, float target, float k) noexcept
    {
        return value - (value - target) * k;
    }

    // True when one smoothing step gives value back bit for bit, so that every further step
    // towards the same target does too: the smoother has arrived, at the target or at the
    // value next to it where its steps round to nothing (under flush-to-zero a fade towards 0
    // can stall there).
    inline bool stepsNoFurther (float value, float target, float k) noexcept
    {
        const float next = smoothTowards (value, target, k);
        return next == value && std::signbit (next) == std::signbit (value) && std::isfinite (value);
    }

    // True when a one-pole smoother at value has arrived at target for good: the two are the
    // same finite number, zeros of the same sign included, so that every further step
    // value - (value - target) * k (with k >= 0) gives value back bit for bit.
    inline bool isSettled (float value, float target) noexcept
    {
        return value == target && std::isfinite (value) && std::signbit (value) == std::signbit (target);
    }
}
