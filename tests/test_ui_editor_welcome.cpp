/*
 * Tests the welcome panel. They check which mouse-down positions make it send its hide message,
 * and that the editor window drops the overlay after such a click. They also check each link
 * button's name, position and opened address against a table, along with the static version line
 * and the shared header picture. Each test builds its own TopBarRig, so opened addresses are
 * captured by the recording platform.
 */
#include "test_ui_editor_topbar_fixture.h"

#include "test_ui_buttons_fixture.h"

#include "ui/editor/KST_WebLinks.h"
#include "ui/editor/MRWelcomePanel.h"

#include <gtest/gtest.h>

using topbar_test::MessageLog;
using topbar_test::TopBarRig;

TEST (UiEditorWelcome, AClickOutsideTheBoxClosesThePanel)
{
    TopBarRig rig;
    MRWelcomePanel panel (rig.rig.editor.get());
    panel.setVisible (true);
    MessageLog log;
    panel.addActionListener (&log);

    struct Case
    {
        float x, y;
        bool closes;
    };
    // The box spans x 243 to 717 and y 35 to 665 inclusive: one unit outside an edge closes the
    // panel, and a click on the edge does not. For example, 242.6 rounds to 243, which is inside,
    // so no message is sent.
    const Case cases[] = {
        { 242.0f, 300.0f, true },
        { 243.0f, 300.0f, false },
        { 717.0f, 665.0f, false },
        { 718.0f, 300.0f, true },
        { 480.0f, 34.0f, true },
        { 480.0f, 35.0f, false },
        { 480.0f, 666.0f, true },
        // Positions round to the nearest unit.
        { 242.4f, 300.0f, true },
        { 242.6f, 300.0f, false },
        { 717.4f, 665.4f, false },
        // Over either logo: they let the click through, and they lie outside the box.
        { 60.0f, 30.0f, true },
        { 880.0f, 30.0f, true },
    };
    for (const auto& c : cases)
    {
        // Cleared each round, so every case checks only the messages its own click caused.
        log.messages.clear();
        panel.mouseDown (ui_buttons_test::mouseEventAt (panel, { c.x, c.y }));
        // An action broadcaster delivers its messages asynchronously, so the loop must run before
        // the log is read.
        editor_test::runMessageLoop (10);
        EXPECT_EQ (log.messages, c.closes ? juce::StringArray ("hide panel") : juce::StringArray())
            << c.x << ", " << c.y;
    }

    // The logos take no clicks, so those clicks reach the panel.
    EXPECT_EQ (panel.getComponentAt (60, 30), &panel);
    EXPECT_EQ (panel.getComponentAt (880, 30), &panel);
    panel.removeActionListener (&log);
}

TEST (UiEditorWelcome, ClosingFromTheEditorPopsThePanel)
{
    TopBarRig rig;
    // Calls the window's listener directly with the show message, bypassing any broadcaster.
    rig.rig.window().actionListenerCallback ("show welcome panel");
    ASSERT_EQ (rig.rig.window().getNumOverlays(), 1);
    auto* panel = rig.rig.window().getOverlay (0);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 960, 700));

    // The point (100, 100) lies left of and above the box, so this click closes the panel; the
    // overlay count drops only after the loop has delivered the message.
    panel->mouseDown (ui_buttons_test::mouseEventAt (*panel, { 100.0f, 100.0f }));
    editor_test::runMessageLoop (50);
    EXPECT_EQ (rig.rig.window().getNumOverlays(), 0);
}

TEST (UiEditorWelcome, LinkButtonsOpenTheirPagesFromTheTable)
{
    TopBarRig rig;
    MRWelcomePanel panel (rig.rig.editor.get());

    struct Case
    {
        juce::Button* button;
        const char* text;
        juce::Point<int> position;
        const char* url;
    };
    const Case cases[] = {
        { &panel.getLinkButton (0), "youtube tutorials", { 276, 352 }, KST_WebLinks::walkThroughVideos },
        { &panel.getLinkButton (1), "blog", { 276, 383 }, KST_WebLinks::blog },
        { &panel.getLinkButton (2), "community", { 276, 414 }, KST_WebLinks::community },
        { &panel.getLinkButton (3), "support", { 276, 445 }, KST_WebLinks::support },
        { &panel.getPacksButton(), "tolvane packs", { 542, 357 }, KST_WebLinks::packs },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button->getName(), juce::String (c.text));
        EXPECT_EQ (c.button->getPosition(), c.position) << c.text;
        // Cleared per case, so exactly one opened address is attributed to each click.
        rig.platform->openedUrls.clear();
        panel.buttonClicked (c.button);
        ASSERT_EQ (rig.platform->openedUrls.size(), 1u) << c.text;
        EXPECT_EQ (rig.platform->openedUrls[0].toString (true), juce::String (c.url));
    }

    // Every address is the maker's own.
    for (const auto& c : cases)
        EXPECT_TRUE (juce::String (c.url).startsWith ("https://www.kestrum.com/")) << c.url;
}

TEST (UiEditorWelcome, VersionLineAndHeaderPicture)
{
    EXPECT_EQ (MRWelcomePanel::getVersionText(), "1.1.8 (R436)");
    // The version line is the version text, three spaces, then the build's compilation date, so
    // the part after the spaces is compared with the same date formatted the same way.
    const auto line = MRWelcomePanel::getVersionLine();
    EXPECT_TRUE (line.startsWith ("Version 1.1.8 (R436)   ")) << line;
    EXPECT_EQ (line.fromFirstOccurrenceOf ("   ", false, false),
               juce::Time::getCompilationDate().toString (true, true, true, false));

    const auto header = MRWelcomePanel::getHeaderImage();
    EXPECT_EQ (header.getWidth(), 948);
    EXPECT_EQ (header.getHeight(), 548);
    EXPECT_TRUE (header.hasAlphaChannel());
    // Made once and shared.
    EXPECT_EQ (MRWelcomePanel::getHeaderImage().getPixelData(), header.getPixelData());
    // Its top corners are transparent, to sit in the box's rounded corners.
    EXPECT_EQ (header.getPixelAt (0, 0).getAlpha(), 0);
    // The pixel at (474, 274), half of 948 by 548, is opaque, so the picture is not transparent
    // throughout.
    EXPECT_EQ (header.getPixelAt (474, 274).getAlpha(), 255);
}
