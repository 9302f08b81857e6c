/*
 * Builds the overlay that shows the header picture, the web links and the version line, and closes
 * it on a press outside its centred box. The header picture is drawn in code once (gradient, scope
 * grid, three harmonic waves, a darkening band and the title) and kept in the framework's image
 * cache under a fixed key, so later panels reuse it. The constructor centres the box in the panel
 * and places the link buttons and the packs button relative to it. buttonClicked maps the pressed
 * button to a link and opens it through the editor's platform; mouseDown broadcasts "hide panel".
 */
#include "ui/editor/MRWelcomePanel.h"

#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ParameterFonts.h"
#include "ui/controls/KST_PlainButtons.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_DialogStyle.h"
#include "ui/editor/KST_EditorIcons.h"
#include "ui/editor/KST_WebLinks.h"

#include <cmath>

namespace
{
    // getVersionText joins these four numbers into the text the panel shows.
    constexpr int versionMajor = 1, versionMinor = 1, versionPatch = 8, versionRevision = 436;

    constexpr int headerImageWidth = 948;
    constexpr int headerImageHeight = 548;
    // The cache returns whatever image is stored under this key, so another image cached under the
    // same key would be shown in place of the header.
    constexpr juce::int64 headerImageCacheKey = 0x4b53545f57454c43; // any fixed key of our own

    juce::Font numberFont (float height)
    {
        return KST_ParameterFonts::numberFont().withHeight (height);
    }

    // One bass wave of the header: a low fundamental with a few harmonics, drawn as a glowing
    // line across the picture.
    void drawWave (juce::Graphics& g, juce::Colour colour, float baseline, float amplitude, float cycles, float phase,
                   float harmonics, float width)
    {
        juce::Path wave;
        // 480 segments across the 948 px width give about 2 px per segment, and the curved stroke
        // smooths the joins.
        const int steps = 480;
        for (int i = 0; i <= steps; ++i)
        {
            const float t = (float) i / (float) steps;
            // cycles counts periods across the whole width: with 1.5 the wave makes one and a half
            // periods.
            const float angle = juce::MathConstants<float>::twoPi * (cycles * t) + phase;
            float v = std::sin (angle);
            // Harmonics 2 to 5 are scaled by harmonics / k: with 0.55 the second adds 0.275 and
            // the fifth 0.11.
            for (int k = 2; k <= 5; ++k)
                v += harmonics * std::sin (angle * (float) k) / (float) k;
            // Fades towards both ends, as a note that swells and decays.
            const float envelope = std::sin (juce::MathConstants<float>::pi * t);
            // The envelope is 0 at t = 0 and t = 1, so each wave starts and ends on its baseline;
            // y grows downwards, so a positive v lifts the line.
            const juce::Point<float> p (t * width, baseline - amplitude * envelope * v);
            if (i == 0)
                wave.startNewSubPath (p);
            else
                wave.lineTo (p);
        }

        // Three wide strokes at alpha 0.08 overlap near the line, so the glow is densest close to
        // it, under the solid 2.5 px line drawn last.
        for (float glow : { 14.0f, 8.0f, 4.0f })
        {
            g.setColour (colour.withAlpha (0.08f));
            g.strokePath (wave,
                          juce::PathStrokeType (glow, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (colour);
        g.strokePath (wave, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    juce::Image makeHeaderImage()
    {
        const float w = (float) headerImageWidth, h = (float) headerImageHeight;
        juce::Image image (juce::Image::ARGB, headerImageWidth, headerImageHeight, true);
        juce::Graphics g (image);

        // Rounded at the top to sit in the box's corners; square at the bottom where the box
        // continues.
        juce::Path shape;
        // The four flags round only the top-left and top-right corners.
        shape.addRoundedRectangle (0.0f, 0.0f, w, h, 8.0f, 8.0f, true, true, false, false);
        // Every fill after this stays inside the shape; the image was created cleared, so the cut
        // corners stay transparent.
        g.reduceClipRegion (shape);

        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0xff15161a), 0.0f, 0.0f, juce::Colour (0xff2e3134), 0.0f, h, false));
        g.fillAll();

        // A faint grid, as on a scope.
        g.setColour (juce::Colour (0x0cffffff));
        // Vertical lines every 48 px from x = 0; the horizontal ones start at y = 12.
        for (float x = 0.0f; x < w; x += 48.0f)
            g.fillRect (x, 0.0f, 1.0f, h);
        for (float y = 12.0f; y < h; y += 48.0f)
            g.fillRect (0.0f, y, w, 1.0f);

        // Drawn in this order, so the orange wave lies over the purple one and the green over
        // both.
        drawWave (g, juce::Colour (KST_Colours::umbraPurple), 250.0f, 70.0f, 1.5f, 0.6f, 0.15f, w);
        drawWave (g, juce::Colour (KST_Colours::samplerOrange), 240.0f, 95.0f, 2.0f, 2.2f, 0.35f, w);
        drawWave (g, juce::Colour (KST_Colours::synthGreen), 245.0f, 120.0f, 1.0f, 0.0f, 0.55f, w);

        // Darkens the lower part, so the title reads against it.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x002e3134), 0.0f, h * 0.45f, juce::Colour (0xf02e3134),
                                                 0.0f, h, false));
        g.fillAll();

        g.setColour (juce::Colour (KST_Colours::accent));
        g.setFont (numberFont (150.0f));
        // The title's box runs down to y = 470, where the subtitle's box begins.
        g.drawText ("TOLVANE", 66, 330, 820, 140, juce::Justification::bottomLeft, false);

        g.setColour (juce::Colour (0xffdddddd));
        g.setFont (KST_ButtonStyle::defaultFont().withHeight (34.0f));
        g.drawText ("monophonic bass synthesizer", 70, 470, 820, 44, juce::Justification::topLeft, false);

        return image;
    }
}

