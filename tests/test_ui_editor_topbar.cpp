/*
 * Tests the top bar's settings menu and buttons. Menu contents are checked by flattening the built
 * PopupMenu into text lines and comparing them with the expected layout, IDs and ticks. Each
 * item's effect is checked by passing its ID to handleSettingsMenuResult and then reading
 * persisted settings, parameters, the level manager and the rig's recording platform, which
 * collects message boxes, revealed folders, opened URLs and presented menus instead of reaching
 * the operating system. A platform that holds a menu's answer shows what happens when the answer
 * comes after the editor has been destroyed. The last tests cover the messages the logo, Save and
 * preset name buttons send, the New button, and how the preset name updates.
 */
#include "test_ui_editor_topbar_fixture.h"

#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/editor/KST_PresetNameButton.h"
#include "ui/editor/KST_WebLinks.h"

#include <gtest/gtest.h>

#include <map>

using editor_test::runMessageLoop;
using topbar_test::MessageLog;
using topbar_test::TopBarRig;

namespace
{
    // The menu as lines: "# header", "---", "> sub-menu" ... "<", "id text", ticked items
    // ending in " [x]"; disabled items would end in " (off)".
    void describe (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
    {
        // MenuItemIterator is not told to search sub-menus here, so the function recurses by hand.
        // It indents each level by two more spaces and closes every sub-menu with "<", giving
        // lines such as "  10 130% [x]".
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                lines.add (indent + "---");
            else if (item.isSectionHeader)
                lines.add (indent + "# " + item.text);
            else if (item.subMenu != nullptr)
            {
                lines.add (indent + "> " + item.text);
                describe (*item.subMenu, lines, indent + "  ");
                lines.add (indent + "<");
            }
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "")
                           + (item.isEnabled ? "" : " (off)"));
        }
    }

    juce::StringArray menuLines (MRTopBar& bar)
    {
        // Rebuilds the menu first, so the lines reflect the settings as they are at the moment of
        // the call rather than when the bar was made.
        bar.buildSettingsMenu();
        juce::StringArray lines;
        describe (*bar.getSettingsMenu(), lines);
        return lines;
    }

    // The stored flags behind the six switch items 20, 26, 27, 29, 30 and 31, in no particular
    // order.
    const char* const toggles[] = { "resetPhase_enabled",      "velocity_enabled",   "fruity_loops_mode",
                                    "bypass_blue_env_sampler", "reset_adsr_to_zero", "crossfade_to_sample_start" };

    // Writes the same value under every switch key, so a single value sets all six items to the
    // same reading.
    void setToggles (TopBarRig& rig, const char* value)
    {
        for (auto* key : toggles)
            rig.settings().persistedSettings.setValue (key, value);
    }
}

