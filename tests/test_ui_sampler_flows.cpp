// What the user does on the sampler page: dropping files on it through the window, importing
// through the chooser, choosing, clearing and losing samples, the loop switch, and the tuner.
#include "test_ui_sampler_fixture.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_NumberDisplaySlider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

using sampler_test::SamplerRig;
using sampler_test::writeTone;
using namespace sampler_test::param;

namespace
{
    // A region far from the defaults, with the loop on.
    void setRegion (SamplerRig& s)
    {
        s.parameter (start)->setValueNotifyingHostAndListeners (0.1f);
        s.parameter (fadeIn)->setValueNotifyingHostAndListeners (0.3f);
        s.parameter (fadeOut)->setValueNotifyingHostAndListeners (0.2f);
        s.parameter (loopOn)->setValueNotifyingHostAndListeners (1.0f);
        s.parameter (loopEnd)->setValueNotifyingHostAndListeners (0.8f);
        s.parameter (loopStart)->setValueNotifyingHostAndListeners (0.4f);
        s.parameter (crossfade)->setValueNotifyingHostAndListeners (0.5f);
        s.parameter (end)->setValueNotifyingHostAndListeners (0.9f);
    }

    bool regionIsReset (SamplerRig& s)
    {
        return s.value (start) == 0.0f && s.value (end) == 1.0f && s.value (fadeIn) == 0.0f
               && std::abs (s.value (fadeOut) - 0.9f) < 1e-6f && s.value (loopOn) == 0.0f && s.value (loopStart) == 0.0f
               && s.value (loopEnd) == 1.0f && s.value (crossfade) == 0.0f;
    }

    // The page in a window of its own, so drops arrive through its peer as they do from a
    // file manager.
    struct Window
    {
        explicit Window (juce::Component& c) : component (c)
        {
            component.addToDesktop (0);
            component.setVisible (true);
        }
        ~Window() { component.removeFromDesktop(); }

        // Drags the files over the point and drops them there; false when nothing wanted them.
        bool drop (const juce::StringArray& files, juce::Point<int> at)
        {
            auto* peer = component.getPeer();
            if (peer == nullptr)
                return false;
            juce::ComponentPeer::DragInfo info;
            info.files = files;
            info.position = at;
            if (! peer->handleDragMove (info))
            {
                peer->handleDragExit (info);
                return false;
            }
            const bool dropped = peer->handleDragDrop (info);
            editor_test::runMessageLoop (30);
            return dropped;
        }

        juce::Component& component;
    };
}

