#include "ChildSteps.h"
#include "TestHelpers.h"
#include "test_content_fixtures.h"
#include "test_ui_editor_fixture.h"
#include "tools/host/XvfbServer.h"

#include "content/KST_FileManager.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/editor/KST_LegatoWindow.h"

#include "core/framework/KST_Parameter.h"
#include "ui/controls/KST_SharedTypefaces.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/MRTopBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// The leak check of the AddressSanitizer tree: an OpenGL context on screen makes the framework
// keep an X visual that it never frees.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_FRAME_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_FRAME_TEST_LEAK_CHECK 1
#endif

using editor_test::EditorRig;

TEST (UiEditorFrame, ZoomSizesTheEditorInSinglePrecisionAndScalesTheMainWindow)
{
    EditorRig rig;
    struct Case
    {
        float zoom;
        int width, height;
    };
    // 1.3 gives 909 high, not 910: the single-precision product is 909.99994, truncated.
    const Case cases[] = {
        { 1.3f, 1248, 909 }, { 1.2f, 1152, 840 }, { 0.7f, 672, 490 }, { 2.0f, 1920, 1400 }, { 1.0f, 960, 700 }
    };

    for (const auto& c : cases)
    {
        rig.editor->setZoom (c.zoom);
        EXPECT_EQ (rig.editor->getWidth(), c.width) << c.zoom;
        EXPECT_EQ (rig.editor->getHeight(), c.height) << c.zoom;

        // resized stores width / 960 again and scales the 961 x 701 window by it.
        const float stored = (float) c.width / 960.0f;
        EXPECT_FLOAT_EQ (rig.editor->getZoom(), stored) << c.zoom;
        EXPECT_EQ (rig.window().getBounds(), juce::Rectangle<int> (0, 0, 961, 701));
        // Exactly the stored zoom on both axes: a scale a unit off in the last place moves
        // edges that fall on a pixel boundary past it, and the renderer widens them a pixel.
        const auto transform = rig.window().getTransform();
        EXPECT_EQ (transform.mat00, stored) << c.zoom;
        EXPECT_EQ (transform.mat11, stored) << c.zoom;
        EXPECT_FLOAT_EQ (transform.mat01, 0.0f);
        EXPECT_FLOAT_EQ (transform.mat02, 0.0f);
    }
}

// A host's resizing (a drag gives many sizes) stores each zoom at once and writes the settings
// file once, after the resizing has ended.
TEST (UiEditorFrame, HostResizeStoresTheZoomAndSavesTheSettingsOnceItEnds)
{
    EditorRig rig;
    auto* model = rig.processor.getModelManager();
    model->flushSettings();
    model->getSettingsFile().deleteFile();
    const int writesBefore = model->persistedSettings.getNumWrites();

    for (int width : { 1000, 1100, 1200, 1248 })
        rig.editor->setSize (width, (int) ((float) width * 700.0f / 960.0f));

    EXPECT_FLOAT_EQ (rig.editor->getZoom(), 1.3f);
    EXPECT_FLOAT_EQ ((float) rig.settings().getValue ("interface_zoom_factor").getDoubleValue(), 1.3f);
    EXPECT_FALSE (model->getSettingsFile().exists());
    EXPECT_TRUE (model->persistedSettings.isWritePending());

    ASSERT_TRUE (
        tolvane_test::runMessageLoopUntil ([&] { return ! model->persistedSettings.isWritePending(); }, 10000));
    EXPECT_EQ (model->persistedSettings.getNumWrites(), writesBefore + 1);
    auto xml = juce::XmlDocument::parse (model->getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->toString().contains ("interface_zoom_factor"));

    // A size that gives the stored zoom again (a host settling the height) changes nothing.
    rig.editor->setSize (1248, 909);
    rig.editor->setSize (1248, 910);
    EXPECT_FALSE (model->persistedSettings.isWritePending());
}