const juce::String& MRWelcomePanel::getVersionText()
{
    // Built once on the first call and returned by reference; with the numbers above it reads
    // "1.1.8 (R436)".
    static const juce::String text = juce::String (versionMajor) + "." + juce::String (versionMinor) + "."
                                     + juce::String (versionPatch) + " (R" + juce::String (versionRevision) + ")";
    return text;
}

juce::String MRWelcomePanel::getVersionLine()
{
    // The build date and time include seconds and use the 12-hour clock.
    return "Version " + getVersionText() + "   " + juce::Time::getCompilationDate().toString (true, true, true, false);
}

juce::Image MRWelcomePanel::getHeaderImage()
{
    // Looked up first so that every panel after the first reuses the picture; if the cache has
    // dropped it, it is drawn again.
    auto image = juce::ImageCache::getFromHashCode (headerImageCacheKey);
    if (! image.isValid())
    {
        image = makeHeaderImage();
        juce::ImageCache::addImageToCache (image, headerImageCacheKey);
    }
    return image;
}

MRWelcomePanel::MRWelcomePanel (KST_EditorInterface* editorInterface)
    : juce::Component ("welcome panel"), editor (editorInterface)
{
    setSize (panelWidth, panelHeight);
    // With a 960 x 700 panel and a 474 x 630 box, boxX is 243 and boxY is 35.
    boxX = (float) (getWidth() - boxWidth) / 2.0f;
    boxY = (float) (getHeight() - boxHeight) / 2.0f;

    // Both logos let clicks through to the panel, which closes it: they lie outside the box.
    productLogo = std::make_unique<KST_LogoButton>();
    productLogo->setBounds (42, 21, 98, 24);
    // Passing no clicks, a press on the logo reaches the panel's mouseDown, which closes the
    // panel.
    productLogo->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*productLogo);

    headerImage = getHeaderImage();

    // The top bar's artwork at the top bar's place, so that it lies exactly over that logo.
    makerLogo = std::make_unique<KST_ImageButton> (KST_EditorIcons::createMakerLogo (58.0f, 21.0f), "Logo Button",
                                                   juce::Colour (0xffdddddd), false);
    makerLogo->setBounds (862, 24, 58, 21);
    makerLogo->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*makerLogo);

    const int linkX = (int) boxX + 33;
    auto makeLink = [this, linkX] (const char* text, int k)
    {
        auto button = std::make_unique<KST_TextButton> (text, 20);
        button->setTextColour (juce::Colours::white);
        button->addListener (this);
        // Links sit 31 px apart below the header: with boxY = 35 the first is at y = 274 + 35 + 43
        // = 352 and the fourth at 445.
        button->setTopLeftPosition (linkX, headerHeight + (int) boxY + 43 + 31 * k);
        addAndMakeVisible (*button);
        return button;
    };
    tutorialsButton = makeLink ("youtube tutorials", 0);
    blogButton = makeLink ("blog", 1);
    communityButton = makeLink ("community", 2);
    supportButton = makeLink ("support", 3);

    packsButton = std::make_unique<KST_ImageTextButton> (editor, "tolvane packs", juce::Colour (0xfffcc400),
                                                         juce::Colour (0xff000000));
    packsButton->setLargeText();
    // 140 wide, or wider where the caption would run into the link arrow (the arrow takes
    // the right third of the height plus 10, the caption starts at 10).
    const int arrowSpan = 40 / 3 + 10 + 6;
    // The width grows past 140 only when 10 + the caption's width + 29 exceeds it.
    const int packsWidth = juce::jmax (140,
                                       10 + KST_ButtonStyle::textWidth (KST_ButtonStyle::titleFont(), "tolvane packs")
                                           + arrowSpan);
    // With boxX = 243 the button starts at x = 542, so at 140 wide it ends inside the box's right
    // edge at 717.
    packsButton->setBounds ((int) boxX + 299, headerHeight + (int) boxY + 48, packsWidth, 40);
    packsButton->addListener (this);
    addAndMakeVisible (*packsButton);
}

