// Every pop-up menu and drop-down of the editor, opened on a real desktop (the editor in a
// window of its own, as a host shows it) at the zooms a musician picks: each must be drawn at
// the editor's zoom, next to what opened it and inside the editor. With TOLVANE_SNAPSHOT_DIR
// set, the editor and its open menu are written there as one PNG per menu and zoom.
#include "ScreenReadBack.h"
#include "SnapshotWriter.h"
#include "TestHelpers.h"
#include "content/KST_BankExportManager.h"
#include "content/KST_PresetManager.h"
#include "test_content_fixtures.h"
#include "test_ui_browser_fixture.h"
#include "test_ui_desktop_fixture.h"
#include "test_ui_panels_fixture.h"
#include "ui/controls/KST_ParameterComboBox.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_LegatoWindow.h"
#include "ui/editor/KST_SampleComboBox.h"
#include "ui/editor/KST_SampleEditor.h"
#include "ui/editor/KST_SamplerPanel.h"
#include "ui/editor/KST_SaveAsDialog.h"
#include "ui/editor/KST_SoundLowerPanel.h"
#include "ui/editor/KST_SoundPanel.h"
#include "ui/editor/MRTopBar.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    // The first component of that class below the root, depth first.
    template <typename Wanted>
    Wanted* findChild (juce::Component& root)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* wanted = dynamic_cast<Wanted*> (child))
                return wanted;
            if (auto* deeper = findChild<Wanted> (*child))
                return deeper;
        }
        return nullptr;
    }

    // Where a component lies on the screen, in the screen's own pixels.
    juce::Rectangle<int> onScreen (const juce::Component& c)
    {
        return c.localAreaToGlobal (c.getLocalBounds());
    }

    // The framework names every menu window "menu"; they live on the desktop or, given a parent,
    // inside it.
    void collectMenus (juce::Component& root, std::vector<juce::Component*>& menus)
    {
        for (auto* child : root.getChildren())
        {
            if (child->getName() == "menu" && child->isVisible())
                menus.push_back (child);
            collectMenus (*child, menus);
        }
    }

    std::vector<juce::Component*> openMenus (juce::Component& editor)
    {
        std::vector<juce::Component*> menus;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &editor && c->getName() == "menu" && c->isVisible())
                menus.push_back (c);
        collectMenus (editor, menus);
        return menus;
    }

    struct OpenMenu
    {
        juce::Rectangle<int> bounds; // on the screen
        float scale = 0.0f; // screen pixels per design unit
        bool seeThrough = false; // shows what lies behind its rounded corners
    };

    // The editor in a window of its own over a small preset library, with a note held. Menus
    // are opened by the caller and looked at after their fade-in, while they are open; a menu
    // that runs a loop of its own is looked at from inside that loop.
    struct DesktopEditor
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, browser_test::smallLibrary() };
        panels_test::PlayingEditor rig;
        juce::String zoomText;
        std::unique_ptr<desktop_test::ShownOnDesktop> shown;

        explicit DesktopEditor (const char* zoom) : rig (zoom), zoomText (zoom)
        {
            rig.processor.getModelManager()->persistedSettings.setValue ("opengl_disabled", "1");
            shown = std::make_unique<desktop_test::ShownOnDesktop> (*rig.editorWindow, juce::Point<int> (40, 30));
            // The pointer rests on the editor's bottom edge, clear of every control.
            auto& editor = *rig.editorWindow;
            juce::Desktop::setMousePosition (editor.localPointToGlobal (
                juce::Point<int> (juce::roundToInt (300.0f * zoomText.getFloatValue()), editor.getHeight() - 4)));
            rig.noteOn (36);
            rig.play (500);
        }

        MRMainWindow& window() { return rig.window(); }
        float zoom() const { return zoomText.getFloatValue(); }

        // The editor with its open menus as the screen shows them, a margin of screen around.
        juce::Image picture()
        {
            auto& editor = *rig.editorWindow;
            auto area = onScreen (editor);
            const auto menus = openMenus (editor);
            for (auto* m : menus)
                area = area.getUnion (onScreen (*m));
            const auto others = otherWindows();
            for (auto* w : others)
                area = area.getUnion (onScreen (*w));
            area = area.expanded (16);

            juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff4a4e54));
            const auto draw = [&] (juce::Component& c)
            {
                const float scale = c.isOnDesktop() ? c.getDesktopScaleFactor() : 1.0f;
                const auto snapshot = c.createComponentSnapshot (c.getLocalBounds(), true, scale);
                const auto at = onScreen (c).getPosition() - area.getPosition();
                g.drawImageAt (snapshot, at.x, at.y);
            };
            draw (editor);
            for (auto* w : others)
                draw (*w);
            return image;
        }

        // The windows on the desktop besides the editor (menus, boxes, choosers), bottom first.
        std::vector<juce::Component*> otherWindows()
        {
            std::vector<juce::Component*> windows;
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != rig.editorWindow.get() && c->isVisible())
                    windows.push_back (c);
            return windows;
        }

        // Opens a menu with `open` and records it at once: a menu closes when its process loses
        // the focus, which tests that share the display take from each other. The picture is
        // taken once its fade-in is over, while it is still open.
        std::vector<OpenMenu> showMenu (const juce::String& name, const std::function<void()>& open)
        {
            open();
            std::vector<OpenMenu> seen;
            for (auto* m : openMenus (*rig.editorWindow))
                seen.push_back (
                    { onScreen (*m), juce::Component::getApproximateScaleFactorForComponent (m), ! m->isOpaque() });
            tolvane_test::runMessageLoopFor (400);
            if (! openMenus (*rig.editorWindow).empty())
                tolvane_test::saveSnapshot (picture(), name + "-" + zoomText);
            juce::PopupMenu::dismissAllActiveMenus();
            tolvane_test::runMessageLoopFor (150);
            return seen;
        }
    };

    // The menu lies inside the editor and is drawn at its zoom.
    void expectInsideAtZoom (const OpenMenu& menu, DesktopEditor& d, const juce::String& what)
    {
        const auto editorArea = onScreen (*d.rig.editorWindow);
        EXPECT_NEAR (menu.scale, d.zoom(), 0.02f) << what << " at " << d.zoomText;
        EXPECT_TRUE (menu.seeThrough) << what << " at " << d.zoomText;
        EXPECT_TRUE (editorArea.contains (menu.bounds))
            << what << " at " << d.zoomText << ": " << menu.bounds.toString() << " outside " << editorArea.toString();
    }

    // ... and is attached to the area it was opened from: its top at the area's bottom or its
    // bottom at the area's top, overlapping it sideways (within a few design units).
    void expectAttached (const std::vector<OpenMenu>& menus, DesktopEditor& d, juce::Rectangle<int> from,
                         const juce::String& what)
    {
        ASSERT_FALSE (menus.empty()) << what << " at " << d.zoomText;
        const auto& menu = menus.front();
        expectInsideAtZoom (menu, d, what);
        const int slack = juce::roundToInt (8.0f * d.zoom());
        const bool below = std::abs (menu.bounds.getY() - from.getBottom()) <= slack;
        const bool above = std::abs (menu.bounds.getBottom() - from.getY()) <= slack;
        const bool sideways = menu.bounds.getX() <= from.getRight() + slack
                              && menu.bounds.getRight() >= from.getX() - slack;
        EXPECT_TRUE ((below || above) && sideways)
            << what << " at " << d.zoomText << ": " << menu.bounds.toString() << " opened from " << from.toString();
    }

    // ... or, opened by a click, has a corner at the clicked point.
    void expectAtPoint (const std::vector<OpenMenu>& menus, DesktopEditor& d, juce::Point<int> from,
                        const juce::String& what)
    {
        ASSERT_FALSE (menus.empty()) << what << " at " << d.zoomText;
        const auto& menu = menus.front();
        expectInsideAtZoom (menu, d, what);
        float nearest = 1.0e9f;
        for (auto corner : { menu.bounds.getTopLeft(), menu.bounds.getBottomLeft(), menu.bounds.getTopRight(),
                             menu.bounds.getBottomRight() })
            nearest = juce::jmin (nearest, (float) corner.getDistanceFrom (from));
        EXPECT_LT (nearest, 12.0f * d.zoom())
            << what << " at " << d.zoomText << ": " << menu.bounds.toString() << " opened at " << from.toString();
    }
}