TEST (UiEditorTopBar, SettingsMenuHasEveryItemWithItsIdTextAndTick)
{
    // Zoom 1.3 must tick item 10 and spectrum setting 3 must tick Medium. Empty flags read as off,
    // so the switches show their off texts.
    TopBarRig rig ("1.3");
    setToggles (rig, "");
    rig.settings().persistedSettings.setValue ("spectrum_setting", "3");

    // The layout and order of the items in the expected menu; the IDs are not in order, for
    // example 3 comes before 2 and 28 before 19.
    const juce::StringArray expected {
        "# Patches",
        "1 Open Pack folder",
        "3 Re-scan Pack folder",
        "2 Get new Tolvane Packs",
        "---",
        "# General Settings",
        "> Interface Zoom",
        "  # Zoom to:",
        "  4 70%",
        "  5 80%",
        "  6 90%",
        "  7 100%",
        "  8 110%",
        "  9 120%",
        "  10 130% [x]",
        "  11 140%",
        "  12 150%",
        "  13 160%",
        "  14 170%",
        "  15 180%",
        "  16 190%",
        "  17 200%",
        "<",
        "> Frequency Meter Settings",
        "  # Set Resolution to:",
        "  22 Off",
        "  23 Low",
        "  24 Medium [x]",
        "  25 High",
        "<",
        "> Note Settings",
        "  20 Reset phase on new note: OFF",
        "  26 Velocity on new note: OFF",
        "  27 FL Studio Seq. Mode: OFF",
        "<",
        "> ADSR Settings",
        "  29 Apply Blue Volume ATTACK to Sampler: YES",
        "  30 Reset ADSR Level On New Notes: NO",
        "<",
        "> Sampler Settings",
        "  31 X-Fade To Sample Start: NO",
        "<",
        "28 Clear all playing notes",
        "19 Set all level sliders to 0 dB",
        "# Extras",
        "21 Open \"Bonus Samples\" folder",
    };
    EXPECT_EQ (menuLines (rig.bar()), expected);

    // Every switch states the stored flag (the blue attack item its opposite); "0" is off.
    struct Case
    {
        const char* value;
        const char* phase;
        const char* blue;
        const char* adsr;
        const char* fade;
    };
    // "2" reads like "1" and "0" reads like an empty value, so any nonzero flag counts as on.
    const Case cases[] = {
        { "1", "ON", "NO", "YES", "YES" },
        { "0", "OFF", "YES", "NO", "NO" },
        { "2", "ON", "NO", "YES", "YES" },
    };
    for (const auto& c : cases)
    {
        setToggles (rig, c.value);
        const auto lines = menuLines (rig.bar());
        EXPECT_TRUE (lines.contains (juce::String ("  20 Reset phase on new note: ") + c.phase)) << c.value;
        EXPECT_TRUE (lines.contains (juce::String ("  26 Velocity on new note: ") + c.phase)) << c.value;
        EXPECT_TRUE (lines.contains (juce::String ("  27 FL Studio Seq. Mode: ") + c.phase)) << c.value;
        EXPECT_TRUE (lines.contains (juce::String ("  29 Apply Blue Volume ATTACK to Sampler: ") + c.blue)) << c.value;
        EXPECT_TRUE (lines.contains (juce::String ("  30 Reset ADSR Level On New Notes: ") + c.adsr)) << c.value;
        EXPECT_TRUE (lines.contains (juce::String ("  31 X-Fade To Sample Start: ") + c.fade)) << c.value;
    }
}

TEST (UiEditorTopBar, ZoomItemsTickTheCurrentZoomAndSurviveReopening)
{
    TopBarRig rig;
    for (int item = MRTopBar::firstZoom; item <= MRTopBar::lastZoom; ++item)
    {
        // Choosing each zoom item resizes the editor from its 960 by 700 base. Item 7 (100%), for
        // example, gives exactly 960 by 700.
        rig.bar().handleSettingsMenuResult (item);
        const float zoom = MRTopBar::zoomOfItem (item);
        EXPECT_EQ (rig.rig.editor->getWidth(), (int) (zoom * 960.0f)) << item;
        EXPECT_EQ (rig.rig.editor->getHeight(), (int) (zoom * 700.0f)) << item;

        // Stored as the menu's own constant, so that the reopened menu ticks it.
        int ticked = 0;
        // Keeps the last ticked line whose leading ID is a zoom item. That ID must be the item
        // just chosen, not a neighbouring step.
        for (const auto& line : menuLines (rig.bar()))
            if (line.endsWith (" [x]") && line.trim().getIntValue() >= MRTopBar::firstZoom
                && line.trim().getIntValue() <= MRTopBar::lastZoom)
                ticked = line.trim().getIntValue();
        EXPECT_EQ (ticked, item);
    }

    // A width between the steps ticks nothing.
    rig.rig.editor->setSize (1000, 729);
    for (const auto& line : menuLines (rig.bar()))
        EXPECT_FALSE (line.endsWith ("% [x]")) << line;
}

