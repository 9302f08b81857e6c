#pragma once

// The keys of the user's settings, in one place. The persisted ones are the names in
// "settings.xml" and must never change; the panel pages live in memory only.
namespace KST_SettingsKey
{
    // Persisted.
    inline constexpr const char* helpTips = "helptooltip_enabled";
    inline constexpr const char* interfaceZoom = "interface_zoom_factor";
    inline constexpr const char* resetPhase = "resetPhase_enabled";
    inline constexpr const char* legacySampleRate = "legacySampleRate_enabled";
    inline constexpr const char* spectrum = "spectrum_setting";
    inline constexpr const char* umbraMode = "umbra_mode";
    inline constexpr const char* applyBlueEnvelopeToSampler = "apply_blue_env_sampler";
    inline constexpr const char* magnitudeLevelMetering = "mag_level_metering";
    inline constexpr const char* bypassBlueEnvelopeForSampler = "bypass_blue_env_sampler";
    inline constexpr const char* crossfadeToSampleStart = "crossfade_to_sample_start";
    inline constexpr const char* resetEnvelopeToZero = "reset_adsr_to_zero";
    inline constexpr const char* umbraWrap = "umbra_wrap_on";
    inline constexpr const char* pitchBendRange = "pitch_bend_range";
    inline constexpr const char* retriggerMode = "retrigg_mode";
    inline constexpr const char* velocity = "velocity_enabled";
    inline constexpr const char* noteRemap = "fruity_loops_mode";
    inline constexpr const char* openGlDisabled = "opengl_disabled";

    // In memory only.
    inline constexpr const char* soundPanelPage = "soundpanel_subpanel";
    inline constexpr const char* envelopePanelPage = "oscillatorpanel_envelopepanel";
}
