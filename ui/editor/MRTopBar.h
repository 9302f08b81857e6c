#pragma once

#include "core/framework/KST_Message.h"
#include "ui/controls/KST_Component.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KST_EditorInterface;
class KST_ImageButton;
class KST_LogoButton;
class KST_PresetNameButton;
class KST_TextButton;
class MRFileRenderControl;

// The strip across the top of the main window: product logo (welcome panel), preset name with
// its arrows (preset browser), "Save", "New", the settings menu, the recorder strip and the
// maker's logo. It reaches the main window only through its action messages and keeps the
// preset name current from the preset manager's messages.
class MRTopBar : public KST_Component,
                 public juce::Component,
                 public KST_MessageListener,
                 public juce::ActionBroadcaster,
                 public juce::Button::Listener
{
public:
    static constexpr int barWidth = 1000;
    static constexpr int barHeight = 70;

    // Settings menu item ids.
    enum MenuItem
    {
        openPackFolder = 1,
        getNewPacks = 2,
        rescanPackFolder = 3,
        firstZoom = 4, // "70%" ... "200%" are 4 ... 17
        lastZoom = 17,
        resetLevels = 19,
        resetPhase = 20,
        openBonusSamples = 21,
        spectrumOff = 22, // "Off", "Low", "Medium", "High" are 22 ... 25
        spectrumHigh = 25,
        velocity = 26,
        sequencerMode = 27,
        clearNotes = 28,
        blueAttackOnSampler = 29,
        resetEnvelopeLevel = 30,
        crossfadeToSampleStart = 31
    };

    // The zoom of each zoom item, in item order.
    static float zoomOfItem (int itemId);

    explicit MRTopBar (KST_EditorInterface* editor);
    ~MRTopBar() override;

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    // Preset loaded (4) or list rebuilt (5): the name is read again.
    void messageReceived (KST_Message* message) override;

    void refreshPresetName();
    // "New": the built-in default preset becomes current and the top overlay closes.
    void newPreset();
    void openMakerWebsite();

    // Rebuilt before every showing, so texts and ticks follow the current settings.
    void buildSettingsMenu();
    // Shows the menu below its button and carries out the chosen item when it closes.
    void showSettingsMenu();
    void handleSettingsMenuResult (int itemId);
    const juce::PopupMenu* getSettingsMenu() const noexcept { return &settingsMenu; }

    KST_PresetNameButton& getPresetNameButton() const noexcept { return *presetNameButton; }
    MRFileRenderControl& getRecorderControl() const noexcept { return *recorderControl; }
    juce::Button& getProductLogo() const noexcept;
    juce::Button& getMakerLogo() const noexcept;
    juce::Button& getSaveButton() const noexcept;
    juce::Button& getNewButton() const noexcept;
    juce::Button& getMenuButton() const noexcept;

private:
    // A persisted flag; off without settings.
    bool isSettingOn (const char* key) const;
    // Flips a persisted flag, saves the settings and returns the new state.
    bool toggleSetting (const char* key);
    void showSpectrumAlert (int itemId);

    std::unique_ptr<KST_LogoButton> productLogo;
    KST_EditorInterface* editor;
    std::unique_ptr<KST_PresetNameButton> presetNameButton;
    std::unique_ptr<KST_ImageButton> makerLogo;
    std::unique_ptr<KST_TextButton> saveButton;
    std::unique_ptr<KST_TextButton> newButton;
    std::unique_ptr<KST_ImageButton> menuButton;
    juce::PopupMenu settingsMenu;
    std::unique_ptr<MRFileRenderControl> recorderControl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MRTopBar)
};