TEST (UiSamplerFlows, DropsThroughTheWindowTakeExactlyTheReadableFormats)
{
    struct Case
    {
        const char* what;
        juce::StringArray names; // in the drop's order; a name without a dot is a folder
        juce::Point<int> at; // on the page
        bool accepted;
        const char* loaded; // the sample then shown
    };
    const Case cases[] = {
        { "a wav on the waveform", { "Low.wav" }, { 200, 80 }, true, "Low.wav" },
        { "an aiff on the switches' row", { "Pad.aiff" }, { 300, 20 }, true, "Pad.aiff" },
        { "flac and ogg are read too", { "Deep.flac", "Air.ogg" }, { 200, 80 }, true, "Deep.flac" },
        { "a folder and a file", { "Folder", "Low.wav" }, { 200, 80 }, true, "Low.wav" },
        { "an unreadable file first, the first that imported loads",
          { "Broken.wav", "Pad.aiff" },
          { 200, 80 },
          true,
          "Pad.aiff" },
        { "mp3 only is refused", { "Song.mp3" }, { 200, 80 }, false, " (no sample loaded) " },
        { "text is refused", { "notes.txt" }, { 200, 80 }, false, " (no sample loaded) " },
        { "not on the tuner", { "Low.wav" }, { 100, 300 }, false, " (no sample loaded) " },
    };

    for (const auto& c : cases)
    {
        SamplerRig s;
        const auto incoming = s.outside();
        juce::StringArray paths;
        for (const auto& name : c.names)
        {
            const auto file = incoming.getChildFile (name);
            incoming.createDirectory();
            if (! name.containsChar ('.'))
                file.createDirectory();
            else if (name.startsWith ("Broken"))
                file.replaceWithText ("RIFF but not really");
            else if (name.endsWith (".wav"))
                writeTone (file, 0.3);
            else
            {
                // The other formats, written by the framework's own writers.
                file.getParentDirectory().createDirectory();
                std::unique_ptr<juce::AudioFormat> format;
                if (name.endsWith (".aiff"))
                    format = std::make_unique<juce::AiffAudioFormat>();
                if (name.endsWith (".flac"))
                    format = std::make_unique<juce::FlacAudioFormat>();
                if (name.endsWith (".ogg"))
                    format = std::make_unique<juce::OggVorbisAudioFormat>();
                if (format != nullptr)
                {
                    std::unique_ptr<juce::AudioFormatWriter> writer (
                        format->createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
                    juce::AudioBuffer<float> audio (1, 4410);
                    for (int i = 0; i < 4410; ++i)
                        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
                    writer->writeFromAudioSampleBuffer (audio, 0, 4410);
                }
                else
                {
                    file.replaceWithText ("ID3 pretend");
                }
            }
            paths.add (file.getFullPathName());
        }

        setRegion (s);
        Window window (*s.page);
        EXPECT_EQ (window.drop (paths, c.at), c.accepted) << c.what;

        EXPECT_EQ (s.combo().getText(), c.loaded) << c.what;
        EXPECT_EQ (regionIsReset (s), c.accepted) << c.what;
        if (c.accepted)
        {
            EXPECT_TRUE (s.overlay().isVisible()) << c.what;
            EXPECT_TRUE (s.view().hasWaveform()) << c.what;
            EXPECT_TRUE (s.sampleEditor().getEditButton().isVisible()) << c.what;
        }
        // The user's files stay where they were.
        for (const auto& p : paths)
            EXPECT_TRUE (juce::File (p).exists()) << c.what << " " << p;
    }
}

TEST (UiSamplerFlows, ImportingThroughTheChooserAndEveryChoiceResetsTheRegion)
{
    SamplerRig s;
    const auto low = writeTone (s.outside().getChildFile ("Low.wav"), 0.3);
    const auto high = writeTone (s.outside().getChildFile ("High.wav"), 0.3, 1, 440.0);

    // Cancelled: nothing imported, the page refreshed, the region reset all the same.
    setRegion (s);
    s.choose (s.combo().getImportItemId());
    ASSERT_EQ (s.platform->fileChoices.size(), 1u);
    EXPECT_EQ (s.platform->fileChoices[0].title, "Please select the samples you want to load...");
    EXPECT_TRUE ((s.platform->fileChoices[0].flags & juce::FileBrowserComponent::canSelectMultipleItems) != 0);
    EXPECT_FALSE (s.platform->fileChoices[0].patterns.contains ("mp3"));
    EXPECT_TRUE (regionIsReset (s));
    EXPECT_EQ (s.library().getNumRecords(), 0);

    // Two files: both join the library, the first plays and goes into the recent list only
    // when chosen from the library.
    setRegion (s);
    s.platform->fileAnswers.push_back ({ low, high });
    s.choose (s.combo().getImportItemId());
    EXPECT_EQ (s.library().getNumRecords(), 2);
    EXPECT_EQ (s.combo().getText(), "Low.wav");
    EXPECT_TRUE (regionIsReset (s));
    EXPECT_TRUE (s.store().getRecentSamples().empty());

    // Choosing a library sample plays it and remembers it; the menu then lists it as recent.
    const int highIndex = s.library().getRecord (0).name == "High.wav" ? 0 : 1;
    setRegion (s);
    s.choose (highIndex + 1);
    EXPECT_EQ (s.combo().getText(), "High.wav");
    EXPECT_TRUE (regionIsReset (s));
    ASSERT_EQ (s.store().getRecentSamples().size(), 1u);
    s.sampleEditor().refresh();
    EXPECT_EQ (s.combo().getRecentBaseId(), 10000);

    // A recent entry loads by its uuid (both uses may fall in one second, which leaves their
    // order to the database).
    s.choose (1 - highIndex + 1);
    EXPECT_EQ (s.combo().getText(), "Low.wav");
    const auto recent = s.store().getRecentSamples();
    ASSERT_EQ (recent.size(), 2u);
    s.choose (10000 + (recent[0].name == "High.wav" ? 0 : 1));
    EXPECT_EQ (s.combo().getText(), "High.wav");
    EXPECT_EQ (s.store().getRecentSamples().size(), 2u);
}

TEST (UiSamplerFlows, AMissingSampleAndClearingTheSample)
{
    SamplerRig s;
    s.addSample ("here", "Here", "Bass", "/Bass/here.wav");
    s.addSample ("gone", "Gone", "Bass", "/Bass/gone.wav", 0.5, false);
    s.choose (s.library().getRecord (0).uuid == "here" ? 1 : 2);
    ASSERT_TRUE (s.overlay().isVisible());

    // Its file has gone: the overlay goes, the view says so and offers both ways out; the
    // region is reset all the same.
    setRegion (s);
    s.choose (s.library().getRecord (0).uuid == "gone" ? 1 : 2);
    EXPECT_FALSE (s.overlay().isVisible());
    EXPECT_TRUE (s.view().isSampleMissing());
    EXPECT_TRUE (s.view().getRelocateButton().isVisible());
    EXPECT_TRUE (s.view().getForgetButton().isVisible());
    EXPECT_TRUE (regionIsReset (s));

    // The menu marks it.
    bool marked = false;
    for (juce::PopupMenu::MenuItemIterator it (*s.combo().getRootMenu(), true); it.next();)
        marked = marked || it.getItem().text == "Gone - missing!";
    EXPECT_TRUE (marked);

    // Clearing: the unload's refresh writes its text, then the handler's own.
    s.choose (s.library().getRecord (0).uuid == "here" ? 1 : 2);
    s.choose (s.combo().getClearItemId());
    EXPECT_FALSE (s.engine().isSampleLoaded (0));
    EXPECT_EQ (s.combo().getText(), "(No Sample Loaded)");
    EXPECT_FALSE (s.overlay().isVisible());
    EXPECT_FALSE (s.sampleEditor().getEditButton().isVisible());
    EXPECT_FALSE (s.view().hasWaveform());
    s.sampleEditor().refresh();
    EXPECT_EQ (s.combo().getText(), " (no sample loaded) ");
}

TEST (UiSamplerFlows, TheLoopSwitchDimsTheLoopDisplaysAndTheEditSwitchOpensTheDialog)
{
    SamplerRig s;
    auto& e = s.sampleEditor();

    s.parameter (loopOn)->setValueNotifyingHostAndListeners (0.0f);
    for (auto* d : { &e.getLoopStartSlider(), &e.getLoopEndSlider(), &e.getCrossfadeSlider() })
    {
        EXPECT_FLOAT_EQ (d->fadeAmount, 1.0f);
        bool self = true, children = true;
        d->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }
    EXPECT_FLOAT_EQ (e.getStartSlider().fadeAmount, 0.0f);

    // Automation from another thread arrives through the parameter's update.
    std::thread ([&] { s.parameter (loopOn)->setValue (1.0f); }).join();
    for (int i = 0; i < 50 && e.getLoopStartSlider().fadeAmount != 0.0f; ++i)
        editor_test::runMessageLoop (10);
    EXPECT_FLOAT_EQ (e.getLoopEndSlider().fadeAmount, 0.0f);
    EXPECT_TRUE (e.getLoopButton().getToggleState());

    juce::StringArray heard;
    struct Ear : juce::ActionListener
    {
        juce::StringArray& heard;
        explicit Ear (juce::StringArray& h) : heard (h) {}
        void actionListenerCallback (const juce::String& m) override { heard.add (m); }
    } ear (heard);
    s.page->addActionListener (&ear);
    s.addSample ("here", "Here", "Bass", "/Bass/here.wav");
    s.choose (1);
    ASSERT_TRUE (e.getEditButton().isVisible());
    e.getEditButton().triggerClick();
    editor_test::runMessageLoop (30);
    s.page->removeActionListener (&ear);
    EXPECT_EQ (heard, juce::StringArray ("show save sample to factory"));
}

TEST (UiSamplerFlows, TheTunerShowsAndSetsTheRootNote)
{
    SamplerRig s;
    auto& tuner = s.tuner();
    auto& pitch = tuner.getPitchSelector();
    auto& octave = tuner.getOctaveSelector();
    const auto orange = juce::Colour (KST_SelectorKeys::selectedColour);

    // Nothing loaded: grey rings, nothing selected.
    EXPECT_EQ (pitch.getSelectedIndex(), -1);
    EXPECT_EQ (octave.getSelectedIndex(), -1);
    EXPECT_NE (pitch.buttons[9]->offColour, orange);

    // Detected 55 Hz (note 33: a, octave 1), root note 36 (c, octave 2).
    writeTone (s.samples().getChildFile ("Bass/a.wav"), 0.3, 1, 55.0);
    SampleRecord r;
    r.uuid = "a55";
    r.name = "A";
    r.primaryTag = "Bass";
    r.local_path = "/Bass/a.wav";
    r.midiNote = "36";
    r.detectedPitch = 55.0;
    s.store().addSampleRecord (r);
    s.library().reloadSampleList();
    ASSERT_TRUE (s.engine().loadSampleByUuid ("a55", -1, false));

    EXPECT_EQ (pitch.getSelectedIndex(), 0);
    EXPECT_EQ (octave.getSelectedIndex(), 2);
    EXPECT_EQ (pitch.buttons[9]->offColour, orange);
    EXPECT_EQ (octave.buttons[1]->offColour, orange);
    EXPECT_NE (pitch.buttons[10]->offColour, orange);

    // Clicking "g" writes the root note (g in octave 2 is 43); the octave key 4 then gives 67.
    pitch.buttons[7]->triggerClick();
    editor_test::runMessageLoop (10);
    EXPECT_EQ (s.engine().getSampleRootNote (0), 43);
    octave.buttons[4]->triggerClick();
    editor_test::runMessageLoop (10);
    EXPECT_EQ (s.engine().getSampleRootNote (0), 67);

    // A root note of 120 selects octave key 6; an unload clears both.
    s.engine().setSampleRootNote (0, 9);
    tuner.refreshRootNote();
    EXPECT_EQ (octave.getSelectedIndex(), 6);
    s.engine().unloadSample (true);
    EXPECT_EQ (pitch.getSelectedIndex(), -1);
    EXPECT_EQ (octave.getSelectedIndex(), -1);
}

// Choosing the sample that plays once more, under its tag or among the recent samples, keeps
// its trimmed region; any other choice loads and resets as before, also one of the same name.
TEST (UiSamplerFlows, ChoosingThePlayingSampleAgainKeepsItsRegion)
{
    SamplerRig s;
    s.addSample ("bass-kick", "Kick", "Bass", "/Bass/kick.wav");
    s.addSample ("keys-kick", "Kick", "Keys", "/Keys/kick.wav");
    s.addSample ("keys-pad", "Pad", "Keys", "/Keys/pad.wav");
    const auto idOf = [&] (const char* uuid) { return s.library().indexOfUuid (uuid) + 1; };
    const auto loadedUuid = [&]
    {
        auto* loaded = s.engine().getLoadedSample (0);
        return loaded != nullptr ? loaded->record.uuid : juce::String();
    };

    // The second "Kick" plays, trimmed: chosen again from its tag, it keeps everything.
    s.choose (idOf ("keys-kick"));
    ASSERT_EQ (loadedUuid(), "keys-kick");
    const auto* playing = s.engine().getLoadedSample (0);
    setRegion (s);
    s.choose (idOf ("keys-kick"));
    EXPECT_EQ (s.engine().getLoadedSample (0), playing);
    EXPECT_FALSE (regionIsReset (s));
    EXPECT_EQ (s.value (start), 0.1f);
    EXPECT_EQ (s.value (crossfade), 0.5f);

    // The same through the recent samples, where it is the newest entry.
    s.sampleEditor().refresh();
    ASSERT_FALSE (s.store().getRecentSamples().empty());
    ASSERT_EQ (s.store().getRecentSamples().front().uuid, "keys-kick");
    s.choose (s.combo().getRecentBaseId());
    EXPECT_EQ (s.engine().getLoadedSample (0), playing);
    EXPECT_FALSE (regionIsReset (s));

    // The other sample of the same name is another choice: it loads.
    s.choose (idOf ("bass-kick"));
    EXPECT_EQ (loadedUuid(), "bass-kick");
    EXPECT_TRUE (regionIsReset (s));

    // And so does any other sample, also right after a re-choice.
    setRegion (s);
    s.choose (idOf ("bass-kick"));
    EXPECT_FALSE (regionIsReset (s));
    s.choose (idOf ("keys-pad"));
    EXPECT_EQ (loadedUuid(), "keys-pad");
    EXPECT_TRUE (regionIsReset (s));
    EXPECT_EQ (s.platform->menus.size(), 6u);
}

// Another host holds the sample database's write lock: an import waits for it; when it is
// held longer than the store waits, the import leaves nothing behind and the user is told.
TEST (UiSamplerFlows, AnImportWaitsForALockedDatabaseAndSaysSoWhenItStaysLocked)
{
    SamplerRig s;
    const auto kick = writeTone (s.outside().getChildFile ("Kick.wav"), 0.3);
    const auto snare = writeTone (s.outside().getChildFile ("Snare.wav"), 0.3, 1, 220.0);

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (s.main.folder.getChildFile ("Tolvane.db").getFullPathName().toRawUTF8(), &other,
                                SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    const auto lock = [&] { return sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK; };

    // Released while the import waits (the store's own timeout, a few seconds): it goes through.
    ASSERT_TRUE (lock());
    std::atomic<bool> released { false };
    std::thread holder (
        [&]
        {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        released = true;
        sqlite3_exec (other, "COMMIT", nullptr, nullptr, nullptr);
    });
    s.platform->fileAnswers.push_back ({ kick });
    s.choose (s.combo().getImportItemId());
    holder.join();
    ASSERT_EQ (s.library().getNumRecords(), 1);
    EXPECT_EQ (s.engine().getLoadedSample (0)->record.name, "Kick.wav");
    EXPECT_TRUE (s.platform->boxes.empty());

    // Held on: no record, no copy in the library, and an "Oops!" that names the file.
    s.store().setBusyTimeout (100);
    ASSERT_TRUE (lock());
    const auto filesBefore = s.allFiles();
    s.platform->fileAnswers.push_back ({ snare });
    s.choose (s.combo().getImportItemId());
    sqlite3_exec (other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close (other);
    s.store().setBusyTimeout (SqlDatabase::defaultBusyTimeoutMs);

    EXPECT_EQ (s.library().getNumRecords(), 1);
    EXPECT_EQ (s.allFiles(), filesBefore);
    EXPECT_EQ (s.engine().getLoadedSample (0)->record.name, "Kick.wav");
    ASSERT_EQ (s.platform->boxes.size(), 1u);
    EXPECT_EQ (s.platform->boxes[0].title, "Oops!");
    EXPECT_EQ (s.platform->boxes[0].message, "The sample \"Snare.wav\" could not be added to the library.");
    EXPECT_TRUE (released.load());
}
