/*
 * Builds the bar at the top of the main window: two logos, the preset name button, Save and New, a
 * recorder control and a settings menu. Clicks become plain-text action messages that the main
 * window turns into overlays. The bar listens to the preset manager and refreshes the shown name
 * when a load finishes or the list is rebuilt. The settings menu is rebuilt before each showing so
 * its ticks and ON/OFF texts follow the persisted settings. The chosen item comes back
 * asynchronously to handleSettingsMenuResult, which stores settings and passes them on to the
 * engine or the parameters.
 */
#include "ui/editor/MRTopBar.h"

#include "content/KST_FileManager.h"
#include "content/KST_ModelManager.h"
#include "content/KST_PresetManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_MenuPlacement.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/editor/KST_EditorIcons.h"
#include "ui/editor/KST_PresetNameButton.h"
#include "ui/editor/KST_WebLinks.h"
#include "ui/editor/MRFileRenderControl.h"

namespace
{
    // This array runs parallel to zoomTexts. Index i of both belongs to menu item firstZoom + i.
    constexpr float zoomSteps[] = {
        0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f
    };
    const char* const zoomTexts[] = { "70%",  "80%",  "90%",  "100%", "110%", "120%", "130%",
                                      "140%", "150%", "160%", "170%", "180%", "190%", "200%" };

    // The level sliders that "Set all level sliders to 0 dB" returns to their defaults, in order.
    const char* const levelParameters[] = {
        KST_ParameterIdentifier::mixer1LevelCh1,       KST_ParameterIdentifier::mixer1LevelCh2,
        KST_ParameterIdentifier::mixer1LevelCh3,       KST_ParameterIdentifier::tubeDistortion1OutputVol,
        KST_ParameterIdentifier::output1Level,         KST_ParameterIdentifier::compressor1OutGain,
        KST_ParameterIdentifier::limiter1Threshold,    KST_ParameterIdentifier::limiter2Threshold,
        KST_ParameterIdentifier::compressor1Threshold,
    };

    // The phase-reset switches of the Umbra oscillator and of the analog oscillator.
    constexpr int umbraPhaseResetIndex = KST_ParameterIndex::umbraOscillator1PhaseResetOn;
    constexpr int analogPhaseResetIndex = KST_ParameterIndex::analogOscillator1PhaseResetOn;

    struct SpectrumAlert
    {
        const char* title;
        const char* message;
    };

    const SpectrumAlert spectrumAlerts[] = {
        { "Frequncy Meter is now Off!",
          "The next time you launch Tolvane, the frequency display will be off. This may help graphics performance and is useful if you're running Tolvane on an older computer." },
        { "Frequncy Meter is now Low Res!",
          "The next time you launch Tolvane, the frequency display will be at a lower resolution. This can help graphics performance and is useful if you're running Tolvane on an older computer." },
        { "Frequncy Meter is now Medium Res!",
          "The next time you launch Tolvane, the frequency display will be at a medium resolution. This is the default setting." },
        { "Frequncy Meter is High Res!",
          "The next time you launch Tolvane, the frequency display will be at the highest resolution. The meter will display the spectrum more accurately, but dependig on your graphics card, you might notice slower responding controls on Tolvane." },
    };

    // Counted from the array, 14 steps.
    constexpr int numZoomSteps = (int) (sizeof (zoomSteps) / sizeof (zoomSteps[0]));
}

// For example, firstZoom + 4 gives zoomSteps[4], 1.1f. Any id outside firstZoom..lastZoom gives
// 0.0f.
float MRTopBar::zoomOfItem (int itemId)
{
    return itemId >= firstZoom && itemId <= lastZoom ? zoomSteps[itemId - firstZoom] : 0.0f;
}