TEST (UiEditorTopBar, EachSettingsItemDoesWhatItSays)
{
    // An item chosen on a fresh rig, the settings written before the choice, and what the choice
    // must leave behind. A null alert title means no box may appear.
    struct Case
    {
        int item;
        std::map<juce::String, juce::String> before; // settings before the choice
        std::map<juce::String, juce::String> after; // settings after it
        std::map<juce::String, float> parameters; // parameter values after it
        const char* alertTitle = nullptr;
        const char* alertMessage = nullptr;
    };

    // Item 20 is tried in both directions: it sets the stored flag and both oscillators'
    // phase-reset parameters together. Items 22 to 25 store spectrum values 1 to 4 and each shows
    // an info box.
    const Case cases[] = {
        { 20,
          { { "resetPhase_enabled", "" } },
          { { "resetPhase_enabled", "1" } },
          { { KST_ParameterIdentifier::umbraOscillator1PhaseResetOn, 1.0f },
            { KST_ParameterIdentifier::analogOscillator1PhaseResetOn, 1.0f } } },
        { 20,
          { { "resetPhase_enabled", "1" } },
          { { "resetPhase_enabled", "0" } },
          { { KST_ParameterIdentifier::umbraOscillator1PhaseResetOn, 0.0f },
            { KST_ParameterIdentifier::analogOscillator1PhaseResetOn, 0.0f } } },
        { 26, { { "velocity_enabled", "" } }, { { "velocity_enabled", "1" } }, {} },
        { 27, { { "fruity_loops_mode", "0" } }, { { "fruity_loops_mode", "1" } }, {} },
        { 29, { { "bypass_blue_env_sampler", "" } }, { { "bypass_blue_env_sampler", "1" } }, {} },
        { 30,
          { { "reset_adsr_to_zero", "1" } },
          { { "reset_adsr_to_zero", "0" } },
          { { KST_ParameterIdentifier::adsr2ZeroReset, 0.0f } } },
        { 30,
          { { "reset_adsr_to_zero", "" } },
          { { "reset_adsr_to_zero", "1" } },
          { { KST_ParameterIdentifier::adsr2ZeroReset, 1.0f } } },
        { 31,
          { { "crossfade_to_sample_start", "" } },
          { { "crossfade_to_sample_start", "1" } },
          { { KST_ParameterIdentifier::sampler1Xfade, 1.0f } } },
        { 22,
          {},
          { { "spectrum_setting", "1" } },
          {},
          "Frequncy Meter is now Off!",
          "The next time you launch Tolvane, the frequency display will be off. This may help graphics performance and is useful if you're running Tolvane on an older computer." },
        { 23,
          {},
          { { "spectrum_setting", "2" } },
          {},
          "Frequncy Meter is now Low Res!",
          "The next time you launch Tolvane, the frequency display will be at a lower resolution. This can help graphics performance and is useful if you're running Tolvane on an older computer." },
        { 24,
          {},
          { { "spectrum_setting", "3" } },
          {},
          "Frequncy Meter is now Medium Res!",
          "The next time you launch Tolvane, the frequency display will be at a medium resolution. This is the default setting." },
        { 25,
          {},
          { { "spectrum_setting", "4" } },
          {},
          "Frequncy Meter is High Res!",
          "The next time you launch Tolvane, the frequency display will be at the highest resolution. The meter will display the spectrum more accurately, but dependig on your graphics card, you might notice slower responding controls on Tolvane." },
    };

    for (const auto& c : cases)
    {
        // A fresh rig for each case, so the boxes and settings of one case cannot leak into the
        // next.
        TopBarRig rig;
        for (const auto& [key, value] : c.before)
            rig.settings().persistedSettings.setValue (key, value);
        // Removing the file means its existence after the flush shows that this choice caused a
        // write.
        rig.settings().getSettingsFile().deleteFile();

        rig.bar().handleSettingsMenuResult (c.item);

        for (const auto& [key, value] : c.after)
            EXPECT_EQ (rig.settings().getPersistedInt (key), value.getIntValue()) << c.item << " " << key;
        // Saved once the settings are quiet.
        EXPECT_TRUE (rig.settings().persistedSettings.isWritePending()) << c.item;
        EXPECT_TRUE (rig.settings().flushSettings());
        EXPECT_TRUE (rig.settings().getSettingsFile().existsAsFile()) << c.item;

        auto* parameters = rig.rig.processor.getParameterManager();
        for (const auto& [identifier, value] : c.parameters)
        {
            auto* parameter = parameters->getParameterByName (identifier);
            ASSERT_NE (parameter, nullptr) << identifier;
            EXPECT_FLOAT_EQ (parameter->getValue(), value) << c.item << " " << identifier;
        }

        if (c.alertTitle != nullptr)
        {
            // Exactly one box, with the info icon and the case's title and message.
            ASSERT_EQ (rig.platform->boxes.size(), 1u) << c.item;
            EXPECT_EQ (rig.platform->boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
            EXPECT_EQ (rig.platform->boxes[0].title, juce::String (c.alertTitle));
            EXPECT_EQ (rig.platform->boxes[0].message, juce::String (c.alertMessage));
        }
        else
        {
            EXPECT_TRUE (rig.platform->boxes.empty()) << c.item;
        }
    }
}

TEST (UiEditorTopBar, SwitchesReachTheEngine)
{
    TopBarRig rig;
    auto* engine = rig.rig.processor.getLevelManager();
    rig.settings().persistedSettings.setValue ("velocity_enabled", "");
    rig.settings().persistedSettings.setValue ("fruity_loops_mode", "");
    // The engine is set to match the empty stored flags, so the first choice of each item must
    // turn the engine on.
    engine->setVelocityEnabled (false);
    engine->setNoteRemapMode (false);

    rig.bar().handleSettingsMenuResult (MRTopBar::velocity);
    rig.bar().handleSettingsMenuResult (MRTopBar::sequencerMode);
    EXPECT_TRUE (engine->isVelocityEnabled());
    EXPECT_TRUE (engine->isNoteRemapMode());

    // A second choice of the same item turns velocity back off, so the item toggles rather than
    // only setting.
    rig.bar().handleSettingsMenuResult (MRTopBar::velocity);
    EXPECT_FALSE (engine->isVelocityEnabled());
}

TEST (UiEditorTopBar, LevelResetReturnsExactlyTheNineLevelSlidersToTheirDefaults)
{
    TopBarRig rig;
    // The nine level parameters that the reset item must return to their defaults.
    const juce::StringArray levels {
        KST_ParameterIdentifier::mixer1LevelCh1,      KST_ParameterIdentifier::mixer1LevelCh2,
        KST_ParameterIdentifier::mixer1LevelCh3,      KST_ParameterIdentifier::tubeDistortion1OutputVol,
        KST_ParameterIdentifier::output1Level,        KST_ParameterIdentifier::compressor1OutGain,
        KST_ParameterIdentifier::limiter1Threshold,   KST_ParameterIdentifier::limiter2Threshold,
        KST_ParameterIdentifier::compressor1Threshold
    };

    // Every parameter away from its default first.
    auto* parameters = rig.rig.processor.getParameterManager();
    std::map<int, float> moved;
    for (int i = 0; i < parameters->getNumParameters(); ++i)
    {
        auto* p = parameters->getParameter (i);
        // Any default below 0.5 is moved to 0.9 and any other default to 0.1, so every parameter
        // ends up away from its default.
        const float away = p->getDefaultValue() < 0.5f ? 0.9f : 0.1f;
        p->setValue (away);
        // Stores the value as read back, in case the parameter stores something other than the
        // exact value it was given.
        moved[i] = p->getValue();
    }

    rig.bar().handleSettingsMenuResult (MRTopBar::resetLevels);

    for (int i = 0; i < parameters->getNumParameters(); ++i)
    {
        auto* p = parameters->getParameter (i);
        const bool isLevel = levels.contains (p->getDefinition().identifier);
        // Only the nine levels return to their defaults; every other parameter must keep the value
        // it was moved to.
        EXPECT_FLOAT_EQ (p->getValue(), isLevel ? p->getDefaultValue() : moved[i]) << p->getDefinition().identifier;
    }
}

TEST (UiEditorTopBar, FolderAndWebItemsGoThroughThePlatform)
{
    TopBarRig rig;
    auto* folders = KST_FileManager::getInstance();
    const auto bonus = folders->getBonusSamplesFolder();
    // With the bonus folder missing, the item must reveal neither the folder nor its parent.
    bonus.deleteRecursively();

    rig.bar().handleSettingsMenuResult (MRTopBar::openBonusSamples);
    EXPECT_TRUE (rig.platform->revealed.empty()) << "a missing folder is not revealed (nor its parent)";

    ASSERT_TRUE (bonus.createDirectory());
    rig.bar().handleSettingsMenuResult (MRTopBar::openBonusSamples);
    rig.bar().handleSettingsMenuResult (MRTopBar::openPackFolder);
    // One reveal per item, in the order chosen: first the bonus folder, then the patches folder
    // for the pack item.
    ASSERT_EQ (rig.platform->revealed.size(), 2u);
    EXPECT_EQ (rig.platform->revealed[0], bonus);
    EXPECT_EQ (rig.platform->revealed[1], folders->getPatchesFolder());
    bonus.deleteRecursively();

    // Both links are opened through the platform, so their URL strings can be compared with the
    // web link constants.
    rig.bar().handleSettingsMenuResult (MRTopBar::getNewPacks);
    rig.bar().openMakerWebsite();
    ASSERT_EQ (rig.platform->openedUrls.size(), 2u);
    EXPECT_EQ (rig.platform->openedUrls[0].toString (true), juce::String (KST_WebLinks::packs));
    EXPECT_EQ (rig.platform->openedUrls[1].toString (true), juce::String (KST_WebLinks::makerHome));

    // Nothing else left the window; a dismissed menu does nothing.
    rig.bar().handleSettingsMenuResult (0);
    EXPECT_EQ (rig.platform->revealed.size(), 2u);
    EXPECT_EQ (rig.platform->openedUrls.size(), 2u);
    EXPECT_TRUE (rig.platform->boxes.empty());
}

TEST (UiEditorTopBar, TheMenuButtonShowsTheRebuiltMenuAndCarriesOutTheAnswer)
{
    TopBarRig rig;
    rig.settings().persistedSettings.setValue ("fruity_loops_mode", "");
    // The recording platform answers the next presented menu with the sequencer-mode item.
    rig.platform->menuAnswers = { MRTopBar::sequencerMode };

    rig.bar().getMenuButton().triggerClick();
    runMessageLoop (50);

    // The menu goes through the platform, and its answer has already been carried out once the
    // loop has run.
    ASSERT_EQ (rig.platform->menus.size(), 1u);
    EXPECT_EQ (rig.setting ("fruity_loops_mode").getIntValue(), 1);

    // The next showing reflects the change.
    rig.bar().getMenuButton().triggerClick();
    runMessageLoop (50);
    juce::StringArray lines;
    describe (rig.platform->menus.back(), lines);
    // The item sits inside the Note Settings sub-menu, hence the indented line.
    EXPECT_TRUE (lines.contains ("  27 FL Studio Seq. Mode: ON"));
}

namespace
{
    // A menu that is still open when the caller asks; its answer is given later, by the test.
    struct PendingMenuPlatform final : KST_Platform
    {
        // The result callback of the last presented menu. Each presentMenu call replaces it, and
        // the test calls it whenever it chooses.
        std::function<void (int)> answer;

        // The opening, revealing and dragging calls report success without doing anything.
        bool openUrl (const juce::URL&) override { return true; }
        bool revealInFileBrowser (const juce::File&) override { return true; }
        bool dragFilesOut (const juce::StringArray&, juce::Component*) override { return true; }

        // Counts message boxes, so the test can tell whether a menu answer was carried out.
        int boxes = 0;

    protected:
        void presentMessageBox (juce::MessageBoxIconType, const juce::String&, const juce::String&) override
        {
            ++boxes;
        }
        void presentConfirmation (juce::MessageBoxIconType, const juce::String&, const juce::String&,
                                  std::function<void (bool)>) override
        {
        }
        void presentMenu (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)> r) override
        {
            answer = std::move (r);
        }
        void presentFileChooser (const FileChoice&, std::function<void (const juce::Array<juce::File>&)>) override {}
    };
}

