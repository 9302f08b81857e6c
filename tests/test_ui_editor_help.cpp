/*
 * Checks the editor's help texts and help tip from outside. A test builds an EditorRig, which
 * stores the zoom and help-tip settings before the editor exists, or a standalone popup item or
 * look and feel, and reads the results back. Help ids map to texts through getHelpTooltipText;
 * showHelpTip and hideHelpTip drive the main window's help label; handleHelpMenuResult flips and
 * saves the help-tip setting. The remaining tests pin the fixed bounds, colours and painting of
 * the window's children and of the help menu's rows.
 */
#include "test_ui_editor_fixture.h"

#include "ui/controls/KST_CustomPopItem.h"
#include "ui/editor/KST_HelpPopUpItemLnf.h"
#include "ui/editor/KST_HelpTexts.h"

#include <gtest/gtest.h>

using editor_test::EditorRig;

// Texts are compared exactly, as stored. An id with no text, a negative id or one far out of range
// gives a single space.
TEST (UiEditorHelp, TextsOfHelpIds)
{
    struct Case
    {
        int id;
        const char* text;
    };
    const Case cases[] = {
        { 0, "Controls how much level reduction is applied once the signal passes over the threshold" },
        { 5,
          "Sidechains the sampler to the synth engine - set the oscillator mix level to 100% and sampler mix level to 0%" },
        { 21, "Tolvane has detected that this is the note of the imported sample" },
        { 57,
          "The loop start marker - for a clean loop without clicks, try matching a \"+\" start marker to a \"+\" end marker or vice-versa" },
        { 68, "Glide settings for slide notes, mod wheel etc" },
        { 69, "Delays the sample start. Use this for \"Delayed 808\" technique" },
        { 74, "Record a sample of the note you play, which you can drag out of Tolvane." },
        { 79, "Ajust the global tuning in semitones" },
        // Ids without a text give one blank.
        { 23, " " },
        { 24, " " },
        { 80, " " },
        { -1, " " },
        { -5, " " },
        { 1000000, " " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getHelpTooltipText (c.id), juce::String (c.text)) << c.id;

    // Every id from 0 to 79 except 23 and 24 must have a text of at least ten characters, so a
    // hole in the table fails here; 80 is the first id past the end.
    for (int id = 0; id < 80; ++id)
        EXPECT_TRUE (id == 23 || id == 24 || getHelpTooltipText (id).length() >= 10) << id;
}

TEST (UiEditorHelp, HelpTipShowsTheTextOfItsIdAndHides)
{
    EditorRig rig;
    auto& label = rig.window().getHelpLabel();

    struct Case
    {
        int id;
        bool fadeIn;
    };
    // Id 80 has no text, so the label shows a single space; only id 63 fades in.
    const Case cases[] = { { 13, false }, { 63, true }, { 80, false } };
    for (const auto& c : cases)
    {
        rig.editor->showHelpTip (c.id, c.fadeIn);
        EXPECT_EQ (label.getText(), getHelpTooltipText (c.id)) << c.id;
        EXPECT_TRUE (label.isVisible()) << c.id;
        if (c.fadeIn)
        {
            auto& animator = juce::Desktop::getInstance().getAnimator();
            // With a fade the alpha starts at 0 and the desktop animator raises it to 1; without
            // one the alpha is already 1 when showHelpTip returns.
            EXPECT_FLOAT_EQ (label.getAlpha(), 0.0f) << "fades in from nothing";
            EXPECT_TRUE (animator.isAnimating (&label)) << c.id;
            // Waited for to its end, which a loaded machine may hold up past its length.
            EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return ! animator.isAnimating (&label); })) << c.id;
        }
        EXPECT_FLOAT_EQ (label.getAlpha(), 1.0f) << c.id;

        rig.editor->hideHelpTip();
        EXPECT_FALSE (label.isVisible()) << c.id;
    }
}

TEST (UiEditorHelp, SwitchedOffHelpTipsOnlyHideTheLabel)
{
    // An empty value for the help-tip setting switches tips off: showHelpTip then neither shows
    // the label nor sets its text.
    EditorRig rig ("1.0", "");
    auto& label = rig.window().getHelpLabel();

    rig.editor->showHelpTip (13, false);
    EXPECT_FALSE (label.isVisible());
    EXPECT_EQ (label.getText(), juce::String());
}

TEST (UiEditorHelp, TheMenusSwitchTogglesHelpTipsAndSavesAtOnce)
{
    EditorRig rig;
    auto& window = rig.window();
    auto* model = rig.processor.getModelManager();
    auto& label = window.getHelpLabel();

    struct Step
    {
        int enabledAfter;
        bool labelShows;
    };
    // Each choice of item 5 flips the setting, so from the rig's 1 the steps give 0, 1, 0.
    const Step steps[] = { { 0, false }, { 1, true }, { 0, false } };
    for (const auto& step : steps)
    {
        // The file is deleted first, so that finding it after flushSettings proves this step wrote
        // it.
        model->getSettingsFile().deleteFile();
        // Clicks on the button are switched off, as they are while the menu is open; handling the
        // result must switch them back on for the button and its children.
        window.getHelpButton()->setInterceptsMouseClicks (false, false);

        window.handleHelpMenuResult (5);

        EXPECT_EQ (model->getPersistedInt ("helptooltip_enabled"), step.enabledAfter);
        // Saved once the settings are quiet.
        EXPECT_TRUE (model->persistedSettings.isWritePending());
        EXPECT_TRUE (model->flushSettings());
        EXPECT_TRUE (model->getSettingsFile().existsAsFile());
        bool clicks = false, childClicks = false;
        window.getHelpButton()->getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_TRUE (clicks && childClicks);

        // The next hover reads the new value.
        rig.editor->showHelpTip (2, false);
        EXPECT_EQ (label.isVisible(), step.labelShows);
    }
}