TEST (UiEditorMenus, EveryMenuAndDropDownIsDrawnAtTheEditorsZoomBesideItsControl)
{
    for (const char* zoom : { "0.7", "1.0", "1.3" })
    {
        DesktopEditor d (zoom);
        auto& window = d.window();
        auto& bar = dynamic_cast<MRTopBar&> (*window.getTopBar());
        auto& sound = dynamic_cast<KST_SoundPanel&> (*window.getSoundPanel());

        // Attached below the menu button.
        auto& menuButton = bar.getMenuButton();
        expectAttached (d.showMenu ("settings-menu", [&] { bar.showSettingsMenu(); }), d, onScreen (menuButton),
                        "settings menu");

        // Above the "?" button, 300 design units to its left.
        auto& help = *window.getHelpButton();
        const auto helpArea = onScreen (help);
        expectAttached (d.showMenu ("help-menu", [&] { window.showHelpMenu(); }), d,
                        helpArea.withX (helpArea.getX() - juce::roundToInt (300.0f * d.zoom())), "help menu");

        // The drop-downs open below their boxes.
        auto* distortionType = findChild<KST_FadingParameterComboBox> (*window.getDistortionPanel());
        ASSERT_NE (distortionType, nullptr);
        expectAttached (d.showMenu ("distortion-type", [&] { distortionType->showPopup(); }), d,
                        onScreen (*distortionType), "distortion type");

        auto& filterType = sound.getLowerPanel().getFilterTypeBox();
        expectAttached (d.showMenu ("filter-type", [&] { filterType.showPopup(); }), d, onScreen (filterType),
                        "filter type");

        // The right-click menu of the master strip opens where it was clicked.
        auto* strip = findChild<KST_ParameterLimiterSlider> (*window.getMeteringPanel());
        ASSERT_NE (strip, nullptr);
        const juce::Point<int> stripPoint (20, 40);
        expectAtPoint (d.showMenu ("master-strip-menu",
                                   [&]
                                   {
            desktop_test::clickThroughWindow (*d.rig.editorWindow, *strip, stripPoint,
                                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        }),
                       d, strip->localPointToGlobal (stripPoint), "master strip menu");

        // The glide time in the legato window.
        window.showLegatoWindow();
        d.rig.play (300);
        auto* legato = findChild<KST_LegatoWindow> (window);
        ASSERT_NE (legato, nullptr);
        auto& glideTime = legato->getGlideTimeBox();
        expectAttached (d.showMenu ("glide-time", [&] { glideTime.showPopup(); }), d, onScreen (glideTime),
                        "glide time");
        if (auto* callOut = window.getLegatoCallOut())
            callOut->dismiss();
        d.rig.play (300);

        // The sample chooser on the sampler page.
        sound.switchSubPanel ("sampler", false);
        d.rig.play (100);
        auto& chooser = sound.getSamplerPage().getSampleEditor().getSampleComboBox();
        expectAttached (d.showMenu ("sample-chooser", [&] { chooser.showPopup(); }), d, onScreen (chooser),
                        "sample chooser");
        sound.switchSubPanel ("synth", false);

        // The preset browser: a row's menu and a tag's menu open where they were clicked.
        window.actionListenerCallback ("show preset browser");
        browser_test::BrowserRig::finishAnimations();
        d.rig.play (300);
        auto* browser = findChild<KST_PresetBrowserDialog> (window);
        ASSERT_NE (browser, nullptr);
        auto* row = browser_test::rowOf (*browser, 2);
        ASSERT_NE (row, nullptr);
        const juce::Point<int> rowPoint (120, 40);
        expectAtPoint (d.showMenu ("preset-row-menu",
                                   [&]
                                   {
            desktop_test::clickThroughWindow (*d.rig.editorWindow, *row, rowPoint,
                                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        }),
                       d, row->localPointToGlobal (rowPoint), "preset row menu");

        // The dismissed menu left the preset that was playing in place, as the audio thread
        // sees it too.
        d.rig.play (300);
        tolvane_test::saveSnapshot (d.picture(), "preset-row-after-right-click-" + d.zoomText);
        EXPECT_EQ (d.rig.processor.getPresetManager()->getCurrentPresetName(), "Alpha") << d.zoomText;
        EXPECT_FALSE (row->isSelected()) << d.zoomText;

        auto* tag = browser->getTagCloud().getTagButton (1);
        ASSERT_NE (tag, nullptr);
        const juce::Point<int> tagPoint (10, 10);
        expectAtPoint (d.showMenu ("tag-menu",
                                   [&]
                                   {
            desktop_test::clickThroughWindow (*d.rig.editorWindow, *tag, tagPoint,
                                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        }),
                       d, tag->localPointToGlobal (tagPoint), "tag menu");
    }
}

TEST (UiEditorMenus, BoxesAndChoosersOpenCentredOverTheEditorAtItsZoomInItsTypeface)
{
    for (const char* zoom : { "0.7", "1.0", "1.3" })
    {
        // The editor well away from the middle of the screen.
        DesktopEditor d (zoom);
        auto& window = d.window();
        auto& bar = dynamic_cast<MRTopBar&> (*window.getTopBar());
        auto& sound = dynamic_cast<KST_SoundPanel&> (*window.getSoundPanel());
        const auto editorCentre = onScreen (*d.rig.editorWindow).getCentre();

        const auto openAndClose = [&] (const juce::String& name, const std::function<void()>& open)
        {
            open();
            d.rig.play (400);
            std::vector<juce::Component*> windows;
            for (auto* w : d.otherWindows())
                if (dynamic_cast<juce::AlertWindow*> (w) != nullptr
                    || dynamic_cast<juce::FileChooserDialogBox*> (w) != nullptr)
                    windows.push_back (w);
            ASSERT_EQ (windows.size(), 1u) << name << " at " << zoom;
            const auto boxCentre = onScreen (*windows.front()).getCentre();
            EXPECT_LE (boxCentre.getDistanceFrom (editorCentre), 2)
                << name << " at " << zoom << ": centred at " << boxCentre.toString() << ", the editor at "
                << editorCentre.toString();

            // At the editor's zoom, inside it, and in its typeface: the framework's message
            // fonts, and in a chooser the file name field's.
            auto& box = *windows.front();
            EXPECT_NEAR (juce::Component::getApproximateScaleFactorForComponent (&box), d.zoom(), 0.02f)
                << name << " at " << zoom;
            const auto editorArea = onScreen (*d.rig.editorWindow);
            EXPECT_TRUE (editorArea.contains (onScreen (box)))
                << name << " at " << zoom << ": " << onScreen (box).toString() << " outside " << editorArea.toString();
            auto& look = box.getLookAndFeel();
            for (const auto& font : { look.getAlertWindowTitleFont(), look.getAlertWindowMessageFont() })
            {
                EXPECT_EQ (font.getTypefaceName(), LookAndFeel_KST::circularName) << name << " at " << zoom;
            }
            if (auto* field = findChild<juce::TextEditor> (box);
                field != nullptr && dynamic_cast<juce::AlertWindow*> (&box) == nullptr)
            {
                EXPECT_EQ (field->getFont().getTypefaceName(), LookAndFeel_KST::circularName) << name << " at " << zoom;
            }
            tolvane_test::saveSnapshot (d.picture(), name + "-" + d.zoomText);
            windows.front()->exitModalState (0);
            d.rig.play (300);
            for (auto* w : d.otherWindows())
                EXPECT_TRUE (dynamic_cast<juce::AlertWindow*> (w) == nullptr
                             && dynamic_cast<juce::FileChooserDialogBox*> (w) == nullptr)
                    << name << " at " << zoom;
        };

        openAndClose ("frequency-meter-alert", [&] { bar.handleSettingsMenuResult (MRTopBar::spectrumOff + 1); });

        window.actionListenerCallback ("show preset browser");
        browser_test::BrowserRig::finishAnimations();
        d.rig.play (300);
        auto* browser = findChild<KST_PresetBrowserDialog> (window);
        ASSERT_NE (browser, nullptr);
        openAndClose ("delete-confirmation", [&] { browser_test::rowOf (*browser, 2)->askToDelete(); });
        window.actionListenerCallback ("hide preset browser");
        d.rig.play (300);

        sound.switchSubPanel ("sampler", false);
        d.rig.play (100);
        auto& chooser = sound.getSamplerPage().getSampleEditor().getSampleComboBox();
        openAndClose ("sample-file-chooser",
                      [&] { chooser.setSelectedId (chooser.getImportItemId(), juce::sendNotificationSync); });
    }
}

// The leak check of the AddressSanitizer tree: an OpenGL context on screen makes the framework
// keep an X visual that it never frees.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_MENUS_TEST_NO_OPENGL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_MENUS_TEST_NO_OPENGL 1
#endif

namespace
{
    // Records the areas that the editor asks to have drawn again: its own repaints, not the
    // window system's requests (which reach its window directly, and which the framework may
    // read late). It draws the editor as the editor draws itself.
    struct RepaintRequests final : juce::CachedComponentImage
    {
        explicit RepaintRequests (juce::Component& c) : component (c) {}

        juce::Component& component;
        juce::RectangleList<int> asked;

        void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
        bool invalidateAll() override
        {
            asked.add ({ 0, 0, 1 << 20, 1 << 20 });
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            asked.add (area);
            return true;
        }
        void releaseResources() override {}
    };

    // The share of the area's pixels that are the same in both pictures, but for the rounding
    // of the renderers (hardware drawing blends a shade apart from software drawing).
    double sameShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
        if (area.isEmpty())
            return 0.0;
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
        int same = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto ca = da.getPixelColour (x, y), cb = db.getPixelColour (x, y);
                if (std::abs (ca.getRed() - cb.getRed()) <= 4 && std::abs (ca.getGreen() - cb.getGreen()) <= 4
                    && std::abs (ca.getBlue() - cb.getBlue()) <= 4)
                    ++same;
            }
        return (double) same / (double) (area.getWidth() * area.getHeight());
    }

    // A host's window for a plug-in: a window of its own on the desktop that holds the editor at
    // its top left, as the plug-in formats' wrappers hold it. The editor has no window itself.
    struct WrappingHostWindow final : juce::Component
    {
        explicit WrappingHostWindow (juce::Component& editor)
        {
            setOpaque (true);
            addAndMakeVisible (editor);
            setSize (editor.getWidth(), editor.getHeight());
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    // A silent editor in a host's window with its preset browser open, drawn in software or with
    // OpenGL, and what its window shows on the screen, read back from the window system.
    struct QuietDesktopEditor
    {
        content_test::ScopedMainFolder main;
        browser_test::Library library { main, browser_test::smallLibrary() };
        panels_test::PlayingEditor rig;
        std::unique_ptr<WrappingHostWindow> host;
        std::unique_ptr<desktop_test::ShownOnDesktop> shown;
        KST_PresetBrowserDialog* browser = nullptr;

        QuietDesktopEditor (const char* zoom, bool openGL) : rig (zoom)
        {
            rig.processor.getModelManager()->persistedSettings.setValue ("opengl_disabled", openGL ? "0" : "1");
            host = std::make_unique<WrappingHostWindow> (*rig.editorWindow);
            shown = std::make_unique<desktop_test::ShownOnDesktop> (*host, juce::Point<int> (40, 30));
            // The pointer rests on the editor's bottom edge, clear of every control, and stays.
            auto& editor = *rig.editorWindow;
            juce::Desktop::setMousePosition (editor.localPointToGlobal (
                juce::Point<int> (juce::roundToInt (300.0f * juce::String (zoom).getFloatValue()),
                                  editor.getHeight() - 4)));
            rig.window().actionListenerCallback ("show preset browser");
            browser_test::BrowserRig::finishAnimations();
            // The editor attaches OpenGL a while after it opened; its first frame follows.
            if (openGL)
                tolvane_test::runMessageLoopUntil ([this] { return drawsWithOpenGL(); },
                                                   MirelAudioProcessorEditor::openGLDelayMs + 3000);
            rig.play (400);
            browser = findChild<KST_PresetBrowserDialog> (rig.window());
            // Hardware drawing has the editor's image of its own.
            if (! openGL)
            {
                requests = new RepaintRequests (*rig.editorWindow);
                rig.editorWindow->setCachedComponentImage (requests);
            }
        }

        RepaintRequests* requests = nullptr; // owned by the editor

        // An OpenGL context is attached to the editor and has its native context on the screen.
        bool drawsWithOpenGL()
        {
            auto* context = juce::OpenGLContext::getContextAttachedTo (*rig.editorWindow);
            return context != nullptr && context->isAttached();
        }

        // The editor's area of the screen as it shows now, and where an area of the screen lies
        // in that picture.
        juce::Image screen() { return tolvane_test::readScreen (rig.editorWindow->getScreenBounds()); }
        juce::Rectangle<int> inScreen (juce::Rectangle<int> screenArea)
        {
            const auto editorArea = rig.editorWindow->getScreenBounds();
            return screenArea.getIntersection (editorArea) - editorArea.getPosition();
        }

        // Runs the message loop until the screen shows that area of the editor's picture as the
        // picture does (or, with `same` false, apart from it), or the wait ends. The screen is
        // read every few milliseconds only: reading it takes a while, and the loop runs between.
        bool waitForScreen (const juce::Image& picture, juce::Rectangle<int> area, bool same, int timeoutMs)
        {
            const auto end = tolvane_test::deadlineIn (timeoutMs);
            for (;;)
            {
                const auto now = tolvane_test::readScreen (area + rig.editorWindow->getScreenPosition());
                const auto share = sameShare (picture.getClippedImage (area), now, now.getBounds());
                if (same ? share > 0.99 : share < 0.9)
                    return true;
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                tolvane_test::runMessageLoopFor (2);
            }
        }

        // The window of a box or chooser on the desktop besides the editor's, or null.
        juce::Component* boxWindow()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i);
                    c != host.get() && c->isVisible()
                    && (dynamic_cast<juce::AlertWindow*> (c) != nullptr
                        || dynamic_cast<juce::FileChooserDialogBox*> (c) != nullptr))
                    return c;
            return nullptr;
        }
    };

    // A press and release of the left button on the box's button of that text, delivered to the
    // box's window as the mouse delivers them, without moving the pointer: the pointer then rests
    // outside the box's area, and nothing that it would hover over draws the area anew.
    void clickBoxButton (juce::Component& box, const juce::String& text)
    {
        juce::Button* button = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                    button = b;
                find (*child);
            }
        };
        find (box);
        ASSERT_NE (button, nullptr) << "no button \"" << text << "\"";
        auto* peer = box.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto inPeer = peer->globalToLocal (
            button->localPointToGlobal (button->getLocalBounds().getCentre()).toFloat());
        const auto send = [&] (juce::ModifierKeys mods)
        {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };
        send ({});
        send (juce::ModifierKeys::leftButtonModifier);
        send ({});
    }
}