// The menu is built and the preset listener registered before refreshPresetName, so the name shows
// at once instead of waiting for a preset message.
MRTopBar::MRTopBar (KST_EditorInterface* editorInterface) : juce::Component ("top bar"), editor (editorInterface)
{
    setSize (barWidth, barHeight);

    productLogo = std::make_unique<KST_LogoButton>();
    productLogo->setBounds (42, 21, 98, 24);
    // The product logo is the only control that reports through buttonClicked; the others use
    // onClick.
    productLogo->addListener (this);
    addAndMakeVisible (*productLogo);

    presetNameButton = std::make_unique<KST_PresetNameButton> ("Preset Browser Button", editor);
    presetNameButton->setBounds (160, 20, 300, 30);
    // The message texts must match those that MRMainWindow::actionListenerCallback compares
    // against, or the click does nothing.
    presetNameButton->onClick = [this] { sendActionMessage ("show preset browser"); };
    addAndMakeVisible (*presetNameButton);

    makerLogo = std::make_unique<KST_ImageButton> (KST_EditorIcons::createMakerLogo (58.0f, 21.0f), "Logo Button",
                                                   juce::Colour (0xffdddddd), false);
    makerLogo->setBounds (862, 24, 58, 21);
    makerLogo->onClick = [this] { openMakerWebsite(); };
    addAndMakeVisible (*makerLogo);

    saveButton = std::make_unique<KST_TextButton> ("Save", 14);
    saveButton->setTopLeftPosition (543, 30);
    saveButton->setTooltip ("Save Sound");
    saveButton->onClick = [this] { sendActionMessage ("show saveas dialog"); };
    addAndMakeVisible (*saveButton);

    newButton = std::make_unique<KST_TextButton> ("New", 14);
    newButton->setTopLeftPosition (593, 30);
    newButton->setTooltip ("New Sound");
    newButton->onClick = [this] { newPreset(); };
    addAndMakeVisible (*newButton);

    menuButton = std::make_unique<KST_ImageButton> (KST_ButtonStyle::createIcon (KST_EditorIcons::menuLines), "Menu",
                                                    juce::Colour (0xff838383), false);
    menuButton->setBounds (500, 24, 23, 23);
    menuButton->onClick = [this] { showSettingsMenu(); };
    addAndMakeVisible (*menuButton);

    buildSettingsMenu();

    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presets->addListener (this, true);

    refreshPresetName();

    recorderControl = std::make_unique<MRFileRenderControl> (editor);
    recorderControl->setBounds (623, 22, 110, 30);
    addAndMakeVisible (*recorderControl);
}

// Unregisters so the preset manager keeps no pointer to this bar after it is gone.
MRTopBar::~MRTopBar()
{
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presets->removeListener (this);
}

juce::Button& MRTopBar::getProductLogo() const noexcept
{
    return *productLogo;
}
juce::Button& MRTopBar::getMakerLogo() const noexcept
{
    return *makerLogo;
}
juce::Button& MRTopBar::getSaveButton() const noexcept
{
    return *saveButton;
}
juce::Button& MRTopBar::getNewButton() const noexcept
{
    return *newButton;
}
juce::Button& MRTopBar::getMenuButton() const noexcept
{
    return *menuButton;
}

void MRTopBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff202123));
}

// Only the product logo was registered with addListener, so it is the only button that reaches
// this function.
void MRTopBar::buttonClicked (juce::Button* button)
{
    if (button == productLogo.get())
        sendActionMessage ("show welcome panel");
}

void MRTopBar::messageReceived (KST_Message* message)
{
    // Null messages and every other message type are ignored.
    if (message != nullptr
        && (message->type == KST_MessageTypes::presetLoadFinished
            || message->type == KST_MessageTypes::presetListRebuilt))
        refreshPresetName();
}

void MRTopBar::refreshPresetName()
{
    // Without a preset manager the button keeps its current text.
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presetNameButton->setText (presets->getCurrentPresetName());
}

// Loads the default preset, then closes an open browser; the main window clears its flag and pops
// the top overlay. The name is refreshed here directly as well.
void MRTopBar::newPreset()
{
    if (auto* presets = editor != nullptr ? editor->getPresetManager() : nullptr)
        presets->loadDefaultPreset();
    sendActionMessage ("hide preset browser");
    refreshPresetName();
}

void MRTopBar::openMakerWebsite()
{
    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->openUrl (juce::URL (KST_WebLinks::makerHome));
}

