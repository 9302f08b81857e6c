// A host may close the editor, or close it and release the instance at once, while a box or a
// chooser of the editor is open. The box goes with the editor, at once and as a Cancel would:
// nothing is deleted, renamed or saved, no notice comes up with no editor to show it over, and
// nothing of the box is left for a message loop that the host may never run again (a host that
// keeps an editor's events to itself stops running them once the editor has closed).
#include "TestHelpers.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_ModelManager.h"
#include "content/KST_SettingsKeys.h"
#include "core/framework/KST_Platform.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_panels_fixture.h"
#include "ui/editor/KST_PresetBrowserDialog.h"
#include "ui/editor/KST_PresetList.h"
#include "ui/editor/KST_SampleComboBox.h"
#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_SaveAsDialog.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/MRMainWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
    // The windows that boxes and choosers make on the desktop, shown or not.
    std::vector<juce::Component*> boxWindows()
    {
        std::vector<juce::Component*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); dynamic_cast<juce::AlertWindow*> (c) != nullptr
                                                    || dynamic_cast<juce::FileChooserDialogBox*> (c) != nullptr)
                found.push_back (c);
        return found;
    }

    // Answers the box on screen (its OK), and waits for it to go.
    void answerTheBox()
    {
        const auto windows = boxWindows();
        ASSERT_EQ (windows.size(), 1u);
        windows.front()->exitModalState (1);
        EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([] { return boxWindows().empty(); }));
    }

    // Every file below the main folder that a box's answer could change (presets, samples,
    // pictures, packs, work folders), relative to it: not the settings, the database or the
    // "Tube" model, which a prepare writes in the background.
    juce::String contentTree (const content_test::ScopedMainFolder& main)
    {
        juce::StringArray paths;
        for (const auto& f : main.folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        {
            const auto path = f.getRelativePathFrom (main.folder);
            if (f.getFileName() != KST_FileManager::FolderLock::lockFileName && ! path.startsWith ("settings")
                && ! path.startsWith ("Tolvane.db") && ! path.startsWith (".instances") && ! path.startsWith ("Models"))
                paths.add (path);
        }
        paths.sort (false);
        return paths.joinIntoString ("\n");
    }

    // An editor on a desktop of its own over a small library, the processor playing, with the
    // platform that shows real boxes and choosers (the one a host gets).
    struct ClosingEditor
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, browser_test::smallLibrary() };
        std::unique_ptr<panels_test::PlayingEditor> rig = std::make_unique<panels_test::PlayingEditor>();

        ClosingEditor() { show(); }

        void show()
        {
            // Drawn in software: the framework never frees the X visual that OpenGL on screen
            // asks for, and the leak check of the sanitizer tree would fail on it.
            rig->processor.getModelManager()->persistedSettings.setValue (KST_SettingsKey::openGlDisabled, 1);
            auto& editor = *rig->editorWindow;
            editor.setTopLeftPosition (40, 30);
            editor.addToDesktop (0);
            editor.setVisible (true);
            if (auto* peer = editor.getPeer())
                peer->grabFocus();
            rig->play (200);
        }

        MRMainWindow& window() { return rig->window(); }
        KST_DesktopPlatform& platform() { return dynamic_cast<KST_DesktopPlatform&> (*rig->processor.getPlatform()); }

        KST_PresetBrowserDialog& openBrowser()
        {
            window().actionListenerCallback ("show preset browser");
            browser_test::BrowserRig::finishAnimations();
            rig->play (200);
            auto* browser = dynamic_cast<KST_PresetBrowserDialog*> (
                window().getOverlay (window().getNumOverlays() - 1));
            EXPECT_NE (browser, nullptr);
            return *browser;
        }

        // As a host closes it: the processor is told, the editor leaves the host's window and goes.
        // No message loop runs in between, nor after.
        void closeEditor()
        {
            rig->processor.editorBeingDeleted (rig->editorWindow.get());
            rig->editorWindow->removeFromDesktop();
            rig->editorWindow.reset();
        }

        void openAnotherEditor()
        {
            rig->editorWindow.reset (rig->processor.createEditorIfNeeded());
            show();
        }
    };

    struct BoxCase
    {
        const char* what;
        // Opens it over the editor; true when it is a window of its own.
        std::function<bool (ClosingEditor&)> open;
        // The next editor shows the box again (a message the musician has not yet answered).
        bool shownAgain = false;
    };

    std::vector<BoxCase> boxCases()
    {
        return {
            { "the delete confirmation", [] (ClosingEditor& e)
              {
            auto* row = browser_test::rowOf (e.openBrowser(), 3);
            EXPECT_NE (row, nullptr);
            if (row != nullptr)
                row->askToDelete();
            return true;
             } },
            { "a rename, a new name typed", [] (ClosingEditor& e)
              {
            auto* row = browser_test::rowOf (e.openBrowser(), 3);
            EXPECT_NE (row, nullptr);
            if (row == nullptr)
                return false;
            row->startRename();
            auto* field = row->getTitle().getCurrentTextEditor();
            EXPECT_NE (field, nullptr);
            if (field != nullptr)
            {
                // Typed as a musician types, into the field that has the keyboard: a label whose
                // field lacks it, or loses it, takes the text there and then.
                juce::Component::SafePointer<juce::TextEditor> typed (field);
                EXPECT_TRUE (e.rig->playUntil ([typed] { return typed == nullptr || typed->hasKeyboardFocus (false); },
                                               tolvane_test::scaledWait (3000)))
                    << "the rename field never had the keyboard";
                if (typed == nullptr || ! typed->hasKeyboardFocus (false))
                    return false;
                field->selectAll();
                field->insertTextAtCaret ("Renamed On Close");
            }
            return false;
             } },
            { "save-as, a name typed", [] (ClosingEditor& e)
              {
            e.window().actionListenerCallback ("show saveas dialog");
            browser_test::BrowserRig::finishAnimations();
            auto* dialog = dynamic_cast<KST_SaveAsDialog*> (e.window().getOverlay (e.window().getNumOverlays() - 1));
            EXPECT_NE (dialog, nullptr);
            if (dialog != nullptr)
            {
                dialog->getNameEditor().selectAll();
                dialog->getNameEditor().insertTextAtCaret ("Saved On Close");
            }
            return false;
             } },
            { "a notice",
              [] (ClosingEditor& e)
              {
            e.rig->editor()->getPlatform()->showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!",
                                                            "A notice the musician has not read.");
            return true;
             },
              true },
            { "the sample chooser", [] (ClosingEditor& e)
              {
            auto& sound = dynamic_cast<KST_SoundPanel&> (*e.window().getSoundPanel());
            sound.switchSubPanel ("sampler", false);
            e.rig->play (100);
            auto& combo = sound.getSamplerPage().getSampleEditor().getSampleComboBox();
            combo.setSelectedId (combo.getImportItemId(), juce::sendNotificationSync);
            return true;
             } },
            // A Cancel of these two says that the export failed, and that the picture is invalid.
            { "the pack export chooser", [] (ClosingEditor& e)
              {
            e.rig->processor.getBankExportManager()->chooseAndExportPack ("Deep Bass");
            return true;
             } },
            { "the bank picture chooser", [] (ClosingEditor& e)
              {
            e.rig->processor.getBankExportManager()->chooseBankImage ("Deep Bass");
            return true;
             } },
            };
    }
} // namespace

