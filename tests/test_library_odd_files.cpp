// Something that is not a file where the plug-in reads one: a named pipe (which makes an open
// wait for a writer for ever) or a link to /dev/zero (bytes without end). Every load, start,
// import and opening of the browser must end, the process must live, and the odd file must be
// left where it is. Each case runs in a process of its own, so that a hang or an abort fails
// the case instead of the test program.
#include "ChildSteps.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"

#include "content/KST_BankExportManager.h"
#include "content/KST_BinaryXml.h"
#include "content/KST_PersistentStore.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ODD_FILES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_ODD_FILES_ASAN 1
#endif

namespace odd_files_test
{
    const char* const placeVariable = "TOLVANE_TEST_ODD_PLACE";
    const char* const fileVariable = "TOLVANE_TEST_ODD_FILE";

    enum class Kind
    {
        pipe,
        zeroLink
    };

    inline bool makeOdd (const juce::File& file, Kind kind)
    {
        const auto path = file.getFullPathName();
        return file.getParentDirectory().createDirectory().wasOk() && file.deleteFile()
               && (kind == Kind::pipe ? ::mkfifo (path.toRawUTF8(), 0644) == 0
                                      : ::symlink ("/dev/zero", path.toRawUTF8()) == 0);
    }

    // Still the pipe, or still the link to /dev/zero: neither replaced, nor moved, nor removed.
    inline bool isStillOdd (const juce::File& file, Kind kind)
    {
        const auto path = file.getFullPathName();
        struct stat info = {};
        if (::lstat (path.toRawUTF8(), &info) != 0)
            return false;
        if (kind == Kind::pipe)
            return S_ISFIFO (info.st_mode);
        char target[64] = {};
        return S_ISLNK (info.st_mode) && ::readlink (path.toRawUTF8(), target, sizeof (target) - 1) == 9
               && juce::String (target) == "/dev/zero";
    }

    inline juce::File mainFolder()
    {
        return KST_FileManager::getInstance()->getMainFolder();
    }

    inline void writePreset (const juce::File& file, const juce::String& name, const juce::String& sampleUuid = {})
    {
        auto xml = content_test::makePresetXml (name, "0000000000000000000000000000" + name.substring (0, 4));
        if (sampleUuid.isNotEmpty())
        {
            auto* sample = xml->createNewChildElement ("sample");
            sample->setAttribute ("name", "Odd");
            sample->setAttribute ("uuid", sampleUuid);
            sample->setAttribute ("note", 36);
        }
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (content_test::writePresetFile (file, *xml));
    }

    // A row of the sample database for a file of the tag "Bass".
    inline void addBassRecord (const juce::String& uuid, const juce::String& fileName)
    {
        SampleRecord record;
        record.name = fileName;
        record.uuid = uuid;
        record.local_path = "/Bass/" + fileName;
        record.primaryTag = "Bass";
        EXPECT_TRUE (KST_PersistentStore::getInstance()->addSampleRecord (record));
    }

    // Waits for the first box the processor shows and tells whether it mentions text.
    inline bool toldOf (content_test::ContentProcessor& processor, const juce::String& text)
    {
        auto& boxes = processor.platform.boxes;
        tolvane_test::runMessageLoopUntil ([&] { return ! boxes.empty(); });
        for (const auto& box : boxes)
            if (box.message.contains (text))
                return true;
        return false;
    }

    // Reading without end must not take the machine's memory with it when a reader does.
    inline void limitMemory()
    {
#if ! TOLVANE_ODD_FILES_ASAN
        const rlimit limit { rlim_t (6) << 30, rlim_t (6) << 30 };
        ::setrlimit (RLIMIT_AS, &limit);
#endif
    }
}

#undef TOLVANE_ODD_FILES_ASAN

