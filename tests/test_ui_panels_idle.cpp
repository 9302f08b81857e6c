// What the open editor draws when nothing moves, and what it draws for a held note.
#include "test_ui_panels_fixture.h"

#include "content/KST_SettingsKeys.h"

#include "ui/controls/KST_CompressorVisualizer.h"
#include "ui/controls/KST_DistortVisual.h"
#include "ui/controls/KST_LegatoCurve.h"
#include "ui/controls/KST_MeterValueDisplay.h"
#include "ui/controls/KST_ParameterADSR.h"
#include "ui/controls/KST_ParameterLimiterSlider.h"
#include "ui/controls/KST_ParameterMeterSlider.h"
#include "ui/controls/KST_SpectrumComponent.h"
#include "ui/controls/KST_UmbraXDisplay.h"
#include "ui/controls/KST_UmbraXKeyboard.h"
#include "ui/controls/TriggeredScope.h"
#include "ui/editor/KST_SoundLowerPanel.h"
#include "ui/editor/KST_SoundPanel.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <thread>

#include <map>

using panels_test::PlayingEditor;

// The leak check of the AddressSanitizer tree: an OpenGL context on screen makes the framework
// keep an X visual that it never frees.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_IDLE_TEST_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_IDLE_TEST_LEAK_CHECK 1
#endif

namespace
{
    // Stands in for a component's own drawing and counts what goes through it: the repaints
    // that the component or anything inside it asks for, and the times it is painted. It paints
    // the component just as the component paints itself.
    struct IdleRepaintCounter final : juce::CachedComponentImage
    {
        explicit IdleRepaintCounter (juce::Component& c) : component (c) {}

        void paint (juce::Graphics& g) override
        {
            ++paints;
            component.paintEntireComponent (g, false);
        }
        bool invalidateAll() override
        {
            ++requests;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>&) override
        {
            ++requests;
            return true;
        }
        void releaseResources() override {}

        juce::Component& component;
        int requests = 0, paints = 0;
    };

    // A counter on every component of the editor's main window that draws by itself.
    struct IdleRepaintCounters
    {
        explicit IdleRepaintCounters (juce::Component& root) { install (root); }

        void install (juce::Component& c)
        {
            if (c.getCachedComponentImage() == nullptr)
            {
                auto* counter = new IdleRepaintCounter (c);
                c.setCachedComponentImage (counter); // the component owns it
                counters[&c] = counter;
            }
            for (auto* child : c.getChildren())
                install (*child);
        }

        void reset()
        {
            for (auto& [component, counter] : counters)
                counter->requests = counter->paints = 0;
        }

        int requestsOf (juce::Component& c) const
        {
            const auto found = counters.find (&c);
            return found != counters.end() ? found->second->requests : 0;
        }

        int paintsOf (juce::Component& c) const
        {
            const auto found = counters.find (&c);
            return found != counters.end() ? found->second->paints : 0;
        }

        // The components that asked for repaints themselves (more than their children did).
        std::vector<juce::Component*> sources() const
        {
            std::vector<juce::Component*> result;
            for (auto& [component, counter] : counters)
            {
                int fromChildren = 0;
                for (auto* child : component->getChildren())
                    fromChildren += requestsOf (*child);
                if (counter->requests > fromChildren)
                    result.push_back (component);
            }
            return result;
        }

        static juce::String describe (const std::vector<juce::Component*>& components)
        {
            juce::StringArray names;
            for (auto* c : components)
                names.add (juce::String (typeid (*c).name()) + " '" + c->getName() + "' " + c->getBounds().toString());
            return names.joinIntoString ("; ");
        }

        std::map<juce::Component*, IdleRepaintCounter*> counters;
    };

    // The displays that show the sound or the note: the only ones a held note may redraw.
    bool showsTheNote (juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (dynamic_cast<KST_SpectrumComponent*> (c) != nullptr
                || dynamic_cast<KST_MeterValueDisplay*> (c) != nullptr
                || dynamic_cast<KST_ParameterLimiterSlider*> (c) != nullptr
                || dynamic_cast<KST_ParameterMeterSlider*> (c) != nullptr
                || dynamic_cast<KST_CompressorVisualizer*> (c) != nullptr
                || dynamic_cast<KST_DistortVisual*> (c) != nullptr || dynamic_cast<drow::TriggeredScope*> (c) != nullptr
                || dynamic_cast<KST_ParameterADSR*> (c) != nullptr || dynamic_cast<KST_UmbraXKeyboard*> (c) != nullptr
                || dynamic_cast<KST_UmbraXDisplay*> (c) != nullptr || dynamic_cast<KST_LegatoCurve*> (c) != nullptr)
                return true;
        return false;
    }

    template <typename Display>
    Display* findIdleDisplay (juce::Component& root)
    {
        if (auto* display = dynamic_cast<Display*> (&root))
            return display;
        for (auto* child : root.getChildren())
            if (auto* display = findIdleDisplay<Display> (*child))
                return display;
        return nullptr;
    }