// Opening the editor (its size from the stored zoom, every control refreshed) and loading
// presets (which push the stored bend range into its parameter) write nothing; a new bend
// range from the legato window does.
TEST (UiEditorFrame, OpeningTheEditorAndLoadingPresetsWriteNoSettings)
{
    const auto file = KST_FileManager::getInstance()->getMainFolder().getChildFile ("settings.xml");
    juce::XmlElement root ("settings");
    for (const auto& [key, value] : { std::pair<const char*, const char*> { "interface_zoom_factor", "1.3" },
                                      { "helptooltip_enabled", "1" },
                                      { "pitch_bend_range", "0.3" },
                                      // As the rig sets it, so that the rig changes nothing.
                                      { KST_SettingsKey::openGlDisabled, "1" } })
    {
        auto* v = root.createNewChildElement ("VALUE");
        v->setAttribute ("name", key);
        v->setAttribute ("val", value);
    }
    ASSERT_TRUE (root.writeTo (file));

    EditorRig rig ("1.3");
    auto& store = rig.processor.getModelManager()->persistedSettings;
    EXPECT_EQ (rig.editor->getWidth(), 1248);
    // The legato window holds the bend range's readout, which keeps the setting.
    KST_LegatoWindow legato (rig.editor.get());
    auto& presets = *rig.processor.getPresetManager();
    presets.loadDefaultPreset();
    tolvane_test::runMessageLoopFor (50); // the load's posted updates
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! store.isWritePending(); }));
    EXPECT_EQ (store.getValue ("pitch_bend_range"), "0.3");

    auto* bend = rig.processor.getParameterManager()->getParameterByName (KST_ParameterIdentifier::keyboardFollow1Bend);
    ASSERT_NE (bend, nullptr);
    bend->setValueNotifyingHostAndListeners (0.5f);
    EXPECT_DOUBLE_EQ (store.getDoubleValue ("pitch_bend_range"), 0.5);
    EXPECT_TRUE (store.isWritePending());
}

TEST (UiEditorFrame, ResizeLimitsAndAspectRatio)
{
    EditorRig rig;
    auto* limits = rig.editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 480);
    EXPECT_EQ (limits->getMinimumHeight(), 350);
    EXPECT_EQ (limits->getMaximumWidth(), 1920);
    EXPECT_EQ (limits->getMaximumHeight(), 1920);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 960.0 / 700.0, 0.001);
    ASSERT_NE (rig.editor->resizableCorner, nullptr);
    EXPECT_FLOAT_EQ (rig.editor->resizableCorner->getAlpha(), 0.8f);
}

namespace
{
    // A VST3 host's size check as the plug-in side answers it: with a fixed aspect ratio (in
    // single precision) the side that is too long for the ratio is recomputed from the other
    // and rounded up to whole pixels.
    juce::Point<int> hostSizeCheck (int width, int height, double fixedRatio)
    {
        const float ratio = (float) fixedRatio;
        float w = (float) width, h = (float) height;
        if (w / h > ratio)
            w = h * ratio;
        else
            h = w / ratio;
        return { (int) std::ceil (w), (int) std::ceil (h) };
    }
}

TEST (UiEditorFrame, EveryZoomOfTheSettingsMenuSurvivesAHostSizeCheck)
{
    EditorRig rig;
    const double ratio = rig.editor->getConstrainer()->getFixedAspectRatio();

    // 960 / 700 itself turns 130 % into 1247 x 909.
    EXPECT_EQ (hostSizeCheck (1248, 909, 960.0 / 700.0), juce::Point<int> (1247, 909));

    for (int item = MRTopBar::firstZoom; item <= MRTopBar::lastZoom; ++item)
    {
        const float zoom = MRTopBar::zoomOfItem (item);
        rig.editor->setZoom (zoom);
        const auto checked = hostSizeCheck (rig.editor->getWidth(), rig.editor->getHeight(), ratio);
        EXPECT_EQ (checked, juce::Point<int> (rig.editor->getWidth(), rig.editor->getHeight())) << zoom;

        // What the host then applies leaves the zoom as the menu set it.
        rig.editor->setSize (checked.x, checked.y);
        EXPECT_EQ (rig.editor->getZoom(), zoom) << zoom;
    }
}

TEST (UiEditorFrame, OneSharedLookAndFeelIsCountedAcrossEditorsAndGoesWithTheLast)
{
    MirelAudioProcessor first, second;
    auto editorA = std::make_unique<MirelAudioProcessorEditor> (first);
    auto* shared = dynamic_cast<LookAndFeel_KST*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (&editorA->getLookAndFeel(), shared);

    auto editorB = std::make_unique<MirelAudioProcessorEditor> (second);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared);
    EXPECT_EQ (&editorB->getLookAndFeel(), shared);

    // A probe joins the count without holding on to the object: a weak reference would (and a
    // look and feel deleted while one is held is a fault the framework asserts on).
    auto holders = []
    {
        const juce::SharedResourcePointer<LookAndFeel_KST> probe;
        return std::make_pair (&probe.getObject(), probe.getReferenceCount() - 1);
    };
    EXPECT_EQ (holders(), std::make_pair (shared, 2));
    editorA.reset();
    EXPECT_EQ (holders(), std::make_pair (shared, 1)) << "the second editor still holds it";
    EXPECT_EQ (&editorB->getLookAndFeel(), shared);

    editorB.reset();
    EXPECT_EQ (holders().second, 0) << "released with the last editor: the probe had to make its own";
    EXPECT_EQ (dynamic_cast<LookAndFeel_KST*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (UiEditorFrame, EveryLookOfTwoOpenEditorsDrawsWithTheSameTwoTypefaces)
{
    MirelAudioProcessor first, second;
    auto editorA = std::make_unique<MirelAudioProcessorEditor> (first);
    auto editorB = std::make_unique<MirelAudioProcessorEditor> (second);

    // The shared look and every derived one installed on a widget (combo boxes of both
    // editors): each answers with the process's pair.
    std::set<LookAndFeel_KST*> looks;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& component)
    {
        if (auto* look = dynamic_cast<LookAndFeel_KST*> (&component.getLookAndFeel()))
            looks.insert (look);
        for (auto* child : component.getChildren())
            collect (*child);
    };
    collect (*editorA);
    collect (*editorB);
    ASSERT_GE (looks.size(), 5u) << "the shared look and the derived looks of both editors";

    const juce::Font circular (LookAndFeel_KST::circularName, 14.0f, juce::Font::plain);
    const juce::Font bebas (LookAndFeel_KST::bebasName, 20.0f, juce::Font::plain);
    for (auto* look : looks)
    {
        EXPECT_EQ (look->getTypefaceForFont (circular).get(), KST_SharedTypefaces::circular().get());
        EXPECT_EQ (look->getTypefaceForFont (bebas).get(), KST_SharedTypefaces::bebas().get());
    }
}