TEST (UiEditorTopBar, AMenuThatAnswersAfterTheEditorClosedChangesNothing)
{
    editor_test::EditorRig rig;
    auto owned = std::make_unique<PendingMenuPlatform>();
    auto* platform = owned.get();
    // The processor takes ownership of the platform; the raw pointer stays valid while the
    // processor lives.
    rig.processor.setPlatform (std::move (owned));
    rig.settings().setValue ("spectrum_setting", "2");

    auto* bar = dynamic_cast<MRTopBar*> (rig.window().getTopBar());
    bar->showSettingsMenu();
    ASSERT_NE (platform->answer, nullptr);

    // The host closes the editor while the menu is open; the menu then answers.
    rig.editor.reset();
    platform->answer (MRTopBar::spectrumHigh);

    // The late answer must leave the spectrum setting at "2" and show no box.
    EXPECT_EQ (rig.settings().getValue ("spectrum_setting"), "2");
    EXPECT_EQ (platform->boxes, 0);

    // With the editor open the same answer is carried out.
    rig.editor = std::make_unique<MirelAudioProcessorEditor> (rig.processor);
    // Showing the menu on the new editor replaces the stored callback, so the answer below reaches
    // the live bar.
    dynamic_cast<MRTopBar*> (rig.window().getTopBar())->showSettingsMenu();
    platform->answer (MRTopBar::spectrumHigh);
    EXPECT_EQ (rig.settings().getValue ("spectrum_setting"), "4");
    EXPECT_EQ (platform->boxes, 1);
}

