// The sample chooser's menu: its ids for libraries of every size, with and without a loaded
// sample, the recent samples and samples under a tag the tag table lacks.
#include "FakeProcessor.h"
#include "NullEngine.h"
#include "content/KST_PersistentStore.h"
#include "test_content_fixtures.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_SampleComboBox.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
    // A library of any size without files: every sample is listed as missing.
    struct MenuEngine final : tolvane_test::NullEngine
    {
        // Library size the box reads; the menu gives sample index i the id i + 1, so ids run from
        // 1 to numSamples.
        int numSamples = 0;
        // Returned for every index, so the box sees a loaded sample whenever this is set, and that
        // brings in the clear command.
        bool loaded = false;
        juce::StringArray tags { "Bass", "Keys" };
        juce::String extraTag; // the last sample's primary tag, when set

        int getNumSamples() override { return numSamples; }
        bool isSampleLoaded (int) override { return loaded; }
        juce::StringArray getTagNames() override { return tags; }
        SampleRecord getSampleRecord (int index) override
        {
            SampleRecord r;
            r.name = "S" + juce::String (index);
            // Names are S followed by the index, and tags alternate over the tag list by index;
            // extraTag replaces the tag of the last index only. With numSamples 3 and extraTag
            // Orphans, indexes 0, 1 and 2 get Bass, Keys and Orphans.
            r.primaryTag = extraTag.isNotEmpty() && index == numSamples - 1 ? extraTag : tags[index % tags.size()];
            return r;
        }
    };

    // Returns its own engine as level manager, so the box reaches the same engine through the
    // processor as through the editor.
    struct MenuProcessor final : tolvane_test::FakeProcessorBase
    {
        MenuEngine engine;
        KST_LevelManagerInterface* getLevelManager() override { return &engine; }
    };

    // Only the level manager and processor interface give real objects; every other getter returns
    // null or does nothing.
    struct MenuEditor final : KST_EditorInterface
    {
        MenuProcessor processor;

        KST_ParameterManager* getParameterManager() override { return nullptr; }
        KST_SampleManager* getSampleManager() override { return nullptr; }
        KST_LevelManagerInterface* getLevelManager() override { return &processor.engine; }
        KST_PresetManager* getPresetManager() override { return nullptr; }
        KST_ModelManager* getModelManager() override { return nullptr; }
        KST_ProcessorInterface* getProcessorInterface() override { return &processor; }
        KST_AudioFileRender* getAudioFileRender() override { return nullptr; }
        juce::Component* getMainWindow() override { return nullptr; }
        void addAnimatedComponent (KST_Component*) override {}
        void pauseAnimatedComponents() override {}
        void resumeAnimatedComponents() override {}
        juce::Image createSnapshot (int, int, int, int) override { return {}; }
        void showHelpTip (int, bool) override {}
        void hideHelpTip() override {}
        void setZoom (float) override {}
        float getZoom() override { return 1.0f; }
        MirelAudioProcessor* getProcessor() override { return nullptr; }
        KST_BankExportManager* getBankExportManager() override { return nullptr; }
    };

    // Every item of the menu at any depth: id -> text; fails on a repeated id.
    std::map<int, juce::String> itemsOf (const juce::PopupMenu& menu)
    {
        std::map<int, juce::String> items;
        // Passing true makes the iterator walk into every sub-menu, so items under the tag and
        // recent sub-menus are all collected.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            // Entries with id 0, such as separators and sub-menu titles, carry no choice and are
            // skipped.
            if (item.itemID == 0)
                continue;
            // A repeated id is reported as a failure, but the walk goes on and the later text
            // replaces the earlier.
            EXPECT_EQ (items.count (item.itemID), 0u) << "id " << item.itemID << " twice";
            items[item.itemID] = item.text;
        }
        return items;
    }

    // The top-level sub-menu titles and command texts, in order.
    juce::StringArray topLevel (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        // With false the walk stays at the top, so each sub-menu shows up only as its title.
        for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        return texts;
    }
}