//==============================================================================
// What the plug-in does with each place. 0 when every load, start or import ended as it
// should; another number names the expectation that failed.
TOLVANE_CHILD_STEP (oddFileAtItsPlace)
{
    using namespace odd_files_test;
    limitMemory();
    const auto place = tolvane_test::childVariable (placeVariable);
    const juce::File odd (tolvane_test::childVariable (fileVariable));

    if (place == "browser")
    {
        // The bank's picture: the browser opens and shows its rows.
        editor_test::EditorRig rig;
        rig.processor.setPlatform (std::make_unique<KST_RecordingPlatform>());
        editor_test::runMessageLoop (30);
        rig.showOnDesktop();
        rig.window().actionListenerCallback ("show preset browser");
        const int n = rig.window().getNumOverlays();
        auto* browser = n > 0 ? dynamic_cast<KST_PresetBrowserDialog*> (rig.window().getOverlay (n - 1)) : nullptr;
        if (browser == nullptr || ! tolvane_test::runMessageLoopUntil ([browser] { return browser->isShowing(); }))
            return 10;
        auto& presets = *rig.processor.getPresetManager();
        const int row = KST_PresetListBoxModel::findFilteredIndex (presets, odd.getParentDirectory().getChildFile (
                                                                                "Squelch 303.mirl"));
        browser->getListBox().scrollToEnsureRowIsOnscreen (row);
        editor_test::runMessageLoop (50);
        return row >= 0 && browser_test::rowOf (*browser, row) != nullptr ? 0 : 11;
    }

    content_test::ContentProcessor processor (true);
    if (place == "preset")
    {
        // Listed and marked damaged; loading it and exporting its bank end.
        const KST_Preset* listed = nullptr;
        for (auto* preset : processor.presets->getAllPresets())
            if (preset->getFile() == odd)
                listed = preset;
        if (listed == nullptr || ! listed->isDamaged())
            return 20;
        processor.presets->loadPreset (*listed);
        KST_BankExportManager manager (&processor);
        manager.setNoticePresenter ([] (const KST_BankExportManager::Notice&) {});
        const auto pack = mainFolder().getChildFile ("Odd.tolpack");
        if (! manager.exportPack ("Odd", pack))
            return 21;
        juce::ZipFile zip (pack);
        return zip.getNumEntries() == 1 ? 0 : 22; // the description alone
    }
    if (place == "settings")
    {
        // The defaults, and a change that is not written over the odd file.
        auto& settings = processor.settings->persistedSettings;
        if (settings.getValue ("interface_zoom_factor") != "" || settings.getValue ("spectrum_setting") != "2")
            return 30;
        if (! toldOf (processor, odd.getFullPathName()))
            return 31;
        settings.setValue ("interface_zoom_factor", "1.3");
        return 0;
    }
    if (place == "journal")
    {
        // The start's repair leaves the work folder as it is, and says so.
        return toldOf (processor, odd.getParentDirectory().getFullPathName()) ? 0 : 40;
    }
    if (place == "sample")
    {
        // The preset that uses it loads (at the start, and again) without a sample.
        processor.presets->loadPreset (*processor.presets->getAllPresets().getFirst());
        return processor.samples->getCurrentSample() == nullptr ? 0 : 50;
    }
    if (place == "chosen sample")
    {
        // Neither imported nor taken as a missing sample's new place.
        const auto imported = processor.samples->importSampleFiles (juce::StringArray (odd.getFullPathName()), true);
        if (imported.size() != 1 || imported[0] != nullptr)
            return 60;
        const auto record = KST_PersistentStore::getInstance()->getSampleByUuid ("lost");
        return processor.samples->relocateSample (record, odd) ? 61 : 0;
    }
    if (place == "pack")
    {
        KST_BankExportManager manager (&processor);
        juce::Array<int> codes;
        manager.setNoticePresenter ([&codes] (const KST_BankExportManager::Notice& n) { codes.add (n.code); });
        manager.importChosenFile (odd);
        return codes.contains (KST_BankExportManager::importFailed) ? 0 : 70;
    }
    if (place == "chosen picture")
    {
        // The chooser's preview and the store of the chosen file.
        KST_BankExportManager manager (&processor);
        juce::Array<int> codes;
        manager.setNoticePresenter ([&codes] (const KST_BankExportManager::Notice& n) { codes.add (n.code); });
        manager.chooseBankImage ("Acid");
        auto& choices = processor.platform.fileChoices;
        if (choices.empty() || choices.back().preview == nullptr)
            return 80;
        choices.back().preview->selectedFileChanged (odd);
        tolvane_test::runMessageLoopFor (300);
        codes.clear();
        manager.storeBankImage (odd, "Acid");
        return codes.contains (KST_BankExportManager::invalidImage) ? 0 : 81;
    }
    return 2;
}