TEST (UiEditorTopBar, LogoSaveAndNameSendTheirMessages)
{
    TopBarRig rig;
    MessageLog log;
    rig.bar().addActionListener (&log);

    rig.bar().getProductLogo().triggerClick();
    rig.bar().getSaveButton().triggerClick();
    rig.bar().getPresetNameButton().triggerClick();
    // Action messages are delivered through the message loop, so the loop runs before the log is
    // read. The log order matches the click order.
    runMessageLoop (50);
    EXPECT_EQ (log.messages, juce::StringArray ({ "show welcome panel", "show saveas dialog", "show preset browser" }));
    EXPECT_EQ (rig.bar().getSaveButton().getTooltip(), "Save Sound");
    EXPECT_EQ (rig.bar().getNewButton().getTooltip(), "New Sound");

    // Removed before the log on the stack goes out of scope.
    rig.bar().removeActionListener (&log);
}

TEST (UiEditorTopBar, NewLoadsTheDefaultSoundAndClosesTheTopOverlay)
{
    TopBarRig rig;
    auto* presets = rig.rig.processor.getPresetManager();
    presets->setCurrentPreset (std::make_unique<KST_Preset> ("Deep Bass", "My Subs"));
    // setCurrentPreset alone does not change the name shown, so the bar is refreshed by hand
    // first.
    rig.bar().refreshPresetName();
    ASSERT_EQ (rig.bar().getPresetNameButton().getText(), "Deep Bass");

    // With the welcome panel on top.
    rig.rig.window().actionListenerCallback ("show welcome panel");
    ASSERT_EQ (rig.rig.window().getNumOverlays(), 1);
    rig.bar().getNewButton().triggerClick();
    // New must load the default sound, update the name and close the welcome panel that was on
    // top.
    runMessageLoop (100);

    EXPECT_EQ (rig.rig.processor.getPresetManager()->getCurrentPresetName(), "Default");
    EXPECT_EQ (rig.bar().getPresetNameButton().getText(), "Default");
    EXPECT_EQ (rig.rig.window().getNumOverlays(), 0);
}

TEST (UiEditorTopBar, ThePresetNameFollowsThePresetManagersMessages)
{
    TopBarRig rig;
    auto* presets = rig.rig.processor.getPresetManager();
    auto preset = std::make_unique<KST_Preset> ("Deep Bass", "My Subs");
    presets->setCurrentPreset (std::move (preset));
    // Setting the preset directly leaves the button unchanged until the preset manager's message
    // arrives.
    EXPECT_NE (rig.bar().getPresetNameButton().getText(), "Deep Bass") << "only a message updates it";

    // Posted by the manager when a load finishes; delivered on the message thread.
    presets->sendPresetLoaded();
    // The loaded message is posted, so the name changes only after the loop has run.
    runMessageLoop (50);
    EXPECT_EQ (rig.bar().getPresetNameButton().getText(), "Deep Bass");
}