    // Context switches of the process's threads of that name (how often they woke), from /proc.
    long idleThreadSwitches (const juce::String& name, int& threads)
    {
        long switches = 0;
        threads = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            if (task.getChildFile ("comm").loadFileAsString().trim() != name)
                continue;
            ++threads;
            juce::StringArray lines;
            lines.addLines (task.getChildFile ("status").loadFileAsString());
            for (const auto& line : lines)
                if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                    switches += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        return switches;
    }

    // The distortion and the compressor on and fully wet, so that their displays follow a note.
    const std::initializer_list<std::pair<int, float>> idleEffectsOn {
        { KST_ParameterIndex::tubeDistortion1Bypass, 1.0f },    { KST_ParameterIndex::compressor1Bypass, 1.0f },
        { KST_ParameterIndex::tubeDistortion1DrywetCh0, 1.0f }, { KST_ParameterIndex::tubeDistortion1DrywetCh1, 1.0f },
        { KST_ParameterIndex::compressor1DrywetCh0, 1.0f },     { KST_ParameterIndex::compressor1DrywetCh1, 1.0f },
    };

    struct IdleEditor : PlayingEditor
    {
        IdleEditor() : PlayingEditor ("1.0", idleEffectsOn)
        {
            // Software drawing: hardware drawing would attach itself in the middle of the test.
            dynamic_cast<MirelAudioProcessorEditor&> (*editorWindow).stopTimer();
            // On screen, as a host shows it, so that repaints are really painted.
            editorWindow->addToDesktop (0);
            editorWindow->setVisible (true);
            // The pointer away from the editor: the display server keeps it where an earlier
            // test left it, and a control under it shows its help line when the pointer rests.
            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screen.getBottomRight().toFloat()
                                                                                 - juce::Point<float> (1.0f, 1.0f));
            // The display server tells of the move later: its hover changes and help line are
            // done with before the test begins.
            juce::Desktop::getInstance().getMainMouseSource().triggerFakeMove();
            tolvane_test::runMessageLoopUntil (
                [this]
                {
                auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
                return under == nullptr || ! editorWindow->isParentOf (under);
            });
        }

        KST_SoundLowerPanel& lowerPanel()
        {
            return dynamic_cast<KST_SoundPanel&> (*window().getSoundPanel()).getLowerPanel();
        }

        // Plays until the output has been digital silence for a while (the release has ended),
        // then half a minute of blocks at once, in which the level meters fall to their floor.
        bool playUntilSilent()
        {
            for (int block = 0, silentBlocks = 0; block < 3000; ++block)
            {
                play (10);
                silentBlocks = audio.getMagnitude (0, audio.getNumSamples()) == 0.0f ? silentBlocks + 1 : 0;
                if (silentBlocks >= 20)
                {
                    for (int rest = 0; rest < 3000; ++rest)
                        processor.processBlock (audio, midi);
                    return true;
                }
            }
            return false;
        }

        // Silence until every display shows it: the chart scrolls until its whole width shows
        // silence, which its ticks bring at once here.
        void settleInSilence()
        {
            play (600);
            auto& chart = *compressor().compressorVisualizer;
            for (int tick = 0; tick < chart.getWidth() + 4; ++tick)
                chart.timerCallback();
            play (400);
        }
    };
}

TEST (UiIdleDrawing, InSilenceNothingIsRepaintedAndWithANoteOnlyTheDisplaysOfTheSound)
{
    IdleEditor rig;
    IdleRepaintCounters counters (rig.window());
    rig.settleInSilence();

    // A second and a half of blocks of silence and message-loop turns: nothing asks to be
    // drawn, and nothing is.
    counters.reset();
    rig.play (1500);
    EXPECT_EQ (counters.requestsOf (rig.window()), 0)
        << "repainted in silence: " << IdleRepaintCounters::describe (counters.sources());
    EXPECT_EQ (counters.paintsOf (rig.window()), 0);

    // A held note: what shows the sound moves, and nothing else is drawn again.
    counters.reset();
    rig.noteOn (36);
    rig.play (1000);

    auto& metering = rig.metering();
    juce::Component* const moving[] = {
        metering.spectrum.get(),
        metering.meterValueDisplay.get(),
        metering.limiterSlider.get(),
        &rig.lowerPanel().getLevelSlider (0),
        rig.compressor().compressorVisualizer.get(),
        rig.distortion().distortVisual.get(),
        findIdleDisplay<drow::TriggeredScope> (rig.window()),
        findIdleDisplay<KST_ParameterADSR> (rig.window()),
    };
    for (auto* display : moving)
        ASSERT_NE (display, nullptr);
    // The spectrum and the scope draw what their worker threads made, on their own time.
    rig.playUntil (
        [&]
        {
        return std::all_of (std::begin (moving), std::end (moving),
                            [&] (juce::Component* d) { return counters.paintsOf (*d) > 0; });
    });
    for (auto* display : moving)
    {
        EXPECT_GT (counters.requestsOf (*display), 0) << typeid (*display).name();
        EXPECT_GT (counters.paintsOf (*display), 0) << typeid (*display).name();
    }

    std::vector<juce::Component*> others;
    for (auto* source : counters.sources())
        if (! showsTheNote (source))
            others.push_back (source);
    EXPECT_TRUE (others.empty()) << "repainted for a note: " << IdleRepaintCounters::describe (others);

    // The note ends and its sound dies away: everything comes to rest again.
    rig.noteOff (36);
    ASSERT_TRUE (rig.playUntilSilent());
    rig.settleInSilence();
    counters.reset();
    rig.play (1000);
    EXPECT_EQ (counters.requestsOf (rig.window()), 0)
        << "repainted after the note: " << IdleRepaintCounters::describe (counters.sources());
}