//==============================================================================
void MRTopBar::buildSettingsMenu()
{
    // Clears the old items so that repeated builds do not pile items up.
    settingsMenu.clear();

    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;

    settingsMenu.addSectionHeader ("Patches");
    settingsMenu.addItem (openPackFolder, "Open Pack folder");
    settingsMenu.addItem (rescanPackFolder, "Re-scan Pack folder");
    settingsMenu.addItem (getNewPacks, "Get new Tolvane Packs");
    settingsMenu.addSeparator();

    settingsMenu.addSectionHeader ("General Settings");

    // Without an editor the zoom is 0, below every step, so no zoom item gets a tick.
    const float zoom = editor != nullptr ? editor->getZoom() : 0.0f;
    juce::PopupMenu zoomMenu;
    zoomMenu.addSectionHeader ("Zoom to:");
    for (int i = 0; i < numZoomSteps; ++i)
        zoomMenu.addItem (firstZoom + i, zoomTexts[i], true, zoom == zoomSteps[i]);
    settingsMenu.addSubMenu ("Interface Zoom", zoomMenu);

    // Stored values run from 1 to 4. A 0, with no model manager, ticks no item.
    const int spectrum = settings != nullptr ? settings->getPersistedInt (KST_SettingsKey::spectrum) : 0;
    juce::PopupMenu spectrumMenu;
    spectrumMenu.addSectionHeader ("Set Resolution to:");
    const char* const resolutions[] = { "Off", "Low", "Medium", "High" };
    // For n = 3 the item is spectrumOff + 2, "Medium", ticked when the stored value is 3.
    for (int n = 1; n <= 4; ++n)
        spectrumMenu.addItem (spectrumOff - 1 + n, resolutions[n - 1], true, spectrum == n);
    settingsMenu.addSubMenu ("Frequency Meter Settings", spectrumMenu);

    juce::PopupMenu noteMenu;
    // Each note item's text shows the current stored state; clicking it flips that state.
    noteMenu.addItem (resetPhase, isSettingOn (KST_SettingsKey::resetPhase) ? "Reset phase on new note: ON"
                                                                            : "Reset phase on new note: OFF");
    noteMenu.addItem (velocity, isSettingOn (KST_SettingsKey::velocity) ? "Velocity on new note: ON"
                                                                        : "Velocity on new note: OFF");
    noteMenu.addItem (sequencerMode, isSettingOn (KST_SettingsKey::noteRemap) ? "FL Studio Seq. Mode: ON"
                                                                              : "FL Studio Seq. Mode: OFF");
    settingsMenu.addSubMenu ("Note Settings", noteMenu);

    // The item states the opposite of the stored bypass flag.
    juce::PopupMenu envelopeMenu;
    envelopeMenu.addItem (blueAttackOnSampler, isSettingOn (KST_SettingsKey::bypassBlueEnvelopeForSampler)
                                                   ? "Apply Blue Volume ATTACK to Sampler: NO"
                                                   : "Apply Blue Volume ATTACK to Sampler: YES");
    // Unlike the bypass item above, this text shows the stored flag as it is.
    envelopeMenu.addItem (resetEnvelopeLevel, isSettingOn (KST_SettingsKey::resetEnvelopeToZero)
                                                  ? "Reset ADSR Level On New Notes: YES"
                                                  : "Reset ADSR Level On New Notes: NO");
    settingsMenu.addSubMenu ("ADSR Settings", envelopeMenu);

    juce::PopupMenu samplerMenu;
    samplerMenu.addItem (crossfadeToSampleStart, isSettingOn (KST_SettingsKey::crossfadeToSampleStart)
                                                     ? "X-Fade To Sample Start: YES"
                                                     : "X-Fade To Sample Start: NO");
    settingsMenu.addSubMenu ("Sampler Settings", samplerMenu);

    settingsMenu.addItem (clearNotes, "Clear all playing notes");
    settingsMenu.addItem (resetLevels, "Set all level sliders to 0 dB");

    settingsMenu.addSectionHeader ("Extras");
    settingsMenu.addItem (openBonusSamples, "Open \"Bonus Samples\" folder");
}

void MRTopBar::showSettingsMenu()
{
    // Rebuilt here so that settings changed since the last showing appear correctly.
    buildSettingsMenu();

    auto* platform = editor != nullptr ? editor->getPlatform() : nullptr;
    // Without a platform no menu opens, and no settings change can happen.
    if (platform == nullptr)
        return;

    // The host may close the editor, and this bar with it, while the menu is open; the answer
    // then goes nowhere.
    juce::Component::SafePointer<MRTopBar> safeThis (this);
    platform->showMenuAsync (settingsMenu, KST_MenuPlacement::attachedTo (*menuButton),
                             [safeThis] (int result)
                             {
        if (safeThis != nullptr)
            safeThis->handleSettingsMenuResult (result);
    });
}

// A missing editor or model manager counts as off.
bool MRTopBar::isSettingOn (const char* key) const
{
    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;
    return settings != nullptr && settings->getPersistedInt (key) != 0;
}

// Returns the new state after flipping and saving it; a stored 1 becomes false and false comes
// back. Without a model manager nothing is stored and false comes back.
bool MRTopBar::toggleSetting (const char* key)
{
    auto* settings = editor != nullptr ? editor->getModelManager() : nullptr;
    if (settings == nullptr)
        return false;
    const bool on = ! isSettingOn (key);
    settings->persistedSettings.setValue (key, on);
    settings->saveSettings();
    return on;
}

// Indexes the alerts by itemId - spectrumOff, so the caller passes only ids in the spectrum range;
// for example, spectrumOff + 3 shows the fourth alert.
void MRTopBar::showSpectrumAlert (int itemId)
{
    const auto& alert = spectrumAlerts[itemId - spectrumOff];
    if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
        platform->showMessageBox (juce::MessageBoxIconType::InfoIcon, alert.title, alert.message);
}

