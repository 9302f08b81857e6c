#include "test_ui_controls_fixture.h"

#include "core/KST_ProcessorInterface.h"
#include "ui/controls/KST_AudioScope.h"
#include "ui/controls/TriggeredScope.h"

using namespace ui_controls_test;

namespace
{
class AudioScopeTest : public ControlsTest
{
protected:
    drow::TriggeredScope* scope() { return processor.getScope(); }
};
}

TEST_F (AudioScopeTest, AdoptsAndConfiguresTheProcessorsScope)
{
    scope()->setVerticalZoomFactor (1.0f);
    scope()->stopTimer();
    KST_AudioScope frame (editor);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 290, 110));
    ASSERT_EQ (scope()->getParentComponent(), &frame);
    EXPECT_EQ (scope()->getBounds(), juce::Rectangle<int> (1, 0, 288, 110));
    EXPECT_TRUE (scope()->isVisible());
    EXPECT_FLOAT_EQ (scope()->getVerticalZoomFactor(), 0.35f);
    EXPECT_TRUE (scope()->isTimerRunning());
}

TEST_F (AudioScopeTest, OverlaysFreezeAndResumeTheTrace)
{
    KST_AudioScope frame (editor);
    frame.stopAnimation();
    EXPECT_FALSE (scope()->isTimerRunning());
    frame.startAnimation();
    EXPECT_TRUE (scope()->isTimerRunning());
}

TEST_F (AudioScopeTest, ScopeOutlivesTheFrameAndMovesToTheNextOne)
{
    auto first = std::make_unique<KST_AudioScope> (editor);
    first.reset();
    ASSERT_NE (scope(), nullptr);
    EXPECT_EQ (scope()->getParentComponent(), nullptr);
    EXPECT_TRUE (scope()->isTimerRunning());

    scope()->setVerticalZoomFactor (2.0f);
    KST_AudioScope older (editor);
    KST_AudioScope newer (editor);
    EXPECT_EQ (scope()->getParentComponent(), &newer);
    EXPECT_EQ (older.getNumChildComponents(), 0);
    EXPECT_FLOAT_EQ (scope()->getVerticalZoomFactor(), 0.35f);
}

TEST_F (AudioScopeTest, FrameItselfPaintsNothing)
{
    KST_AudioScope frame (editor);
    scope()->setVisible (false);
    juce::Image image (juce::Image::ARGB, 290, 110, true);
    juce::Graphics g (image);
    frame.paintEntireComponent (g, false);
    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (145, 55), juce::Point<int> (289, 109) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0);
}