TEST (UiEditorClosing, WhatIsOpenOverTheEditorGoesWithItAtOnceAsACancel)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_FAIL() << "a desktop chooser is installed: the choosers here would be other programs";

    for (const bool released : { false, true })
        for (const auto& box : boxCases())
        {
            const auto what = juce::String (box.what) + (released ? ", the instance released at once" : "");
            ClosingEditor e;
            const auto before = contentTree (e.main);
            auto* platform = &e.platform();

            const bool window = box.open (e);
            e.rig->play (300);
            ASSERT_EQ (boxWindows().size(), window ? 1u : 0u) << what;
            const auto text = platform->getBoxOnScreen();

            e.closeEditor();
            EXPECT_TRUE (boxWindows().empty()) << what << ": left on the screen";
            EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << what;
            EXPECT_EQ (platform->getNumBoxesShownOrWaiting(), 0) << what;

            if (released)
            {
                e.rig.reset();
                tolvane_test::runMessageLoopFor (300);
                EXPECT_TRUE (boxWindows().empty()) << what;
                EXPECT_EQ (contentTree (e.main), before) << what;
                if (box.shownAgain)
                {
                    // Kept for the next editor of any instance, as a message no editor could show.
                    e.rig = std::make_unique<panels_test::PlayingEditor>();
                    e.show();
                    EXPECT_TRUE (
                        e.rig->playUntil ([] { return ! boxWindows().empty(); }, tolvane_test::scaledWait (3000)))
                        << what;
                    EXPECT_EQ (e.platform().getBoxOnScreen(), text) << what;
                    answerTheBox();
                }
                continue;
            }

            // Nothing comes later: no answer, no notice of a cancelled choice.
            e.rig->play (300);
            EXPECT_TRUE (boxWindows().empty()) << what << ": a box came up after the editor had gone";
            EXPECT_EQ (contentTree (e.main), before) << what;

            // The next editor shows only a message that was never answered.
            e.openAnotherEditor();
            if (box.shownAgain)
            {
                EXPECT_TRUE (e.rig->playUntil ([&] { return ! boxWindows().empty(); }, tolvane_test::scaledWait (3000)))
                    << what;
                EXPECT_EQ (e.platform().getBoxOnScreen(), text) << what;
                answerTheBox();
            }
            else
            {
                e.rig->play (300);
                EXPECT_TRUE (boxWindows().empty()) << what;
            }
            EXPECT_EQ (contentTree (e.main), before) << what;
        }
}