void MRTopBar::handleSettingsMenuResult (int itemId)
{
    // Every service is fetched once up front. Any of them may be null, and each case checks the
    // ones it uses.
    if (editor == nullptr)
        return;

    auto* settings = editor->getModelManager();
    auto* platform = editor->getPlatform();
    auto* presets = editor->getPresetManager();
    auto* parameters = editor->getParameterManager();
    auto* engine = editor->getLevelManager();
    auto* folders = KST_FileManager::getInstance();

    // The zoom and spectrum ranges are checked before the switch because they cover several ids
    // each.
    if (itemId >= firstZoom && itemId <= lastZoom)
    {
        editor->setZoom (zoomOfItem (itemId));
        return;
    }

    if (itemId >= spectrumOff && itemId <= spectrumHigh)
    {
        if (settings != nullptr)
        {
            // Stores 1 to 4; for example, spectrumOff + 1, "Low", stores 2. The alert shows even
            // when nothing could be stored.
            settings->persistedSettings.setValue (KST_SettingsKey::spectrum, itemId - spectrumOff + 1);
            settings->saveSettings();
        }
        showSpectrumAlert (itemId);
        return;
    }

    switch (itemId)
    {
        case openPackFolder:
            // Reveals the folder only when it exists as a directory.
            if (platform != nullptr && folders != nullptr && folders->getPatchesFolder().isDirectory())
                platform->revealInFileBrowser (folders->getPatchesFolder());
            break;

        case getNewPacks:
            if (platform != nullptr)
                platform->openUrl (juce::URL (KST_WebLinks::packs));
            break;

        case rescanPackFolder:
            if (presets != nullptr)
            {
                // The full list is rebuilt first, so the filtered list is then drawn from the
                // fresh scan.
                presets->rebuildPresetList();
                presets->updateFilteredList();
            }
            break;

        case resetLevels:
            // Each of the nine listed parameters goes back to its default, in array order.
            if (parameters != nullptr)
                for (auto* identifier : levelParameters)
                    parameters->resetParameterToDefault (identifier);
            break;

        case resetPhase:
        {
            // The new state reaches both phase-reset parameters as 1.0 or 0.0; a parameter the
            // manager does not return is skipped.
            const bool on = toggleSetting (KST_SettingsKey::resetPhase);
            if (parameters != nullptr)
                for (int index : { umbraPhaseResetIndex, analogPhaseResetIndex })
                    if (auto* parameter = parameters->getParameter (index))
                        parameter->setValue (on ? 1.0f : 0.0f);
            break;
        }

        case openBonusSamples:
            // Checked here: the file browser would otherwise open the main folder instead.
            if (platform != nullptr && folders != nullptr && folders->getBonusSamplesFolder().isDirectory())
                platform->revealInFileBrowser (folders->getBonusSamplesFolder());
            break;

        case velocity:
        {
            // The engine gets the same state that toggleSetting has just stored.
            const bool on = toggleSetting (KST_SettingsKey::velocity);
            if (engine != nullptr)
                engine->setVelocityEnabled (on);
            break;
        }

        case sequencerMode:
        {
            const bool on = toggleSetting (KST_SettingsKey::noteRemap);
            if (engine != nullptr)
                engine->setNoteRemapMode (on);
            break;
        }

        case clearNotes:
            // Fires only from the menu; no setting is stored.
            if (engine != nullptr)
                engine->allNotesOff();
            break;

        // These three reach the engine before the setting is stored.
        case blueAttackOnSampler:
        {
            // Taken before the toggle, so the engine gets the value that toggleSetting is about to
            // store.
            const bool bypass = ! isSettingOn (KST_SettingsKey::bypassBlueEnvelopeForSampler);
            if (engine != nullptr)
                engine->setSamplerBlueEnvelopeBypass (bypass);
            toggleSetting (KST_SettingsKey::bypassBlueEnvelopeForSampler);
            break;
        }

        case resetEnvelopeLevel:
        {
            // The parameter gets the state the setting will hold after the toggle below.
            const bool on = ! isSettingOn (KST_SettingsKey::resetEnvelopeToZero);
            if (parameters != nullptr)
                parameters->setParameterValue (KST_ParameterIdentifier::adsr2ZeroReset, on ? 1.0f : 0.0f, false);
            toggleSetting (KST_SettingsKey::resetEnvelopeToZero);
            break;
        }

        case crossfadeToSampleStart:
        {
            // Follows the same pattern: the parameter first, then the stored flag.
            const bool on = ! isSettingOn (KST_SettingsKey::crossfadeToSampleStart);
            if (parameters != nullptr)
                parameters->setParameterValue (KST_ParameterIdentifier::sampler1Xfade, on ? 1.0f : 0.0f, false);
            toggleSetting (KST_SettingsKey::crossfadeToSampleStart);
            break;
        }

        // A dismissed menu (0) and any unknown id land here and change nothing.
        default: break;
    }
}