// A box, chooser or menu closed over the silent editor in a host's window leaves nothing of its
// picture: what it covered is drawn again at once, with no input, also where an OpenGL context
// draws the editor (which draws only when the editor itself asks for it).
TEST (UiEditorOnScreen, AClosedBoxMenuOrChooserLeavesNoPictureOnTheSilentEditor)
{
    enum class Close
    {
        escape,
        cancel,
        ok
    };
    struct Case
    {
        const char* box;
        Close close;
    };
    // The pack chooser's Escape is its Cancel button's shortcut, which the framework reads from
    // the keyboard's state in the window system: its Cancel stands for both.
    const std::vector<Case> cases { { "confirmation", Close::escape }, { "confirmation", Close::cancel },
                                    { "Oops!", Close::escape },        { "Oops!", Close::ok },
                                    { "import result", Close::ok },    { "pack chooser", Close::cancel } };

    // The AddressSanitizer tree draws in software only (above).
    const std::vector<bool> drawings {
        false,
#ifndef TOLVANE_MENUS_TEST_NO_OPENGL
        true,
#endif
    };
    for (const bool openGL : drawings)
    {
        for (const char* zoom : { "1.0", "1.3" })
        {
            QuietDesktopEditor d (zoom, openGL);
            ASSERT_NE (d.browser, nullptr);
            const juce::String what = juce::String (openGL ? "OpenGL" : "software") + " at " + zoom;
            ASSERT_EQ (d.drawsWithOpenGL(), openGL) << what << ": OpenGL is not attached as set";
            auto* platform = d.rig.processor.getPlatform();
            auto* packs = d.rig.processor.getBankExportManager();
            const auto brokenPack = d.main.folder.getChildFile ("broken.tolpack");
            brokenPack.replaceWithText ("not a pack");

            const auto open = [&] (const juce::String& box)
            {
                if (box == "confirmation")
                    browser_test::rowOf (*d.browser, 2)->askToDelete();
                else if (box == "Oops!")
                {
                    // As the chooser's answer runs it: one operation, one box.
                    KST_Platform::Operation answer (platform);
                    packs->importChosenFile (brokenPack);
                }
                else if (box == "import result")
                    packs->showPackResult (KST_BankExportManager::importSucceeded, "Acid");
                else
                    packs->chooseAndImportPack();
            };

            for (const auto& c : cases)
            {
                const juce::String closedWith = c.close == Close::escape   ? "Escape"
                                                : c.close == Close::cancel ? "Cancel"
                                                                           : "OK";
                const auto name = juce::String (c.box) + ", " + closedWith + ", " + what;
                const auto snapshot =
                    (juce::String (c.box) + "-" + closedWith + "-" + what).removeCharacters ("!,").replace (" ", "-");
                const auto before = d.screen();
                open (c.box);
                ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return d.boxWindow() != nullptr; }))
                    << name << ": no box";
                auto* box = d.boxWindow();
                auto* boxPeer = box->getPeer();
                ASSERT_NE (boxPeer, nullptr) << name;
                const auto boxOnScreen = boxPeer->getBounds();
                const auto area = d.inScreen (boxOnScreen);
                ASSERT_FALSE (area.isEmpty()) << name;
                ASSERT_TRUE (d.waitForScreen (before, area, false, 2000)) << name << ": the box is not on screen";
                tolvane_test::saveSnapshot (d.screen(), "closed-box-" + snapshot + "-open");

                // Closed as a musician closes it, the pointer still; then no input at all, and
                // the next frames of a silent editor (generously: a software renderer draws them).
                auto& editor = *d.rig.editorWindow;
                const auto boxInEditor =
                    editor.getLocalArea (nullptr, boxOnScreen).getIntersection (editor.getLocalBounds());
                if (d.requests != nullptr)
                    d.requests->asked.clear();
                if (c.close == Close::escape)
                    boxPeer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
                else
                    clickBoxButton (*box, c.close == Close::cancel ? "Cancel" : "OK");
                if (! d.waitForScreen (before, area, true, 1000))
                {
                    ADD_FAILURE() << name << ": not drawn again";
                    // Drawn away, for the cases that follow.
                    editor.repaint();
                    d.waitForScreen (before, area, true, 2000);
                }
                // The editor itself asks for the area: the window system's request may be read late.
                if (d.requests != nullptr)
                {
                    EXPECT_TRUE (d.requests->asked.containsRectangle (boxInEditor))
                        << name << ": the editor did not ask to draw the area again";
                }
                EXPECT_EQ (d.boxWindow(), nullptr) << name << ": the box stayed";
                tolvane_test::saveSnapshot (d.screen(), "closed-box-" + snapshot + "-closed");
                d.rig.play (100);
            }

            // A menu (the row's), closed as a click outside it closes it.
            const auto before = d.screen();
            auto* row = browser_test::rowOf (*d.browser, 2);
            ASSERT_NE (row, nullptr) << what;
            desktop_test::clickThroughWindow (*d.host, *row, { 120, 40 },
                                              juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
            ASSERT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! openMenus (*d.rig.editorWindow).empty(); }))
                << what << ": no menu";
            const auto area = d.inScreen (openMenus (*d.rig.editorWindow).front()->getScreenBounds());
            ASSERT_TRUE (d.waitForScreen (before, area, false, 2000)) << "row menu, " << what << ": not on screen";
            juce::PopupMenu::dismissAllActiveMenus();
            EXPECT_TRUE (d.waitForScreen (before, area, true, 1000)) << "row menu, " << what << ": not drawn again";
        }
    }
}