TEST (UiEditorFrame, OpeningRefreshesEveryParameterOnceWithFlagFalse)
{
    MirelAudioProcessor processor;

    struct Recorder final : KST_ParameterListener
    {
        std::map<int, int> refreshes;
        int changedCalls = 0;
        std::map<int, float> values;
        void parameterValueChanged (float value, float, int index, bool changed) override
        {
            if (changed)
            {
                ++changedCalls;
                return;
            }
            ++refreshes[index];
            values[index] = value;
        }
    } recorder;

    const auto parameters = processor.getParameterList();
    ASSERT_EQ (parameters.size(), KST_NumParameters);
    for (auto* p : parameters)
        static_cast<KST_Parameter*> (p)->addListener (&recorder);

    {
        MirelAudioProcessorEditor editor (processor);
        EXPECT_EQ (recorder.changedCalls, 0);
        ASSERT_EQ ((int) recorder.refreshes.size(), KST_NumParameters);
        for (auto* p : parameters)
        {
            const int index = static_cast<KST_Parameter*> (p)->getDefinition().index;
            EXPECT_EQ (recorder.refreshes[index], 1) << index;
            EXPECT_FLOAT_EQ (recorder.values[index], p->getValue()) << index;
        }
    }

    for (auto* p : parameters)
        static_cast<KST_Parameter*> (p)->removeListener (&recorder);
}

TEST (UiEditorFrame, OpenGLIsAttachedByTheOneShotTimerUnlessDisabled)
{
    struct Case
    {
        const char* setting;
        bool attached;
    };
    const Case cases[] = { { "0", true }, { "", true }, { "1", false }, { "2", false } };

    for (const auto& c : cases)
    {
        EditorRig rig;
        EXPECT_TRUE (rig.editor->isTimerRunning());
        EXPECT_EQ (rig.editor->getTimerInterval(), 1800);
        EXPECT_FALSE (rig.editor->isOpenGLAttached());

        rig.settings().setValue ("opengl_disabled", c.setting);
        rig.editor->timerCallback();
        EXPECT_FALSE (rig.editor->isTimerRunning()) << c.setting;
        EXPECT_EQ (rig.editor->isOpenGLAttached(), c.attached) << c.setting;
    }
}

// Clear of the numbers that xvfb-run (99 on), the project's host (91 on) and the end-to-end
// checks' servers (400 on) take first.
static constexpr int ownXServersFrom = 600;

// The editor on the screen of its DISPLAY, with OpenGL drawing on as the musician set it, when its
// one-shot timer's time comes. Exit codes: 0 OpenGL attached, 1 drawn in software, 30 the editor
// not on the screen, 31 the setting changed.
TOLVANE_CHILD_STEP (editorWithOpenGLDrawingOn)
{
    EditorRig rig;
    rig.settings().setValue (KST_SettingsKey::openGlDisabled, "0");
    rig.showOnDesktop();
    int outcome = rig.editor->isShowing() ? 0 : 30;
    rig.editor->timerCallback();
    if (outcome == 0 && juce::OpenGLContext::getContextAttachedTo (*rig.editor) == nullptr)
        outcome = 1;
    if (rig.settings().getValue (KST_SettingsKey::openGlDisabled) != "0")
        outcome = 31;
    rig.editor->removeFromDesktop();
    return outcome;
}