TEST (UiEditorHelp, DismissingTheMenuChangesNothingButMakesTheButtonClickableAgain)
{
    EditorRig rig;
    auto& window = rig.window();
    window.getHelpButton()->setInterceptsMouseClicks (false, false);

    // 0 is the result of a dismissed menu; the setting stays at the 1 the rig stored.
    window.handleHelpMenuResult (0);

    EXPECT_EQ (rig.processor.getModelManager()->getPersistedInt ("helptooltip_enabled"), 1);
    bool clicks = false, childClicks = false;
    window.getHelpButton()->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks && childClicks);
}

TEST (UiEditorHelp, LinkItemsCarryTheirIdTextAndArrow)
{
    KST_TextWithLinkPopItem item (6, "See Tolvane quick tips on Instagram");
    EXPECT_EQ (item.itemID, 6);
    EXPECT_EQ (item.text, "See Tolvane quick tips on Instagram");
    EXPECT_TRUE (item.isEnabled);
    EXPECT_FALSE (item.isTicked);
    ASSERT_NE (item.image, nullptr);
    const auto bounds = item.image->getDrawableBounds();
    // The arrow drawable lies within 8 by 8 units; a new item carries an empty link.
    EXPECT_LE (bounds.getRight(), 8.0f);
    EXPECT_LE (bounds.getBottom(), 8.0f);
    EXPECT_EQ (item.getLink(), juce::String());
}

TEST (UiEditorHelp, FixedChildrenOfTheMainWindow)
{
    EditorRig rig;
    auto& window = rig.window();
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 961, 701));

    struct Case
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    };
    // Bounds are in the window's unscaled 961 x 701 space; the top bar is 1000 wide and reaches
    // past the window's right edge.
    const Case cases[] = {
        { window.getTopBar(), { 0, 0, 1000, 70 } },
        { window.getMeteringPanel(), { 500, 70, 420, 270 } },
        { window.getCompressorPanel(), { 730, 370, 190, 290 } },
        { window.getSoundPanel(), { 40, 70, 420, 590 } },
        { window.getDistortionPanel(), { 500, 370, 190, 290 } },
        { window.getHelpButton(), { 901, 671, 20, 20 } },
        { &window.getHelpLabel(), { 61, 671, 840, 20 } },
        { window.getGlideButton(), { 36, 671, 60, 20 } },
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.child, nullptr);
        EXPECT_EQ (c.child->getBounds(), c.bounds) << c.child->getName();
        EXPECT_TRUE (c.child->isVisible());
        EXPECT_EQ (c.child->getParentComponent(), &window);
    }

    auto& label = window.getHelpLabel();
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_FALSE (label.isEditable());
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), 0xff838383u);
    EXPECT_EQ (window.getHelpButton()->findColour (juce::TextButton::buttonColourId).getARGB(), 0xff3a3a3au);
    EXPECT_TRUE (window.getHelpButton()->getClickingTogglesState());
    EXPECT_FALSE (window.getGlideButton()->getClickingTogglesState());

    // The window's own background around its children.
    juce::Image image (juce::Image::ARGB, 961, 701, true);
    juce::Graphics g (image);
    // The point (480, 690) lies inside the help label's bounds, but paint draws only the window's
    // own background, not its children.
    window.paint (g);
    EXPECT_EQ (image.getPixelAt (480, 690).getARGB(), 0xff202123u);
}

TEST (UiEditorHelp, HelpMenuRowsAndSeparator)
{
    KST_HelpPopUpItemLnf lnf;
    const auto draw = [&lnf] (juce::Rectangle<int> area, bool separator, bool active, bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        lnf.drawPopupMenuItem (g, area, separator, active, highlighted, false, false, "x", {}, nullptr, nullptr);
        return image;
    };

    // A highlighted, active row fills its area less one pixel with the accent.
    const auto highlighted = draw ({ 0, 0, 200, 24 }, false, true, true);
    EXPECT_EQ (highlighted.getPixelAt (197, 2).getARGB(), 0xfffcc400u);
    EXPECT_EQ (highlighted.getPixelAt (199, 2).getAlpha(), 0);
    EXPECT_EQ (draw ({ 0, 0, 200, 24 }, false, false, true).getPixelAt (197, 2).getAlpha(), 0) << "inactive";
    EXPECT_EQ (draw ({ 0, 0, 200, 24 }, false, true, false).getPixelAt (197, 2).getAlpha(), 0) << "not highlighted";

    // The separator: one row at mid height, 5 pixels in from each side, the menu text at 30 %.
    const auto separator = draw ({ 0, 0, 200, 11 }, true, false, false);
    // 30 % of 255 is 76.5, hence 76 within one. The rows just above and below stay clear, and so
    // do columns 4 and 195, just outside the 5-pixel insets.
    EXPECT_NEAR (separator.getPixelAt (100, 5).getAlpha(), 76, 1);
    EXPECT_EQ (separator.getPixelAt (100, 4).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (100, 6).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (4, 5).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (195, 5).getAlpha(), 0);
}
