// The distortion type: what the type box shows and what the second slider is called, per type.
#include "test_ui_panels_fixture.h"

#include "ui/controls/KST_ParameterComboBox.h"

#include <gtest/gtest.h>

#include <limits>

using panels_test::PlayingEditor;

TEST (UiPanelsDistortionType, EachTypeNamesItsItemAndTheSecondSlider)
{
    PlayingEditor rig;
    auto& panel = rig.distortion();
    auto& type = *rig.parameter (KST_DistortionPanel::typeIndex);

    struct Case
    {
        float type;
        const char* item;
        const char* caption;
    };
    const Case cases[] = {
        { 0.0f, "darkdrive", "fatness" }, { 1.0f, "overdrive", "tone" }, { 2.0f, "grunge", "fizz" },
        { 3.0f, "tube", "heat" },         { 4.0f, "", "amount" }, // a type without an item: the box shows nothing
    };
    for (const auto& c : cases)
    {
        type.setRealValue (c.type);
        EXPECT_EQ (panel.typeBox->getText(), c.item) << c.type;
        EXPECT_EQ (panel.getTypeLabel(), c.caption) << c.type;
    }

    // A pick in the box sets the type and the caption at once, with the module off as well.
    rig.parameter (KST_DistortionPanel::onOffIndex)->setValueNotifyingHostAndListeners (0.0f);
    panel.typeBox->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (type.getRealValue(), 3.0f);
    EXPECT_EQ (panel.getTypeLabel(), "heat");
    panel.typeBox->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.getTypeLabel(), "fatness");
}

TEST (UiPanelsDistortionType, AValueOutsideTheTypesLeavesTheCaptionEmpty)
{
    struct Case
    {
        float type;
        const char* caption;
    };
    const Case cases[] = {
        { -0.5f, "fatness" }, // truncated towards zero
        { 4.9f, "amount" },
        { -1.0f, "" },
        { 5.0f, "" },
        { 1.0e9f, "" },
        { std::numeric_limits<float>::quiet_NaN(), "" },
        { -std::numeric_limits<float>::infinity(), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KST_DistortionPanel::captionForType (c.type), c.caption) << c.type;

    // As the panel hears it from its type parameter (a damaged preset's value, unclamped).
    PlayingEditor rig;
    auto& panel = rig.distortion();
    panel.parameterValueChanged (1.0f, 7.0f, KST_DistortionPanel::typeIndex, true);
    EXPECT_EQ (panel.getTypeLabel(), "");
    EXPECT_FALSE (panel.isTimerRunning()) << "the type never starts a fade";
}
