/*
 * Checks that the editor keeps its zoom setting between 0.5 and 2 and falls back to 1 for empty,
 * unreadable or non-positive text. Also checks that a new editor is 960 × 700 scaled by that zoom.
 */
#include "content/KST_ModelManager.h"
#include "core/engine/MirelAudioProcessor.h"
#include "plugin/KST_PluginEntry.h"
#include "ui/editor/MirelAudioProcessorEditor.h"

#include <gtest/gtest.h>

TEST (EditorShell, ZoomSettingIsKeptWithinTheEditorsRange)
{
    struct Case
    {
        const char* text;
        float zoom;
    };
    const Case cases[] = {
        { "1.0", 1.0f }, { "0.7", 0.7f }, { "2.0", 2.0f }, { "1.5", 1.5f }, { "0.3", 0.5f },
        { "9", 2.0f },   { "", 1.0f },    { "abc", 1.0f }, { "-1", 1.0f },  { "0", 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (MirelAudioProcessorEditor::zoomFromSetting (c.text), c.zoom) << c.text;
}

TEST (EditorShell, SizesItselfFromTheZoomSetting)
{
    MirelAudioProcessor processor;
    attachTolvaneEditor (processor);
    struct Case
    {
        const char* zoom;
        int width, height;
    };
    // At zoom 0.7: 0.7 × 960 = 672 and 0.7 × 700 = 490.
    const Case cases[] = { { "1.0", 960, 700 }, { "0.7", 672, 490 }, { "2.0", 1920, 1400 } };
    for (const auto& c : cases)
    {
        // The setting is stored before each createEditor call, which reads it when the editor is
        // built.
        processor.getModelManager()->persistedSettings.setValue ("interface_zoom_factor", c.zoom);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width) << c.zoom;
        EXPECT_EQ (editor->getHeight(), c.height) << c.zoom;
    }
}
