#pragma once

#include "KST_RecordingPlatform.h"
#include "SnapshotWriter.h"
#include "TestHelpers.h"
#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "content/KST_Sample.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "test_content_fixtures.h"
#include "test_ui_editor_fixture.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_PresetList.h"
#include "ui/editor/KST_PresetTagCloud.h"
#include "ui/editor/KST_SampleToFactoryDialog.h"
#include "ui/editor/KST_SaveAsDialog.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace browser_test
{
    struct PresetSpec
    {
        const char* bank;
        const char* name;
        bool favorite = false;
    };

    // A small library: four banks (three with a cover image), eleven presets, two favourites.
    inline std::vector<PresetSpec> smallLibrary()
    {
        return { { "Acid", "Squelch 303" },   { "Acid", "Rubber Line", true },
                 { "Acid", "Night Drive" },   { "Deep Bass", "Alpha" },
                 { "Deep Bass", "Beta" },     { "Deep Bass", "Cellar Door", true },
                 { "Reese", "Detuned Saws" }, { "Reese", "Drum and Bass Classic" },
                 { "My Subs", "Bottom End" }, { "My Subs", "Gamma" },
                 { "My Subs", "Warm Sine" } };
    }

    inline void writePreset (const juce::File& patches, const PresetSpec& spec, const juce::String& uuid)
    {
        auto xml = content_test::makePresetXml (spec.name, uuid, { { KST_ParameterIdentifier::vca1Level, "0.5" } });
        if (spec.favorite)
            xml->getChildByName ("info")->setAttribute ("favorited", "1");
        content_test::writePresetFile (patches.getChildFile (spec.bank).getChildFile (juce::String (spec.name)
                                                                                      + ".mirl"),
                                       *xml);
    }

    // An 80 x 80 cover: a dark square with a coloured disc.
    inline void writeBankImage (const juce::File& patches, const juce::String& bank, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, 80, 80, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff15171a));
            g.setColour (colour);
            g.fillEllipse (14.0f, 14.0f, 52.0f, 52.0f);
            g.setColour (juce::Colour (0xff15171a));
            g.fillEllipse (32.0f, 32.0f, 16.0f, 16.0f);
        }
        const auto file = patches.getChildFile (bank).getChildFile ("bank.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Writes the library before the processor exists, so that the preset manager lists it.
    struct Library
    {
        explicit Library (const content_test::ScopedMainFolder& main, const std::vector<PresetSpec>& presets)
        {
            int n = 0;
            for (const auto& spec : presets)
                writePreset (main.patches(), spec, "uuid-" + juce::String (n++));
            const juce::Colour colours[] = { juce::Colour (0xfffcc400), juce::Colour (0xff05ba6e),
                                             juce::Colour (0xffb545ec) };
            int c = 0;
            for (const auto* bank : { "Acid", "Deep Bass", "Reese" })
                if (main.patches().getChildFile (bank).isDirectory())
                    writeBankImage (main.patches(), bank, colours[c++]);
        }
    };

    // A processor and its editor over a library in a fresh main folder; everything that would
    // leave the window is recorded.
    struct BrowserRig
    {
        content_test::ScopedMainFolder main;
        Library library;
        editor_test::EditorRig rig;
        KST_RecordingPlatform* platform = nullptr;

        explicit BrowserRig (const std::vector<PresetSpec>& presets = smallLibrary(), const char* zoom = "1.0")
            : library (main, presets), rig (zoom)
        {
            auto owned = std::make_unique<KST_RecordingPlatform>();
            platform = owned.get();
            rig.processor.setPlatform (std::move (owned));
            // The preset manager's messages of its first listing and load go out now, not in
            // the middle of a test.
            editor_test::runMessageLoop (30);
        }

        MRMainWindow& window() { return rig.window(); }
        KST_PresetManager& presets() { return *rig.processor.getPresetManager(); }
        KST_EditorInterface* editor() { return rig.editor.get(); }
        juce::File patches() const { return main.patches(); }

        // Opens the browser on an editor on screen and waits for its fade-in to end, as a
        // musician does: only a showing field takes the keyboard focus.
        KST_PresetBrowserDialog& openBrowser()
        {
            rig.showOnDesktop();
            window().actionListenerCallback ("show preset browser");
            auto* browser = top<KST_PresetBrowserDialog>();
            tolvane_test::runMessageLoopUntil ([browser] { return browser->isShowing(); });
            return *browser;
        }

        template <typename Overlay>
        Overlay* top()
        {
            const int n = window().getNumOverlays();
            return n > 0 ? dynamic_cast<Overlay*> (window().getOverlay (n - 1)) : nullptr;
        }

        juce::StringArray filteredNames() { return content_test::filteredNames (presets()); }

        // Every file and folder below Patches, relative to it, sorted; without the banks' lock
        // files, which a writer leaves where it took turns.
        juce::StringArray patchesTree() const
        {
            juce::StringArray paths;
            for (const auto& f : main.patches().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
                if (f.getFileName() != KST_FileManager::FolderLock::lockFileName)
                    paths.add (f.getRelativePathFrom (main.patches()));
            paths.sort (false);
            return paths;
        }

        // Ends every fade at once, so that overlays show as they will.
        static void finishAnimations() { juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true); }
    };

    inline void writeTone (const juce::File& file, int frames)
    {
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> audio (1, frames);
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    // A sample of the library ("low", shown as "Low"), its file under the samples folder at the
    // record's path, which the sampler then plays.
    inline void playLibrarySample (KST_LevelManagerInterface& engine, const juce::File& samples,
                                   const juce::String& tag, const juce::String& path,
                                   const juce::String& source = "user")
    {
        writeTone (samples.getChildFile (path.substring (1)), 4410);
        SampleRecord r;
        r.uuid = "low";
        r.name = "Low";
        r.primaryTag = tag;
        r.local_path = path;
        r.midiNote = "36";
        r.source = source;
        KST_PersistentStore::getInstance()->addSampleRecord (r);
        engine.getSampleManager()->reloadSampleList();
        engine.loadSampleByUuid ("low", -1, false);
    }

    // One library sample loaded into the sampler, with the tags "Imported", "Bass" and "Keys".
    struct SampleRig
    {
        BrowserRig b;
        juce::File samples;

        SampleRig (const juce::String& tag, const juce::String& path, const juce::String& source = "user")
        {
            samples = b.main.folder.getChildFile ("Samples");
            auto* store = KST_PersistentStore::getInstance();
            for (const auto* t : { "Imported", "Bass", "Keys" })
                store->addTag (t);

            playLibrarySample (engine(), samples, tag, path, source);
        }

        KST_LevelManagerInterface& engine() { return *b.rig.processor.getLevelManager(); }
        SampleRecord stored() { return KST_PersistentStore::getInstance()->getSampleByUuid ("low"); }

        // Every file below Samples, relative to it.
        juce::StringArray files() const
        {
            juce::StringArray paths;
            for (const auto& f : samples.findChildFiles (juce::File::findFiles, true, "*"))
                paths.add (f.getRelativePathFrom (samples));
            paths.sort (false);
            return paths;
        }
    };

    // A mouse event on the component at the position, with the given buttons and keys held.
    inline juce::MouseEvent
    mouseEvent (juce::Component& component, juce::Point<int> position,
                juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        const auto now = juce::Time::getCurrentTime();
        const auto at = position.toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, modifiers,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, at, now, 1, false);
    }

    inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

    // Runs the message loop until the condition holds or a second has passed.
    inline bool dispatchUntil (const std::function<bool()>& done)
    {
        return tolvane_test::runMessageLoopUntil (done, 1000);
    }

    // A platform whose menus run a step of the caller's while they are "open" (messages that
    // arrive before the answer) and then answer.
    class MenuHookPlatform final : public KST_Platform
    {
    public:
        std::function<void()> whileMenuOpen;
        int menuAnswer = 0;
        std::vector<juce::String> boxes;
        std::vector<juce::String> choices;

        bool openUrl (const juce::URL&) override { return true; }
        bool revealInFileBrowser (const juce::File&) override { return true; }

    protected:
        void presentMessageBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) override
        {
            boxes.push_back (title + ": " + text);
        }
        void presentConfirmation (juce::MessageBoxIconType, const juce::String&, const juce::String&,
                                  std::function<void (bool)> r) override
        {
            r (false);
        }
        void presentMenu (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)> r) override
        {
            if (whileMenuOpen != nullptr)
                whileMenuOpen();
            r (menuAnswer);
        }
        void presentFileChooser (const FileChoice& choice,
                                 std::function<void (const juce::Array<juce::File>&)>) override
        {
            choices.push_back (choice.title);
        }

    public:
        bool dragFilesOut (const juce::StringArray&, juce::Component*) override { return false; }
    };

    // The row component the list shows for a row, or null.
    inline KST_PresetListBoxComponent* rowOf (KST_PresetBrowserDialog& browser, int row)
    {
        return dynamic_cast<KST_PresetListBoxComponent*> (browser.getListBox().getComponentForRowNumber (row));
    }

    // The names the first rows of the list show (rows past the end lie outside the list's
    // content and are not seen).
    inline juce::StringArray shownNames (KST_PresetBrowserDialog& browser, int rows)
    {
        juce::StringArray names;
        const int count = juce::jmin (rows, browser.getListModel().getNumRows(),
                                      browser.getListBox().getViewport()->getViewedComponent()->getHeight()
                                          / KST_PresetListBox::rowHeight);
        for (int i = 0; i < count; ++i)
            if (auto* r = rowOf (browser, i))
                names.add (r->getPresetName());
        return names;
    }

    using tolvane_test::saveSnapshot;
}