MRWelcomePanel::~MRWelcomePanel() = default;

juce::Button& MRWelcomePanel::getPacksButton() const noexcept
{
    return *packsButton;
}

juce::Button& MRWelcomePanel::getLinkButton (int index) const noexcept
{
    // Every index other than 0, 1 and 2, negative ones included, gives the support button.
    switch (index)
    {
        case 0: return *tutorialsButton;
        case 1: return *blogButton;
        case 2: return *communityButton;
        default: return *supportButton;
    }
}

void MRWelcomePanel::buttonClicked (juce::Button* button)
{
    // For a button not listed below the url stays null and nothing opens.
    const char* url = nullptr;
    if (button == tutorialsButton.get())
        url = KST_WebLinks::walkThroughVideos;
    else if (button == blogButton.get())
        url = KST_WebLinks::blog;
    else if (button == communityButton.get())
        url = KST_WebLinks::community;
    else if (button == supportButton.get())
        url = KST_WebLinks::support;
    else if (button == packsButton.get())
        url = KST_WebLinks::packs;

    // Without an editor or a platform the press is dropped.
    if (url != nullptr)
        if (auto* platform = editor != nullptr ? editor->getPlatform() : nullptr)
            platform->openUrl (juce::URL (url));
}

void MRWelcomePanel::mouseDown (const juce::MouseEvent& event)
{
    // The box is passed with its corner truncated to whole pixels; only a press that isOutsideBox
    // judges outside it closes the panel.
    if (KST_DialogStyle::isOutsideBox (event, { (int) boxX, (int) boxY, boxWidth, boxHeight }))
        sendActionMessage ("hide panel");
}

void MRWelcomePanel::paint (juce::Graphics& g)
{
    // The translucent fill over the whole panel dims the editor below it.
    g.setColour (juce::Colour (0xd90a0a0a));
    g.fillAll();

    g.setColour (juce::Colour (0xff2e3134));
    g.fillRoundedRectangle (boxX, boxY, (float) boxWidth, (float) boxHeight, 4.0f);

    // The 948 x 548 picture is drawn into the box's top 474 x 274, exactly half size on both axes.
    if (headerImage.isValid())
        g.drawImage (headerImage, (int) boxX, (int) boxY, boxWidth, headerHeight, 0, 0, headerImage.getWidth(),
                     headerImage.getHeight());

    g.setColour (juce::Colour (0xff838383));
    g.setFont (KST_ButtonStyle::defaultFont());
    g.drawFittedText (getVersionLine(), (int) (boxX + 33.0f), (int) (boxY + (float) boxHeight - 55.0f), 441, 20,
                      juce::Justification::topLeft, 1, 0.0f);
}