TEST (UiIdleDrawing, InSilenceAChangeFromAnotherThreadRepaintsItsControlsAndThenAllIsStillAgain)
{
    IdleEditor rig;
    IdleRepaintCounters counters (rig.window());
    rig.settleInSilence();

    // Automation of the compressor's threshold and of its side-chain switch, set as a host's
    // audio thread sets them: the chart reads the threshold at its tick, the switch hears of its
    // value through the parameters' change clock.
    auto* threshold = rig.parameter (KST_ParameterIndex::compressor1Threshold);
    auto* sidechain = rig.parameter (KST_ParameterIndex::compressor1Sidechainon);
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (sidechain, nullptr);
    const float thresholdMoved = threshold->getValue() < 0.5f ? 0.8f : 0.2f;
    const float sidechainMoved = sidechain->getValue() < 0.5f ? 1.0f : 0.0f;
    counters.reset();
    std::thread (
        [=]
        {
        threshold->setValue (thresholdMoved);
        sidechain->setValue (sidechainMoved);
    }).join();
    rig.play (500);

    // Both are drawn again, and nothing outside the compressor is.
    for (juce::Component* control : { (juce::Component*) rig.compressor().compressorVisualizer.get(),
                                      (juce::Component*) rig.compressor().sidechainButton.get() })
    {
        EXPECT_GT (counters.requestsOf (*control), 0) << typeid (*control).name();
        EXPECT_GT (counters.paintsOf (*control), 0) << typeid (*control).name();
    }
    for (auto* source : counters.sources())
        EXPECT_TRUE (source == &rig.compressor() || rig.compressor().isParentOf (source))
            << "repainted for the compressor's automation: " << IdleRepaintCounters::describe ({ source });

    // Once the change is shown, nothing is drawn again.
    counters.reset();
    rig.play (1000);
    EXPECT_EQ (counters.requestsOf (rig.window()), 0)
        << "repainted after the change: " << IdleRepaintCounters::describe (counters.sources());
}

TEST (UiIdleDrawing, WithHardwareDrawingASilentEditorRendersNoFrame)
{
#ifdef TOLVANE_IDLE_TEST_LEAK_CHECK
    GTEST_SKIP() << "an OpenGL context on screen leaves the framework's X visual to the leak check";
#endif
    IdleEditor rig;
    rig.processor.getModelManager()->persistedSettings.setValue (KST_SettingsKey::openGlDisabled, "0");
    auto& editor = dynamic_cast<MirelAudioProcessorEditor&> (*rig.editorWindow);
    editor.timerCallback();
    ASSERT_TRUE (editor.isOpenGLAttached());

    IdleRepaintCounters counters (rig.window());
    rig.settleInSilence();
    int renderers = 0;
    const long before = idleThreadSwitches ("OpenGL Renderer", renderers);
    ASSERT_GT (renderers, 0) << "no OpenGL render thread, though OpenGL is attached";

    // The render thread sleeps until a component asks to be drawn; nothing does.
    counters.reset();
    rig.play (1500);
    EXPECT_EQ (counters.requestsOf (rig.window()), 0)
        << "repainted in silence: " << IdleRepaintCounters::describe (counters.sources());
    EXPECT_EQ (counters.paintsOf (rig.window()), 0);
    EXPECT_EQ (idleThreadSwitches ("OpenGL Renderer", renderers), before) << "frames rendered in silence";

    // A note asks for frames, and they are rendered.
    rig.noteOn (36);
    rig.play (500);
    rig.playUntil (
        [&]
        {
        return counters.paintsOf (*rig.metering().spectrum) > 0
               && idleThreadSwitches ("OpenGL Renderer", renderers) > before;
    });
    EXPECT_GT (counters.paintsOf (*rig.metering().spectrum), 0);
    EXPECT_GT (idleThreadSwitches ("OpenGL Renderer", renderers), before);
}

#undef TOLVANE_IDLE_TEST_LEAK_CHECK