// Where OpenGL cannot draw, the editor draws in software, whatever the setting says, and leaves
// the setting as it is: on a server without GLX (a remote or minimal one), the framework's OpenGL
// context took the missing configuration for one and its render thread crashed the host; where
// the server refuses the context (the OpenGL library told to ask for indirect ones, which X
// servers refuse by default), the editor showed no frame again; where it allows one that is not
// direct (as over a remote display), the editor was drawn offset and half black, or blank. With
// GLX and a direct context, OpenGL draws.
TEST (UiEditorFrame, OpenGLIsAttachedOnlyWhereTheDisplayCanDrawWithIt)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> serverOptions;
        std::map<std::string, std::string> variables;
        int outcome;
    };
    const Case cases[] = {
        { "a server without GLX", { "-extension", "GLX" }, {}, 1 },
        { "a server that refuses the context", {}, { { "LIBGL_ALWAYS_INDIRECT", "1" } }, 1 },
        { "a server that allows a context that is not direct", { "+iglx" }, { { "LIBGL_ALWAYS_INDIRECT", "1" } }, 1 },
        { "a server with GLX", {}, {}, 0 },
    };

    content_test::ScopedMainFolder main;
    for (const auto& c : cases)
    {
        // The test chooses what the server offers.
        tolvane_host::XvfbServer server;
        ASSERT_TRUE (server.start (ownXServersFrom, c.serverOptions, "1280x1024x24", tolvane_test::scaledWait (10000)))
            << c.what << ": Xvfb did not start";
        auto variables = c.variables;
        variables["DISPLAY"] = server.display();
#if TOLVANE_FRAME_TEST_LEAK_CHECK
        if (c.outcome == 0)
        {
            const char* options = std::getenv ("ASAN_OPTIONS");
            variables["ASAN_OPTIONS"] = std::string (options != nullptr ? options : "") + ":detect_leaks=0";
        }
#endif
        EXPECT_EQ (tolvane_test::runChildStep ("editorWithOpenGLDrawingOn", variables), c.outcome) << c.what;
    }
}

TEST (UiEditorFrame, PaintsTheBackgroundAndSnapshotsAreClippedToTheEditor)
{
    EditorRig rig;
    const auto snapshot = rig.editor->createSnapshot (900, 600, 200, 200);
    EXPECT_EQ (snapshot.getWidth(), 60);
    EXPECT_EQ (snapshot.getHeight(), 100);

    // The top-left corner lies under the top bar, which paints the same colour.
    const auto corner = rig.editor->createSnapshot (0, 0, 4, 4);
    EXPECT_EQ (corner.getPixelAt (1, 1).getARGB(), 0xff202123u);
}

TEST (UiEditorFrame, AnimatedComponentsArePausedAndResumedInRegistrationOrderTwiceWhenAddedTwice)
{
    EditorRig rig;
    editor_test::CountingAnimation once, twice;
    rig.editor->addAnimatedComponent (&twice);
    rig.editor->addAnimatedComponent (&once);
    rig.editor->addAnimatedComponent (&twice);

    rig.editor->pauseAnimatedComponents();
    EXPECT_EQ (twice.stops, 2);
    EXPECT_EQ (once.stops, 1);
    EXPECT_EQ (twice.starts + once.starts, 0);

    rig.editor->resumeAnimatedComponents();
    EXPECT_EQ (twice.starts, 2);
    EXPECT_EQ (once.starts, 1);
}

TEST (UiEditorFrame, AnimatedComponentsLeaveThePauseListWhicheverSideGoesFirst)
{
    editor_test::CountingAnimation outlivesTheEditor;
    {
        EditorRig rig;
        auto destroyedFirst = std::make_unique<editor_test::CountingAnimation>();
        editor_test::CountingAnimation stays;
        rig.editor->addAnimatedComponent (destroyedFirst.get());
        rig.editor->addAnimatedComponent (&stays);
        rig.editor->addAnimatedComponent (&outlivesTheEditor);

        // A display deleted while the editor is open is not called again.
        destroyedFirst.reset();
        rig.editor->pauseAnimatedComponents();
        rig.editor->resumeAnimatedComponents();
        for (const auto* display : { &stays, &outlivesTheEditor })
        {
            EXPECT_EQ (display->stops, 1);
            EXPECT_EQ (display->starts, 1);
        }
    }
    // The editor has gone first: the display's own destruction must not reach back into it.
    EXPECT_EQ (outlivesTheEditor.stops, 1);
}

TEST (UiEditorFrame, AnAnimatedComponentIsOnOnePauseListAtATime)
{
    KST_AnimationRegistry first, second;
    editor_test::CountingAnimation display;
    first.add (display);
    second.add (display);
    first.stopAll();
    second.stopAll();
    EXPECT_EQ (display.stops, 1);

    second.remove (display);
    second.startAll();
    EXPECT_EQ (display.starts, 0);
}

#undef TOLVANE_FRAME_TEST_LEAK_CHECK