TEST (UiSamplerMenu, IdsStayApartForEveryLibrarySize)
{
    content_test::ScopedMainFolder main;
    auto* store = KST_PersistentStore::getInstance();
    // Twelve recents are stored, more than the ten the menu shows; the newest, Recent 11, comes
    // first, and Recent 0 and Recent 1 drop out.
    for (int i = 0; i < 12; ++i)
    {
        SampleRecord r;
        r.uuid = "u" + juce::String (i);
        r.name = "Recent " + juce::String (i);
        store->addRecentSampleRecord (r);
    }

    struct Case
    {
        int samples;
        bool loaded;
        int clearId, importId, firstRecentId;
    };
    // Ids follow one scheme: samples 1..n, clear n + 1 (kept free when nothing is loaded), import
    // n + 2, and recents from the larger of 10000 and n + 3. For n 9997, import is 9999 and
    // recents start right at 10000; for n 10000, import is 10002 and recents move to 10003.
    const Case cases[] = {
        { 0, false, 0, 2, 10000 },
        { 0, true, 1, 2, 10000 },
        { 3, false, 0, 5, 10000 },
        { 3, true, 4, 5, 10000 },
        { 9997, true, 9998, 9999, 10000 },
        { 10000, false, 0, 10002, 10003 },
        { 10000, true, 10001, 10002, 10003 },
    };

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.samples) + (c.loaded ? " loaded" : " none loaded");
        MenuEditor editor;
        editor.processor.engine.numSamples = c.samples;
        editor.processor.engine.loaded = c.loaded;
        KST_SampleComboBox box (&editor, "No Sample Selected");
        const auto items = itemsOf (*box.getRootMenu());

        // Every library sample under its id, missing as no file exists.
        EXPECT_EQ (items.count (0), 0u) << what;
        // Checks the first, middle and last id; for 3 samples that is 1, 1 and 3, and for an empty
        // library all three fall outside 1..0 and are skipped.
        for (int id : { 1, c.samples / 2, c.samples })
        {
            if (id >= 1 && id <= c.samples)
            {
                EXPECT_EQ (items.at (id), "S" + juce::String (id - 1) + " - missing!") << what;
            }
        }

        if (c.clearId != 0)
        {
            EXPECT_EQ (items.at (c.clearId), "Clear current sample") << what;
        }
        else
        {
            // Nothing may take the clear slot n + 1 when no sample is loaded.
            EXPECT_EQ (items.count (c.samples + 1), 0u) << what;
        }
        EXPECT_EQ (items.at (c.importId), "Import samples") << what;

        // Ten recent entries, newest first, after every other id.
        EXPECT_EQ (box.getRecentBaseId(), c.firstRecentId) << what;
        EXPECT_EQ (items.at (c.firstRecentId), "1.  Recent 11") << what;
        EXPECT_EQ (items.at (c.firstRecentId + 9), "10.  Recent 2") << what;
        EXPECT_EQ (items.count (c.firstRecentId + 10), 0u) << what;
        // There is nothing beyond samples, clear, import and ten recents: 3 samples loaded gives 3
        // + 1 + 1 + 10 = 15 ids.
        EXPECT_EQ ((int) items.size(), c.samples + (c.clearId != 0 ? 1 : 0) + 1 + 10) << what;

        // Top-level order is the recent sub-menu, then one sub-menu per tag, then the commands,
        // with clear only when a sample is loaded.
        EXPECT_EQ (topLevel (*box.getRootMenu()),
                   c.loaded
                       ? juce::StringArray ("Recent samples", "Bass", "Keys", "Clear current sample", "Import samples")
                       : juce::StringArray ("Recent samples", "Bass", "Keys", "Import samples"))
            << what;
    }
}

TEST (UiSamplerMenu, ASampleUnderAnUnknownTagIsStillListed)
{
    content_test::ScopedMainFolder main;
    MenuEditor editor;
    editor.processor.engine.numSamples = 3;
    // Makes sample index 2, id 3, carry a tag the tag list lacks.
    editor.processor.engine.extraTag = "Orphans";
    KST_SampleComboBox box (&editor, "No Sample Selected");

    // The unknown tag gets a sub-menu of its own after the listed tags.
    EXPECT_EQ (topLevel (*box.getRootMenu()),
               juce::StringArray ("Recent samples", "Bass", "Keys", "Orphans", "Import samples"));
    bool found = false;
    // Looks only one level down, inside the Orphans sub-menu, for id 3.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), false); it.next();)
        if (it.getItem().text == "Orphans" && it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu, false); sub.next();)
                found = found || sub.getItem().itemID == 3;
    EXPECT_TRUE (found);
}

TEST (UiSamplerMenu, TheMenuOpensThroughThePlatformAndEveryNewChoiceIsReported)
{
    content_test::ScopedMainFolder main;
    MenuEditor editor;
    editor.processor.engine.numSamples = 3;
    KST_SampleComboBox box (&editor, "No Sample Selected");

    int reported = 0;
    box.onChange = [&] { ++reported; };
    auto& platform = editor.processor.platform;
    // One answer per opened menu, in order: the first picks id 2, the second picks it again, and
    // the third returns 0 as a dismissed menu.
    platform.menuAnswers = { 2, 2, 0 };
    box.showPopup();
    box.showPopup();
    box.showPopup();
    ASSERT_EQ (platform.menus.size(), 3u);
    // As in the framework's own box, the item already selected reports no change; a dismissed
    // menu changes nothing.
    EXPECT_EQ (reported, 1);
    EXPECT_EQ (box.getSelectedId(), 2);
    // The menu handed to the platform uses the same ids as the root menu: with 3 samples, import
    // is 5.
    EXPECT_EQ (itemsOf (platform.menus.front()).at (5), "Import samples");
}