//==============================================================================
TEST (LibraryOddFiles, APipeOrADeviceWhereTheLibraryReadsIsLeftAloneAndNothingWaitsForIt)
{
    using namespace odd_files_test;
    struct Place
    {
        const char* name;
        // Fills the main folder (or the scratch folder) around the odd file; the odd file's path.
        std::function<juce::File (const content_test::ScopedMainFolder&, const juce::File& scratch)> setUp;
    };

    const Place places[] = {
        { "preset", [] (const auto& main, const auto&) { return main.patches().getChildFile ("Odd/Odd.mirl"); } },
        { "settings", [] (const auto& main, const auto&) { return main.folder.getChildFile ("settings.xml"); } },
        { "journal",
          [] (const auto& main, const auto&)
          { return main.folder.getChildFile ("Temp/Import/0123456789abcdef0123456789abcdef/journal"); } },
        { "sample",
          [] (const auto& main, const auto&)
          {
              addBassRecord ("odd", "Odd.wav");
              writePreset (main.patches().getChildFile ("Bank/Uses.mirl"), "Uses", "odd");
              return main.folder.getChildFile ("Samples/Bass/Odd.wav");
          } },
        { "chosen sample",
          [] (const auto&, const auto& scratch)
          {
              addBassRecord ("lost", "Lost.wav");
              return scratch.getChildFile ("Chosen.wav");
          } },
        { "pack", [] (const auto&, const auto& scratch) { return scratch.getChildFile ("Odd.tolpack"); } },
        { "chosen picture",
          [] (const auto& main, const auto& scratch)
          {
              EXPECT_TRUE (main.patches().getChildFile ("Acid").createDirectory());
              return scratch.getChildFile ("Odd.png");
          } },
        { "browser",
          [] (const auto& main, const auto&)
          {
              const browser_test::Library library (main, browser_test::smallLibrary());
              return main.patches().getChildFile ("Acid/bank.png");
          } },
    };

    for (const auto& place : places)
        for (const auto kind : { Kind::pipe, Kind::zeroLink })
        {
            const juce::String what = juce::String (place.name) + (kind == Kind::pipe ? ", a pipe" : ", /dev/zero");
            SCOPED_TRACE (what);
            content_test::ScopedMainFolder main;
            const auto scratch = main.folder.getChildFile ("Chosen");
            ASSERT_TRUE (scratch.createDirectory());
            const auto odd = place.setUp (main, scratch);
            ASSERT_TRUE (makeOdd (odd, kind));

            const auto started = juce::Time::getMillisecondCounterHiRes();
            const int outcome = tolvane_test::runChildStep ("oddFileAtItsPlace",
                                                            { { placeVariable, place.name },
                                                              { fileVariable, odd.getFullPathName().toStdString() } },
                                                            20000);
            const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
            ::testing::Test::RecordProperty (what.toStdString(), (int) tookMs);

            // -1: killed after the time-out (it waited); 134: aborted (out of memory).
            EXPECT_EQ (outcome, 0) << "after " << (int) tookMs << " ms";
            EXPECT_TRUE (isStillOdd (odd, kind));
        }
}
