#include "TestHelpers.h"
#include "test_ui_controls_fixture.h"

#include "core/framework/KST_DisplayWorker.h"
#include "core/framework/KST_ProcessorInterface.h"
#include "core/framework/KST_ScopeFeed.h"
#include "ui/controls/KST_AudioScope.h"
#include "ui/controls/TriggeredScope.h"

#include <cmath>

using namespace ui_controls_test;

namespace
{
    drow::TriggeredScope* scopeIn (KST_AudioScope& frame)
    {
        return frame.getNumChildComponents() == 1 ? dynamic_cast<drow::TriggeredScope*> (frame.getChildComponent (0))
                                                  : nullptr;
    }

    class AudioScopeTest : public ControlsTest
    {
    };
}

TEST_F (AudioScopeTest, ShowsAConfiguredScopeOfTheProcessorsFeed)
{
    KST_AudioScope frame (editor);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 290, 110));
    auto* scope = scopeIn (frame);
    ASSERT_NE (scope, nullptr);
    EXPECT_EQ (scope->getBounds(), juce::Rectangle<int> (1, 0, 288, 110));
    EXPECT_TRUE (scope->isVisible());
    EXPECT_FLOAT_EQ (scope->getVerticalZoomFactor(), 0.35f);
    EXPECT_TRUE (scope->isTimerRunning());
}

TEST_F (AudioScopeTest, OverlaysFreezeAndResumeTheTrace)
{
    KST_AudioScope frame (editor);
    auto* scope = scopeIn (frame);
    ASSERT_NE (scope, nullptr);
    frame.stopAnimation();
    EXPECT_FALSE (scope->isTimerRunning());
    frame.startAnimation();
    EXPECT_TRUE (scope->isTimerRunning());
}

// The feed belongs to the processor and is rendered on the process's display worker while a
// frame shows it: the worker runs from the first frame to the last one's going, and the next
// frame draws what the audio thread feeds from then on.
// The fixture again, for the suite of tests that run threads.
using AudioScopeThreads = AudioScopeTest;

TEST_F (AudioScopeThreads, EachFrameReadsTheProcessorsFeedOnTheDisplayWorker)
{
    auto* feed = processor.getScope();
    ASSERT_NE (feed, nullptr);
    auto* worker = feed->getDisplayWorker();
    ASSERT_NE (worker, nullptr);
    const int clientsBefore = worker->getNumClients();

    auto first = std::make_unique<KST_AudioScope> (editor);
    EXPECT_EQ (worker->getNumClients(), clientsBefore + 1);
    EXPECT_TRUE (worker->isRunning());
    first.reset();
    EXPECT_EQ (worker->getNumClients(), clientsBefore);
    EXPECT_EQ (worker->isRunning(), clientsBefore > 0);

    KST_AudioScope next (editor);
    auto* scope = scopeIn (next);
    ASSERT_NE (scope, nullptr);
    std::vector<float> block (64);
    // The scope's render thread draws on its own time: feed it until a trace is there, up to a
    // generous limit.
    bool drawn = false;
    const auto end = tolvane_test::deadlineIn (10000);
    for (int i = 0; ! drawn && juce::Time::getMillisecondCounter() < end; ++i)
    {
        for (int s = 0; s < 64; ++s)
            block[(size_t) s] = std::sin ((float) (i * 64 + s) * 0.05f);
        feed->addSamples (block.data(), 64);
        juce::Thread::sleep (1);
        const auto image = scope->createComponentSnapshot (scope->getLocalBounds());
        for (int y = 0; y < image.getHeight() && ! drawn; ++y)
            drawn = image.getPixelAt (100, y).getAlpha() > 0;
    }
    EXPECT_TRUE (drawn);
}

TEST_F (AudioScopeTest, FrameItselfPaintsNothing)
{
    KST_AudioScope frame (editor);
    if (auto* scope = scopeIn (frame))
        scope->setVisible (false);
    juce::Image image (juce::Image::ARGB, 290, 110, true);
    juce::Graphics g (image);
    frame.paintEntireComponent (g, false);
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (145, 55), juce::Point<int> (289, 109) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0);
}