TEST (UiEditorOnScreen, AClickThatClosesAMenuLeavesThePresetItsEditsAndTheEditorAsTheyWere)
{
    for (const char* zoom : { "1.0", "1.3" })
    {
        QuietDesktopEditor d (zoom, false);
        ASSERT_NE (d.browser, nullptr);
        auto& presets = *d.rig.processor.getPresetManager();
        const auto current = presets.getCurrentPresetName();
        const auto filter = presets.getTagFilter();
        // An edited sound.
        auto* level = d.rig.parameter (KST_ParameterIndex::vca1Level);
        level->setValueNotifyingHostAndListeners (0.8f);
        d.rig.play (100);
        // Two rows of other presets: the lower one's menu is opened (it opens downwards from
        // the pointer), the upper one is clicked.
        std::vector<int> others;
        for (int row = 0; others.size() < 2; ++row)
            if (row != presets.getCurrentFilteredIndex())
                others.push_back (row);

        auto& bar = dynamic_cast<MRTopBar&> (*d.rig.window().getTopBar());
        const auto openRowMenu = [&]
        {
            if (auto* row = browser_test::rowOf (*d.browser, others[1]))
                desktop_test::clickThroughWindow (*d.rig.editorWindow, *row, { 120, 40 },
                                                  juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        };

        struct Place
        {
            const char* what;
            std::function<void()> openMenu;
            std::function<juce::Component*()> target;
            juce::Point<int> point;
        };
        const std::vector<Place> places {
            { "row menu, another row",
              openRowMenu,
              [&] { return (juce::Component*) browser_test::rowOf (*d.browser, others[0]); },
              { 120, 30 } },
            { "row menu, the tag area",
              openRowMenu,
              [&] { return (juce::Component*) d.browser->getTagCloud().getTagButton (0); },
              { 10, 10 } },
            { "row menu, outside the browser",
              openRowMenu,
              [&] { return (juce::Component*) d.browser; },
              { 700, 300 } },
            { "settings menu, \"Save\"",
              [&] { bar.showSettingsMenu(); },
              [&] { return &bar.getSaveButton(); },
              { 10, 10 } },
        };
        for (const auto& place : places)
        {
            const juce::String what = juce::String (place.what) + " at " + zoom;
            place.openMenu();
            d.rig.play (300);
            tolvane_test::runMessageLoopUntil ([&] { return ! openMenus (*d.rig.editorWindow).empty(); },
                                               tolvane_test::scaledWait (2000));
            ASSERT_FALSE (openMenus (*d.rig.editorWindow).empty()) << what << ": no menu";

            auto* target = place.target();
            ASSERT_NE (target, nullptr) << what;
            desktop_test::clickThroughWindow (*d.rig.editorWindow, *target, place.point,
                                              juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 80);
            d.rig.play (400);

            EXPECT_TRUE (openMenus (*d.rig.editorWindow).empty()) << what << ": the menu stayed";
            EXPECT_EQ (presets.getCurrentPresetName(), current) << what;
            EXPECT_NEAR (level->getValue(), 0.8f, 1.0e-3f) << what << ": the edit is lost";
            EXPECT_EQ (presets.getTagFilter(), filter) << what;
            EXPECT_EQ (findChild<KST_SaveAsDialog> (d.rig.window()), nullptr) << what;
            d.browser = findChild<KST_PresetBrowserDialog> (d.rig.window());
            ASSERT_NE (d.browser, nullptr) << what << ": the browser closed";
        }
    }
}

#undef TOLVANE_MENUS_TEST_NO_OPENGL
