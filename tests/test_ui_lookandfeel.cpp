/*
 * Tests the look-and-feel: the two embedded font faces and their shared parse, the scoped
 * look-and-feel holder, the palette's contrast and ordering rules, and the drawing of pop-up
 * menus, bubbles, labels, buttons and combo boxes. Drawing tests render into cleared ARGB images
 * and probe single pixels or regions with the colour predicates in the anonymous namespace. Colour
 * tests measure contrast with the sRGB relative-luminance formula, laying a translucent colour
 * over its background first. Tests that change the framework's default look-and-feel use
 * DefaultLookAndFeel, so both the default and the typeface cache are restored afterwards.
 */
#include "core/framework/KST_DisplayTexts.h"
#include "ui/controls/KST_ComboBoxLnf.h"
#include "ui/controls/KST_ScopedLookAndFeel.h"
#include "ui/controls/KST_SharedTypefaces.h"
#include "ui/controls/LookAndFeel_KST.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>

using juce::Colour;
using juce::Image;
using juce::Rectangle;

namespace
{
    // Full-name records (name ID 4) of an sfnt font, decoded.
    juce::StringArray fullNameRecords (const unsigned char* data, int size)
    {
        // sfnt fields are big-endian: u16 (4) reads bytes 4 and 5 as byte4 × 256 + byte5.
        auto u16 = [data] (int at) { return (int) ((data[at] << 8) | data[at + 1]); };
        auto u32 = [data] (int at)
        {
            return (int) (((unsigned) data[at] << 24) | ((unsigned) data[at + 1] << 16) | ((unsigned) data[at + 2] << 8)
                          | data[at + 3]);
        };
        juce::StringArray names;
        // The table count sits at offset 4 of the header. The 16-byte table records start at 12,
        // each holding tag, checksum, offset and length, and the loop stops before a record would
        // run past size.
        const int numTables = u16 (4);
        for (int t = 0; t < numTables && 12 + 16 * t + 16 <= size; ++t)
        {
            const int record = 12 + 16 * t;
            if (std::memcmp (data + record, "name", 4) != 0)
                continue;
            // The table's offset is the third field of its record, at +8.
            const int table = u32 (record + 8);
            // The name table holds its record count at +2 and the string-storage offset at +4. Its
            // 12-byte records begin at +6, and each record's string offset counts from that
            // storage.
            const int count = u16 (table + 2), strings = table + u16 (table + 4);
            for (int i = 0; i < count; ++i)
            {
                const int r = table + 6 + 12 * i;
                // Record field +6 is the name ID; every other ID is skipped.
                if (u16 (r + 6) != 4)
                    continue;
                // Platform ID is at +0, string length at +8 and string offset at +10.
                const int platform = u16 (r), length = u16 (r + 8), offset = strings + u16 (r + 10);
                juce::String text;
                // Platform 1 stores single-byte strings; all others are read as big-endian UTF-16
                // code units, two bytes per character, so a length of 10 gives five characters.
                if (platform == 1)
                    text = juce::String (reinterpret_cast<const char*> (data + offset), (size_t) length);
                else
                    for (int c = 0; c + 1 < length; c += 2)
                        text += juce::String::charToString ((juce::juce_wchar) u16 (offset + c));
                names.add (text);
            }
        }
        return names;
    }

    Image blankImage (int w, int h)
    {
        // Cleared to transparent, so any pixel with alpha was drawn by the code under test.
        return Image (Image::ARGB, w, h, true);
    }

    // Each channel, alpha included, must lie within the tolerance; for example, 0xff838383 matches
    // 0xff858181 at tolerance 2.
    bool near (Colour a, Colour b, int tolerance = 2)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance
               && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    bool anyPixel (const Image& image, Rectangle<int> area, const std::function<bool (Colour)>& test)
    {
        // Clipping to the image first lets callers pass areas that overhang its edges without
        // reading outside it.
        area = area.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    return true;
        return false;
    }

    // Relative luminance and contrast ratio of opaque colours (sRGB, as in the accessibility
    // guidelines); a translucent colour is first laid over what it is drawn on.
    double channelLinear (juce::uint8 v)
    {
        const double c = v / 255.0;
        // The standard sRGB linearisation: values up to 0.03928 are scaled linearly and the rest
        // raised to 2.4. For example, 128 gives 0.502, which becomes about 0.216.
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    double luminance (Colour c)
    {
        // Alpha is ignored here, so a translucent colour must be passed through `over` first.
        return 0.2126 * channelLinear (c.getRed()) + 0.7152 * channelLinear (c.getGreen())
               + 0.0722 * channelLinear (c.getBlue());
    }

    double contrast (Colour a, Colour b)
    {
        const double la = luminance (a), lb = luminance (b);
        // Lighter over darker keeps the result at 1 or above whichever argument comes first; white
        // on black gives 1.05 / 0.05 = 21.
        return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
    }

    Colour over (Colour top, Colour bottom)
    {
        // The bottom colour is made opaque first, so the result is opaque and can be measured by
        // luminance.
        return bottom.withAlpha (1.0f).overlaidWith (top);
    }

    float hueDistance (Colour a, Colour b)
    {
        // Hue runs from 0 to 1 and wraps around, so 0.95 and 0.05 are 0.1 apart, not 0.9.
        const float d = std::abs (a.getHue() - b.getHue());
        return std::min (d, 1.0f - d);
    }

    bool isDark (Colour c)
    {
        // These thresholds classify rendered pixels; the alpha floors keep faint edge pixels from
        // counting.
        return c.getAlpha() > 0xc0 && c.getRed() < 0x40 && c.getGreen() < 0x40 && c.getBlue() < 0x40;
    }
    bool isLight (Colour c)
    {
        return c.getAlpha() > 0xc0 && c.getRed() > 0xe0 && c.getGreen() > 0xe0 && c.getBlue() > 0xe0;
    }
    bool isYellow (Colour c)
    {
        return c.getAlpha() > 0x80 && c.getRed() > 0xc0 && c.getGreen() > 0x90 && c.getBlue() < 0x50;
    }
    bool isGrey (Colour c)
    {
        // Counts a pixel as grey when red lies within 0x18 of 0x64 and equals blue; green is not
        // checked.
        return c.getAlpha() > 0x80 && std::abs (c.getRed() - 0x64) < 0x18 && c.getRed() == c.getBlue();
    }
    bool isVisible (Colour c)
    {
        // Alpha of 0x10 or less counts as nothing drawn.
        return c.getAlpha() > 0x10;
    }

    // Installs a look-and-feel as the framework's default for one test, as an open editor does.
    struct DefaultLookAndFeel
    {
        explicit DefaultLookAndFeel (juce::LookAndFeel& lnf)
        {
            // The typeface cache is cleared both on install and on removal, so fonts resolved by
            // name pick up, and later drop, this look-and-feel's typefaces.
            juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
            juce::Typeface::clearTypefaceCache();
        }
        ~DefaultLookAndFeel()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }
    };
} // namespace

//==============================================================================
TEST (LookAndFeelFonts, EmbeddedDataCarriesTheRequiredNames)
{
    struct Case
    {
        const unsigned char* data;
        int size;
        const char* name;
    };
    const Case cases[] = {
        { KST_FontData::circularBookFontData, KST_FontData::circularBookFontDataSize, "AS Circular Book" },
        { KST_FontData::bebasNeueBookFontData, KST_FontData::bebasNeueBookFontDataSize, "Bebas Neue Book" },
    };
    // Each face must load and report the expected name, both through the loaded typeface and in
    // its raw name records.
    for (const auto& c : cases)
    {
        auto typeface = juce::Typeface::createSystemTypefaceFor (c.data, (size_t) c.size);
        ASSERT_NE (typeface, nullptr) << c.name;
        EXPECT_EQ (typeface->getName(), juce::String (c.name));

        // Every full-name record, on every platform, must equal the expected name; an empty list
        // fails rather than passing vacuously.
        const auto names = fullNameRecords (c.data, c.size);
        ASSERT_FALSE (names.isEmpty()) << c.name;
        for (const auto& n : names)
            EXPECT_EQ (n, juce::String (c.name));
    }
}

TEST (LookAndFeelFonts, SmallTextKeepsTheDotOfTheIApartFromItsStem)
{
    // At the editor's 70 % and 100 % zoom the default font is 9.8 and 14 pixels high. An "i"
    // whose dot merges with its stem reads as an "l": rendered white on black, the "i" must
    // show a dark row between dot and stem, and the "l" none.
    LookAndFeel_KST lnf;
    // True when some row falls below half the brightness of the brightest rows both above and
    // below it: a gap that the eye sees as a gap.
    auto hasGap = [] (const juce::Image& image)
    {
        // Keeps the brightest value of each row, so a row counts as dark only if no pixel in it is
        // lit.
        std::vector<float> rowPeak;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            float peak = 0.0f;
            for (int x = 0; x < image.getWidth(); ++x)
                peak = juce::jmax (peak, image.getPixelAt (x, y).getBrightness());
            rowPeak.push_back (peak);
        }
        // The first and last rows are skipped because they lack rows on one side. For example,
        // peaks 1, 0.3, 1 give a gap at the middle row, since 0.3 < 0.5 × 1.
        for (size_t k = 1; k + 1 < rowPeak.size(); ++k)
        {
            const float above = *std::max_element (rowPeak.begin(), rowPeak.begin() + (long) k);
            const float below = *std::max_element (rowPeak.begin() + (long) k + 1, rowPeak.end());
            if (rowPeak[k] < 0.5f * juce::jmin (above, below))
                return true;
        }
        return false;
    };

    for (float zoom : { 0.7f, 1.0f })
    {
        for (const char* letter : { "i", "l" })
        {
            const int size = 24;
            juce::Image image (juce::Image::RGB, size, size, true);
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            // The text is laid out in a box of 24 / zoom units, so after scaling it still fills
            // the 24-pixel image; at 0.7 that box is 34 units wide.
            g.addTransform (juce::AffineTransform::scale (zoom));
            g.setFont (lnf.getDefaultFont());
            g.drawText (letter, 0, 0, (int) ((float) size / zoom), (int) ((float) size / zoom),
                        juce::Justification::centred, false);

            EXPECT_EQ (hasGap (image), juce::String (letter) == "i") << letter << " at " << zoom;
        }
    }
}

TEST (LookAndFeelFonts, NamedGettersGiveTheirTypefaceAndHeight)
{
    using Getter = juce::Font (LookAndFeel_KST::*)();
    struct Case
    {
        const char* getter;
        Getter get;
        const char* typeface;
        float height;
    };
    // Member-function pointers let one table cover every named getter, each with the face and
    // height it must give.
    const Case cases[] = {
        { "default", &LookAndFeel_KST::getDefaultFont, "AS Circular Book", 14.0f },
        { "title", &LookAndFeel_KST::getTitleFont, "AS Circular Book", 20.0f },
        { "medium", &LookAndFeel_KST::getMediumFont, "AS Circular Book", 16.0f },
        { "small", &LookAndFeel_KST::getSmallFont, "AS Circular Book", 12.0f },
        { "large", &LookAndFeel_KST::getLargeFont, "AS Circular Book", 30.0f },
        { "tiny", &LookAndFeel_KST::getTinyFont, "AS Circular Book", 7.0f },
        { "value", &LookAndFeel_KST::getValueFont, "Bebas Neue Book", 20.0f },
        { "number", &LookAndFeel_KST::getNumberFont, "Bebas Neue Book", 20.0f },
        { "small number", &LookAndFeel_KST::getSmallNumberFont, "Bebas Neue Book", 16.0f },
        { "large number", &LookAndFeel_KST::getLargeNumberFont, "Bebas Neue Book", 34.0f },
    };
    LookAndFeel_KST lnf;
    for (const auto& c : cases)
    {
        const auto font = (lnf.*c.get)();
        EXPECT_EQ (font.getTypefaceName(), juce::String (c.typeface)) << c.getter;
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << c.getter;
        auto typeface = font.getTypefacePtr();
        ASSERT_NE (typeface, nullptr) << c.getter;
        EXPECT_EQ (typeface->getName(), juce::String (c.typeface)) << c.getter;
        // The font's typeface must be the same object the look-and-feel returns for it, not a
        // second parse of the same face.
        EXPECT_EQ (typeface.get(), lnf.getTypefaceForFont (font).get()) << c.getter;
    }

    // The framework's own font hooks answer with the default font.
    juce::Label label;
    juce::ComboBox box;
    juce::TextButton button;
    // The framework's hooks are checked with throwaway widgets; the text-button hook is asked for
    // a button 50 high and must still give 14.
    for (const auto& font : { lnf.getPopupMenuFont(), lnf.getLabelFont (label), lnf.getComboBoxFont (box),
                              lnf.getTextButtonFont (button, 50) })
    {
        EXPECT_EQ (font.getTypefaceName(), juce::String ("AS Circular Book"));
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }
}

TEST (LookAndFeelFonts, FontsNamedElsewhereResolveToTheEmbeddedFacesOnlyByExactName)
{
    LookAndFeel_KST lnf;
    // Installed as the default, so a Font built only from a name resolves through this
    // look-and-feel's typeface lookup.
    DefaultLookAndFeel installed (lnf);

    const juce::String sample ("TOLVANE 0123");
    const juce::Font bebas ("Bebas Neue Book", 30.0f, juce::Font::plain);
    ASSERT_NE (bebas.getTypefacePtr(), nullptr);
    EXPECT_EQ (bebas.getTypefacePtr()->getName(), juce::String ("Bebas Neue Book"));
    // The widths agree to 0.01, so the font built by name uses the same face's metrics as the
    // value font.
    EXPECT_NEAR (bebas.getStringWidthFloat (sample), lnf.getValueFont().withHeight (30.0f).getStringWidthFloat (sample),
                 0.01f);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // A non-empty outline for "A" shows that the resolved face yields real glyph shapes.
    bebas.getTypefacePtr()->getGlyphPositions ("A", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);
    juce::Path glyph;
    bebas.getTypefacePtr()->getOutlineForGlyph (glyphs[0], glyph);
    EXPECT_FALSE (glyph.isEmpty());

    // A lower-cased name, or a name without its style word, must not resolve to either embedded
    // face, because matching is exact.
    for (const char* other : { "bebas neue book", "Bebas Neue", "AS Circular" })
    {
        const juce::Font font (other, 30.0f, juce::Font::plain);
        auto typeface = lnf.getTypefaceForFont (font);
        EXPECT_NE (typeface.get(), lnf.getValueFont().getTypefacePtr().get()) << other;
        EXPECT_NE (typeface.get(), lnf.getDefaultFont().getTypefacePtr().get()) << other;
    }
    // The typeface names that texts elsewhere name their fonts by are the embedded faces'.
    EXPECT_EQ (juce::Font (KST_DisplayTexts::mainTypefaceName, 14.0f, juce::Font::plain).getTypefacePtr().get(),
               lnf.getDefaultFont().getTypefacePtr().get());
    EXPECT_EQ (juce::Font (KST_DisplayTexts::valueTypefaceName, 20.0f, juce::Font::plain).getTypefacePtr().get(),
               lnf.getValueFont().getTypefacePtr().get());

    // The framework's default sans-serif name still resolves to a different face, so the lookup
    // does not capture every name.
    const juce::Font sans (juce::Font::getDefaultSansSerifFontName(), 30.0f, juce::Font::plain);
    EXPECT_NE (sans.getTypefacePtr()->getName(), juce::String ("AS Circular Book"));
    EXPECT_NE (sans.getTypefacePtr()->getName(), juce::String ("Bebas Neue Book"));
}

TEST (LookAndFeelFonts, InstancesShareOneParseOfEachTypefaceAndFontsOutliveThem)
{
    // A font parse per look-and-feel made ten of each face per editor; derived looks (one per
    // preset row, combo box and dialog label set) share the same pair as the editor's own.
    auto first = std::make_unique<LookAndFeel_KST>();
    // A derived combo-box look-and-feel must hand out the same typeface objects as the base one
    // and as the shared getters.
    KST_BankComboboxLnf derived;
    const auto fromFirst = first->getLargeNumberFont();
    // The upcast gives the initializer list a single element type.
    for (LookAndFeel_KST* other : { (LookAndFeel_KST*) &derived, first.get() })
    {
        EXPECT_EQ (fromFirst.getTypefacePtr().get(), other->getLargeNumberFont().getTypefacePtr().get());
        EXPECT_EQ (KST_SharedTypefaces::circular().get(), other->getDefaultFont().getTypefacePtr().get());
        EXPECT_EQ (KST_SharedTypefaces::bebas().get(), other->getValueFont().getTypefacePtr().get());
    }
    EXPECT_NE (KST_SharedTypefaces::circular().get(), KST_SharedTypefaces::bebas().get());

    // Fonts keep their typeface when the look-and-feel that made them goes, and so do the
    // other instances.
    const auto width = fromFirst.getStringWidthFloat ("-12.5");
    first.reset();
    EXPECT_EQ (fromFirst.getTypefacePtr()->getName(), juce::String ("Bebas Neue Book"));
    EXPECT_FLOAT_EQ (fromFirst.getStringWidthFloat ("-12.5"), width);
    EXPECT_FLOAT_EQ (derived.getLargeNumberFont().getStringWidthFloat ("-12.5"), width);
    EXPECT_GT (width, 0.0f);
}

TEST (LookAndFeelScoped, TakesItsLookOffEveryComponentWhicheverGoesFirst)
{
    // Counts lookAndFeelChanged calls, so the test can see whether the holder notified a component
    // when it went.
    struct CountingLabel final : juce::Label
    {
        int changes = 0;
        void lookAndFeelChanged() override
        {
            ++changes;
            juce::Label::lookAndFeelChanged();
        }
    };

    CountingLabel outlivesTheLook;
    {
        // Both labels are registered with the holder; one is destroyed before the holder and one
        // after, which covers both orders.
        auto holder = std::make_unique<KST_ScopedLookAndFeel<LookAndFeel_KST>>();
        auto goesFirst = std::make_unique<CountingLabel>();
        holder->applyTo (outlivesTheLook);
        holder->applyTo (*goesFirst);
        EXPECT_EQ (&outlivesTheLook.getLookAndFeel(), &holder->get());
        EXPECT_EQ (&goesFirst->getLookAndFeel(), &holder->get());

        // A component deleted first is left alone when the look goes.
        goesFirst.reset();
        const int before = outlivesTheLook.changes;
        holder.reset();
        // The surviving label is notified exactly once, when the holder returns it to the default
        // look.
        EXPECT_EQ (outlivesTheLook.changes, before + 1) << "told that its look changed";
    }
    EXPECT_EQ (&outlivesTheLook.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
}

//==============================================================================
TEST (LookAndFeelColours, SchemeTextIsReadableOnItsBackground)
{
    // Each text colour of the scheme over the background it is drawn on; a transparent
    // widget background shows the editor's background, a pop-up's is the palette background
    // at the pop-up alpha over black. 4.5 : 1 for primary text, 3 : 1 for the secondary text of
    // labels and lists and for the arrow mark, 2 : 1 for an outline.
    LookAndFeel_KST lnf;
    // Takes the colour the widget paints, laid over the editor background, so a fully transparent
    // widget colour measures as the background itself.
    const auto on = [&lnf] (int id) { return over (lnf.findColour (id), Colour (KST_Colours::background)); };
    const auto popup = over (Colour (KST_Colours::background).withAlpha (KST_Colours::popupAlpha),
                             Colour (KST_Colours::black));
    struct Case
    {
        const char* what;
        int text;
        Colour background;
        double minimum;
    };
    const Case cases[] = {
        { "pop-up text", juce::PopupMenu::textColourId, popup, 4.5 },
        { "highlighted pop-up text", juce::PopupMenu::highlightedTextColourId,
          lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), 4.5 },
        { "tooltip", juce::TooltipWindow::textColourId, lnf.findColour (juce::TooltipWindow::backgroundColourId), 4.5 },
        { "caret", juce::CaretComponent::caretColourId, Colour (KST_Colours::background), 4.5 },
        { "combo-box text", juce::ComboBox::textColourId, on (juce::ComboBox::backgroundColourId), 4.5 },
        { "combo-box arrow", juce::ComboBox::arrowColourId, on (juce::ComboBox::backgroundColourId), 3.0 },
        { "combo-box outline", juce::ComboBox::outlineColourId, on (juce::ComboBox::backgroundColourId), 2.0 },
        { "label", juce::Label::textColourId, Colour (KST_Colours::background), 3.0 },
        { "list text", juce::ListBox::textColourId, on (juce::ListBox::backgroundColourId), 3.0 },
        { "text-button text", juce::TextButton::textColourOffId, lnf.findColour (juce::TextButton::buttonColourId),
          4.5 },
        { "text-button text on", juce::TextButton::textColourOnId, lnf.findColour (juce::TextButton::buttonOnColourId),
          4.5 },
    };
    // Text colours are measured as found, so translucent text would be judged as if it were
    // opaque.
    for (const auto& c : cases)
        EXPECT_GE (contrast (lnf.findColour (c.text), c.background), c.minimum) << c.what;

    // A text selection tints the text field without hiding the text under it.
    const auto selection = over (lnf.findColour (juce::TextEditor::highlightColourId),
                                 Colour (KST_Colours::background));
    EXPECT_GT (lnf.findColour (juce::TextEditor::highlightColourId).getAlpha(), 0);
    // Primary text must still reach 4.5 : 1 against the background tinted by the selection.
    EXPECT_GE (contrast (Colour (KST_Colours::primaryText), selection), 4.5);

    // The widgets the scheme leaves alone keep the framework's colours.
    juce::LookAndFeel_V4 framework;
    // These ids must give exactly what a fresh LookAndFeel_V4 gives; on failure they are printed
    // in hex.
    for (int id : { (int) juce::Slider::thumbColourId, (int) juce::TextEditor::backgroundColourId,
                    (int) juce::ScrollBar::thumbColourId })
        EXPECT_EQ (lnf.findColour (id), framework.findColour (id)) << std::hex << id;
}

TEST (LookAndFeelColours, PaletteKeepsItsOrderAndContrasts)
{
    // The greys step up from the window to the brightest text, each a visible step above the
    // one below, so that panels, frames, outlines and texts stay apart.
    const juce::uint32 greys[] = { KST_Colours::black,         KST_Colours::background,  KST_Colours::menuBarBottom,
                                   KST_Colours::lowerPanel,    KST_Colours::frame,       KST_Colours::outline,
                                   KST_Colours::secondaryText, KST_Colours::tooltipText, KST_Colours::primaryText };
    // Each grey must exceed the previous one's luminance by 2 % plus 0.001; the constant keeps the
    // step visible near black, where 2 % of a tiny luminance is almost nothing.
    for (size_t i = 1; i < std::size (greys); ++i)
        EXPECT_GT (luminance (Colour (greys[i])), luminance (Colour (greys[i - 1])) * 1.02 + 0.001) << i;

    // Texts read on the editor's and the lower panel's background (secondary text at the 3 : 1
    // of large or secondary text); a dimmed text recedes into them and stays fainter than any
    // frame.
    for (auto back : { KST_Colours::background, KST_Colours::lowerPanel })
    {
        for (auto text : { KST_Colours::primaryText, KST_Colours::tooltipText })
            EXPECT_GE (contrast (Colour (text), Colour (back)), 4.5) << std::hex << text << " on " << back;
        EXPECT_GE (contrast (Colour (KST_Colours::secondaryText), Colour (back)), 3.0) << std::hex << back;
        EXPECT_LT (contrast (Colour (KST_Colours::dimmedText), Colour (back)), 1.5) << std::hex << back;
    }
    EXPECT_LT (luminance (Colour (KST_Colours::dimmedText)), luminance (Colour (KST_Colours::frame)));

    // The menu bar's gradient ends in its bottom colour.
    EXPECT_EQ (Colour (KST_Colours::lowerPanel).darker (0.2f).getARGB(), KST_Colours::menuBarBottom);

    // The layer and signal colours stand out on the background and lie at least ten degrees
    // of hue apart.
    const juce::uint32 colours[] = { KST_Colours::accent,      KST_Colours::synthGreen, KST_Colours::samplerOrange,
                                     KST_Colours::umbraPurple, KST_Colours::blue,       KST_Colours::overLevelRed };
    // Each pair is compared once, with j starting after i, so 6 colours give 15 hue checks; 10 /
    // 360 converts degrees to the 0-to-1 hue scale.
    for (size_t i = 0; i < std::size (colours); ++i)
    {
        EXPECT_GE (contrast (Colour (colours[i]), Colour (KST_Colours::background)), 3.0) << std::hex << colours[i];
        for (size_t j = i + 1; j < std::size (colours); ++j)
            EXPECT_GT (hueDistance (Colour (colours[i]), Colour (colours[j])), 10.0f / 360.0f)
                << std::hex << colours[i] << " and " << colours[j];
    }

    // Pop-ups cover what lies under them almost fully.
    EXPECT_GE (KST_Colours::popupAlpha, 0xe0);
}

TEST (LookAndFeelColours, HoverPressedAndDimmedVariantsFollowTheRules)
{
    // Hover lifts a colour visibly, pressing lifts it further, and neither changes its alpha
    // or its hue; on buttons the steps are larger than on frames.
    struct Case
    {
        const char* what;
        juce::uint32 from;
        float hover, pressed;
    };
    const Case cases[] = {
        { "frame", KST_Colours::frame, KST_Colours::hoverBrightness, KST_Colours::pressedBrightness },
        { "outline", KST_Colours::outline, KST_Colours::hoverBrightness, KST_Colours::pressedBrightness },
        { "button icon", KST_Colours::secondaryText, KST_Colours::buttonHoverBrightness,
          KST_Colours::buttonPressedBrightness },
        { "translucent frame", (KST_Colours::frame & 0x00ffffff) | 0x80000000, KST_Colours::hoverBrightness,
          KST_Colours::pressedBrightness },
    };
    for (const auto& c : cases)
    {
        const Colour rest (c.from), hover = rest.brighter (c.hover), pressed = rest.brighter (c.pressed);
        // Each step must reach at least 1.1 : 1, rest to hover and hover to pressed; alpha is
        // forced to 1, so the translucent case is judged on colour alone.
        EXPECT_GE (contrast (hover.withAlpha (1.0f), rest.withAlpha (1.0f)), 1.1) << c.what;
        EXPECT_GE (contrast (pressed.withAlpha (1.0f), hover.withAlpha (1.0f)), 1.1) << c.what;
        EXPECT_EQ (hover.getAlpha(), rest.getAlpha()) << c.what;
        EXPECT_EQ (pressed.getAlpha(), rest.getAlpha()) << c.what;
        EXPECT_NEAR (hover.getHue(), rest.getHue(), 0.01f) << c.what;
    }
    EXPECT_GT (KST_Colours::buttonHoverBrightness, KST_Colours::hoverBrightness);
    EXPECT_GT (KST_Colours::buttonPressedBrightness, KST_Colours::pressedBrightness);
    // A pressed button icon still stays below the primary text.
    EXPECT_LT (luminance (Colour (KST_Colours::secondaryText).brighter (KST_Colours::buttonPressedBrightness)),
               luminance (Colour (KST_Colours::primaryText)));

    // Dimming moves a colour step by step from itself to its target.
    for (auto normal : { KST_Colours::accent, KST_Colours::synthGreen, KST_Colours::primaryText })
    {
        const Colour from (normal), dim (KST_Colours::dimmedText);
        EXPECT_EQ (KST_Colours::dimmed (from, dim, 0.0f), from);
        EXPECT_EQ (KST_Colours::dimmed (from, dim, 1.0f), dim);
        double previous = contrast (from, dim);
        // Contrast against the target may never rise from one step to the next, allowing 0.001 for
        // rounding, so dimming moves steadily toward the dimmed colour.
        for (float amount = 0.1f; amount <= 1.0f; amount += 0.1f)
        {
            const double now = contrast (KST_Colours::dimmed (from, dim, amount), dim);
            EXPECT_LE (now, previous + 1.0e-3) << std::hex << normal << " at " << amount;
            previous = now;
        }
    }

    // Frames and outlines dim to a darker shade of themselves that still shows on the
    // background less than the frame itself does.
    for (auto line : { KST_Colours::frame, KST_Colours::outline })
    {
        const Colour normal (line);
        // Amount 0 leaves the colour unchanged; amount 1 must be darker yet above black, with its
        // hue kept within 0.01.
        EXPECT_EQ (KST_Colours::dimmedToDarker (normal, 0.0f), normal);
        const auto dimmed = KST_Colours::dimmedToDarker (normal, 1.0f);
        EXPECT_LT (luminance (dimmed), luminance (normal)) << std::hex << line;
        EXPECT_GT (luminance (dimmed), 0.0) << std::hex << line;
        EXPECT_NEAR (dimmed.getHue(), normal.getHue(), 0.01f) << std::hex << line;
    }
}

//==============================================================================
TEST (LookAndFeelDrawing, PopupMenuRowsFillAndColourTheirText)
{
    LookAndFeel_KST lnf;
    const Rectangle<int> area (0, 0, 200, 30);
    const Rectangle<int> textArea (20, 4, 60, 22);
    // Sampled at x 190, to the right of the text, where only the row's fill shows.
    const auto fill = [] (const Image& image) { return image.getPixelAt (190, 15); };

    struct Case
    {
        const char* what;
        bool active, highlighted, ticked;
        juce::uint32 fill;
        bool darkText, lightText;
    };
    // Ticked rows share one fill and dark text, whether highlighted or disabled. Only an unticked
    // highlighted row takes the other fill with light text, and a plain row has no fill.
    const Case cases[] = {
        { "ticked", true, false, true, 0xfffcc400, true, false },
        { "highlighted", true, true, false, 0xff7e6200, false, true },
        { "ticked under the mouse", true, true, true, 0xfffcc400, true, false },
        { "disabled ticked", false, false, true, 0xfffcc400, true, false },
        { "plain", true, false, false, 0x00000000, false, true },
    };
    for (const auto& c : cases)
    {
        auto image = blankImage (area.getWidth(), area.getHeight());
        juce::Graphics g (image);
        lnf.drawPopupMenuItem (g, area, false, c.active, c.highlighted, c.ticked, false, "Item", {}, nullptr, nullptr);
        EXPECT_EQ (fill (image).getARGB(), c.fill) << c.what;
        EXPECT_EQ (anyPixel (image, textArea, isDark), c.darkText) << c.what;
        EXPECT_EQ (anyPixel (image, textArea, isLight), c.lightText) << c.what;
    }

    // A disabled item without its own colour draws its text at half alpha.
    auto disabled = blankImage (200, 30);
    {
        juce::Graphics g (disabled);
        lnf.drawPopupMenuItem (g, area, false, false, false, false, false, "Item", {}, nullptr, nullptr);
    }
    // The text alpha must land between 0x60 and 0x82, around half of 0xff.
    EXPECT_TRUE (anyPixel (disabled, textArea, [] (Colour c) { return c.getAlpha() > 0x60; }));
    EXPECT_FALSE (anyPixel (disabled, textArea, [] (Colour c) { return c.getAlpha() > 0x82; }));

    // No tick mark is drawn on the current choice.
    auto ticked = blankImage (200, 30);
    {
        juce::Graphics g (ticked);
        lnf.drawPopupMenuItem (g, area, false, true, false, true, false, {}, {}, nullptr, nullptr);
    }
    // With no text, a ticked row inside a 3-pixel inset may contain only the accent colour; any
    // other pixel would be a tick mark.
    EXPECT_FALSE (anyPixel (ticked, area.reduced (3), [] (Colour c) { return c != Colour (KST_Colours::accent); }));
}

TEST (LookAndFeelDrawing, PopupSeparatorIsAFaintLineInsetFiveOnEachSide)
{
    LookAndFeel_KST lnf;
    auto image = blankImage (100, 10);
    {
        juce::Graphics g (image);
        lnf.drawPopupMenuItem (g, image.getBounds(), true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    // At x 50, exactly one row may be drawn, with alpha about 0x4c and near y 4 of the 10-pixel
    // strip.
    int rows = 0;
    for (int y = 0; y < 10; ++y)
        if (image.getPixelAt (50, y).getAlpha() > 0)
        {
            ++rows;
            EXPECT_NEAR (image.getPixelAt (50, y).getAlpha(), 0x4c, 2);
            EXPECT_NEAR (y, 4, 1);
        }
    EXPECT_EQ (rows, 1);
    // The first and last five columns stay empty, which is the five-pixel inset.
    EXPECT_FALSE (anyPixel (image, { 0, 0, 5, 10 }, isVisible));
    EXPECT_FALSE (anyPixel (image, { 95, 0, 5, 10 }, isVisible));
}

TEST (LookAndFeelDrawing, PopupItemSizes)
{
    LookAndFeel_KST lnf;
    KST_FadingComboboxLnf fading;
    KST_FilterTypePopLnf filter;
    const juce::String text ("Sampler");
    const auto width = [&lnf, &text] (float fontHeight)
    { return (int) std::ceil (lnf.getDefaultFont().withHeight (fontHeight).getStringWidthFloat (text)); };

    struct Case
    {
        const char* what;
        juce::LookAndFeel* lnf;
        bool separator;
        int standard, width, height;
    };
    // Items are the default-font text width plus 60 by 30, except that a standard height of 13
    // sizes the text at 10. Separators are 60 by 2 when a standard height is given and 60 by 10
    // when it is 0. The fading and filter items are text width plus 40 by 20.
    const Case cases[] = {
        { "item, standard 20", &lnf, false, 20, width (14.0f) + 60, 30 },
        { "item, no standard", &lnf, false, 0, width (14.0f) + 60, 30 },
        { "item, short standard", &lnf, false, 13, width (10.0f) + 60, 30 },
        { "separator 25", &lnf, true, 25, 60, 2 },
        { "separator 0", &lnf, true, 0, 60, 10 },
        { "fading item", &fading, false, 20, width (14.0f) + 40, 20 },
        { "fading separator", &fading, true, 25, 60, 2 },
        { "filter item", &filter, false, 0, width (14.0f) + 40, 20 },
    };
    for (const auto& c : cases)
    {
        // Preset to -1, so a getter that leaves either output untouched fails.
        int w = -1, h = -1;
        c.lnf->getIdealPopupMenuItemSize (text, c.separator, c.standard, w, h);
        EXPECT_EQ (w, c.width) << c.what;
        EXPECT_EQ (h, c.height) << c.what;
    }
}

TEST (LookAndFeelDrawing, PopupWindowFadesInOver200Milliseconds)
{
    LookAndFeel_KST lnf;
    juce::Component window;
    window.setBounds (0, 0, 40, 40);
    // Timed from before the call, so the 150 ms lower bound covers the whole fade from zero.
    const auto start = juce::Time::getMillisecondCounter();
    lnf.preparePopupMenuWindow (window);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getAlpha(), 0.0f);
    // Pumps the message loop for up to 2 s until the animation brings the alpha to 1.
    EXPECT_TRUE (tolvane_test::runMessageLoopUntil ([&] { return window.getAlpha() >= 1.0f; }, 2000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 150u);

    // A window already shown at full opacity is left as it is.
    lnf.preparePopupMenuWindow (window);
    // A second call on a window already at alpha 1 must not restart the fade from 0.
    EXPECT_EQ (window.getAlpha(), 1.0f);
    // Cancels any animation still running on the desktop animator, so none outlives this stack
    // window.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
}

TEST (LookAndFeelDrawing, BubblePointerPointsToTheTipOnItsSide)
{
    LookAndFeel_KST lnf;
    // The body spans x 20 to 60 and y 10 to 30; each tip below lies 10 beyond the middle of one
    // side.
    const Rectangle<float> body (20.0f, 10.0f, 40.0f, 20.0f);
    const Colour grey (KST_Colours::outline);

    struct Case
    {
        const char* side;
        juce::Point<float> tip;
        juce::Point<int> inTriangle, onStem;
    };
    // The inTriangle pixel sits a few pixels in from the tip and must match the outline grey; the
    // onStem pixel sits nearer the body and only needs to be drawn.
    const Case cases[] = {
        { "right", { 70.0f, 20.0f }, { 67, 19 }, { 63, 19 } },
        { "left", { 10.0f, 20.0f }, { 12, 19 }, { 16, 19 } },
        { "top", { 40.0f, 0.0f }, { 39, 2 }, { 39, 6 } },
        { "bottom", { 40.0f, 40.0f }, { 39, 37 }, { 39, 33 } },
    };
    for (const auto& c : cases)
    {
        auto image = blankImage (80, 45);
        {
            juce::Graphics g (image);
            // The bounds passed are the body grown to include the tip's 1-pixel box.
            lnf.drawBubbleShape (g, body, body.getUnion ({ c.tip.x, c.tip.y, 1.0f, 1.0f }), c.tip, 2.0f, 4.0f);
        }
        EXPECT_TRUE (near (image.getPixelAt (c.inTriangle.x, c.inTriangle.y), grey)) << c.side;
        EXPECT_TRUE (isVisible (image.getPixelAt (c.onStem.x, c.onStem.y))) << c.side;
        // The body's centre must show this fill, within 2 per channel.
        EXPECT_TRUE (near (image.getPixelAt (40, 20), Colour (0xf2202123))) << c.side;
    }

    // A tip beside the body but close to its corner draws no pointer; nor does the call-out box.
    auto image = blankImage (80, 45);
    {
        juce::Graphics g (image);
        // At y 11 the tip is 1 below the body's top edge, too near the corner, so columns 61 and
        // beyond stay empty.
        const juce::Point<float> tip (70.0f, 11.0f);
        lnf.drawBubbleShape (g, body, body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, 2.0f, 4.0f);
    }
    EXPECT_FALSE (anyPixel (image, { 61, 0, 19, 45 }, isVisible));
}

TEST (LookAndFeelDrawing, BubbleOverrideDrawsTheRightPointerOfAValueBubble)
{
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override
        {
            w = 40;
            h = 20;
        }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;
    LookAndFeel_KST lnf;
    auto image = blankImage (80, 45);
    {
        juce::Graphics g (image);
        // The body here is one unit larger each way than in the shape test, and the pointer pixel
        // must still be exactly the outline colour.
        lnf.drawBubble (g, bubble, { 70.0f, 20.0f }, { 20.0f, 10.0f, 41.0f, 21.0f });
    }
    EXPECT_EQ (image.getPixelAt (67, 19), Colour (KST_Colours::outline));
    EXPECT_TRUE (near (image.getPixelAt (40, 20), Colour (0xf2202123)));
}

TEST (LookAndFeelDrawing, LabelTakesTheDefaultFontWhateverItsOwnerSet)
{
    LookAndFeel_KST lnf;
    juce::Label label ({}, "Cutoff");
    // A bold font of 24 is set before the look is attached, and the label must still end up with
    // the default face at 14.
    label.setFont (juce::Font (24.0f, juce::Font::bold));
    label.setLookAndFeel (&lnf);
    label.setBounds (0, 0, 100, 20);
    const auto image = label.createComponentSnapshot (label.getLocalBounds());
    EXPECT_EQ (label.getFont().getTypefaceName(), juce::String ("AS Circular Book"));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
    EXPECT_TRUE (anyPixel (image, image.getBounds(), [] (Colour c) { return near (c, Colour (0xff838383), 8); }));
    label.setLookAndFeel (nullptr);
}

TEST (LookAndFeelDrawing, TextButtonFillByState)
{
    LookAndFeel_KST lnf;
    juce::TextButton button ("OK");
    button.setBounds (0, 0, 60, 20);
    // Each draw gets a fresh image and returns the centre pixel; red is passed to show that the
    // colour argument is not used.
    const auto draw = [&] (bool highlighted, bool down)
    {
        auto image = blankImage (60, 20);
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image.getPixelAt (30, 10);
    };

    const auto rest = draw (false, false), hover = draw (true, false), pressed = draw (true, true);
    // Without keyboard focus: the accent at 0.9 saturation, same hue; the colour argument is ignored.
    EXPECT_NEAR (rest.getHue(), Colour (KST_Colours::accent).getHue(), 0.01f);
    EXPECT_NEAR (rest.getSaturation(), 0.9f, 0.01f);
    EXPECT_EQ (rest.getAlpha(), 0xff);
    // Hover and press darken the fill rather than lighten it, each step below the one before in
    // perceived brightness.
    EXPECT_LT (hover.getPerceivedBrightness(), rest.getPerceivedBrightness());
    EXPECT_LT (pressed.getPerceivedBrightness(), hover.getPerceivedBrightness());

    button.setEnabled (false);
    // A disabled button halves the fill alpha: 0x80 within 1.
    EXPECT_NEAR (draw (false, false).getAlpha(), 0x80, 1);
}

TEST (LookAndFeelDrawing, ComboBoxMenuBarAndTooltipBackgrounds)
{
    LookAndFeel_KST lnf;
    {
        juce::ComboBox box;
        box.setLookAndFeel (&lnf);
        auto image = blankImage (100, 24);
        juce::Graphics g (image);
        // Only a frame is drawn: an outline at the top edge and nothing at the centre.
        lnf.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box);
        box.setLookAndFeel (nullptr);
        // Alpha is forced to 0xff before comparing, so a translucent outline still matches its
        // colour.
        EXPECT_TRUE (near (image.getPixelAt (50, 0).withAlpha ((juce::uint8) 0xff), Colour (KST_Colours::outline)));
        EXPECT_FALSE (isVisible (image.getPixelAt (50, 12)));
    }
    {
        juce::MenuBarComponent bar;
        auto image = blankImage (100, 20);
        juce::Graphics g (image);
        lnf.drawMenuBarBackground (g, 100, 20, false, bar);
        EXPECT_EQ (image.getPixelAt (50, 0), Colour (KST_Colours::lowerPanel));
        EXPECT_EQ (image.getPixelAt (50, 19), Colour (KST_Colours::lowerPanel));
        // Row 18 is near the menu-bar bottom colour while rows 0 and 19 are the lower-panel
        // colour, so the gradient ends one row above the last line.
        EXPECT_TRUE (near (image.getPixelAt (50, 18), Colour (KST_Colours::menuBarBottom), 2));
    }
    {
        auto image = blankImage (120, 30);
        juce::Graphics g (image);
        lnf.drawTooltip (g, "Cutoff", 120, 30);
        // The middle of the tooltip one row below its top is black, while the corner pixel is
        // mostly transparent, so the shape is rounded.
        EXPECT_EQ (image.getPixelAt (60, 1), Colour (KST_Colours::black));
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80);
        EXPECT_TRUE (anyPixel (image, image.getBounds(), [] (Colour c) { return near (c, Colour (0xffdddddd), 6); }));
        // Text pixels come near 0xffdddddd, but no red channel may exceed 0xe4.
        EXPECT_FALSE (anyPixel (image, image.getBounds(), [] (Colour c) { return c.getRed() > 0xe4; }));
    }
}

//==============================================================================
TEST (ComboBoxLookAndFeels, BankChooserOutlineAndArrow)
{
    KST_BankComboboxLnf lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 100, 24);
    box.addItem ("My Subs", 1);
    box.setSelectedId (1, juce::dontSendNotification);

    const auto snapshot = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (50, 0), Colour (KST_Colours::outline));
    // The arrow: 6 wide, right edge 10 pixels inside the box's, vertically centred.
    EXPECT_TRUE (anyPixel (snapshot, { 84, 10, 6, 4 }, isGrey));
    // Nothing is drawn right of the arrow, or in the 4 columns left of it.
    EXPECT_FALSE (anyPixel (snapshot, { 90, 2, 8, 20 }, isVisible));
    EXPECT_FALSE (anyPixel (snapshot, { 80, 2, 4, 20 }, isVisible));

    auto pressed = blankImage (100, 24);
    {
        juce::Graphics g (pressed);
        lnf.drawComboBox (g, 100, 24, true, 0, 0, 0, 0, box);
    }
    // Pressing changes the outline to this exact ARGB.
    EXPECT_EQ (pressed.getPixelAt (50, 0).getARGB(), 0xff797979u);
    box.setLookAndFeel (nullptr);
}

TEST (ComboBoxLookAndFeels, FadingLookDrawsNothingAndLetsClicksReachTheBox)
{
    KST_FadingComboboxLnf lnf;
    // The fade starts at 0; the loop also tries 1 and calls fadeChanged, so the look can react to
    // the new amount.
    EXPECT_EQ (lnf.fadeAmount, 0.0f);
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 100, 20);
    box.setVisible (true);
    box.addItem ("Tube", 1);
    box.setSelectedId (1, juce::dontSendNotification);

    for (float fade : { 0.0f, 1.0f })
    {
        lnf.fadeAmount = fade;
        lnf.fadeChanged();
        const auto snapshot = box.createComponentSnapshot (box.getLocalBounds());
        EXPECT_FALSE (anyPixel (snapshot, snapshot.getBounds(), isVisible)) << fade;
    }
    // Hit-testing still returns the box itself, so clicks reach it even though nothing is drawn.
    EXPECT_EQ (box.getComponentAt (20, 10), &box);
    box.setLookAndFeel (nullptr);
}

TEST (ComboBoxLookAndFeels, FilterTypeFaceShowsCurveNameAndArrow)
{
    KST_FilterTypePopLnf lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 80, 24);
    box.addItem ("lp", 1);
    box.addItem ("bp", 2);
    box.addItem ("xx", 3);

    // With id 2 selected, the picture shows at x 8 to 25 with the 6 columns before it empty, the
    // name falls in x 30 to 59, and the arrow in 69 to 74.
    box.setSelectedId (2, juce::dontSendNotification);
    auto snapshot = box.createComponentSnapshot (box.getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (40, 0), Colour (KST_Colours::frame));
    EXPECT_EQ (snapshot.getPixelAt (0, 0), Colour (KST_Colours::frame)); // square corners
    EXPECT_TRUE (anyPixel (snapshot, { 8, 8, 18, 8 }, isYellow));
    EXPECT_FALSE (anyPixel (snapshot, { 2, 2, 6, 20 }, isVisible));
    EXPECT_TRUE (anyPixel (snapshot, { 30, 4, 30, 16 }, isYellow));
    EXPECT_TRUE (anyPixel (snapshot, { 69, 10, 6, 4 }, isGrey));
    EXPECT_FALSE (anyPixel (snapshot, { 75, 2, 4, 20 }, isVisible));

    box.setSelectedId (3, juce::dontSendNotification);
    snapshot = box.createComponentSnapshot (box.getLocalBounds());
    // With id 3 selected, the picture column stays empty and only the name is drawn.
    EXPECT_FALSE (anyPixel (snapshot, { 2, 2, 27, 20 }, isVisible));
    EXPECT_TRUE (anyPixel (snapshot, { 30, 4, 30, 16 }, isYellow));

    struct Case
    {
        bool down;
        juce::uint32 outline;
    };
    // Pressing changes the frame from the rest colour to the pressed one, at the bottom edge and
    // at the square corner alike.
    for (const auto& c : { Case { false, 0xff414141 }, Case { true, 0xff5b5b5b } })
    {
        auto image = blankImage (80, 24);
        juce::Graphics g (image);
        lnf.drawComboBox (g, 80, 24, c.down, 0, 0, 0, 0, box);
        EXPECT_EQ (image.getPixelAt (40, 23).getARGB(), c.outline);
        EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), c.outline);
    }
    box.setLookAndFeel (nullptr);
}

TEST (ComboBoxLookAndFeels, FilterTypePopupRowsShowTheirCurves)
{
    KST_FilterTypePopLnf lnf;
    // Built from text, type and id; type 1 with id 2 yields a picture.
    const KST_FilterTypePopItem item ("bp", 1, 2);
    ASSERT_NE (item.image, nullptr);
    const Rectangle<int> area (0, 0, 100, 20);
    const Rectangle<int> column (6, 1, 30, 18);

    struct Case
    {
        bool ticked;
        bool darkCurve, lightCurve;
    };
    // A ticked row draws the picture dark and an unticked one light, the same as the text rule for
    // ordinary rows.
    for (const auto& c : { Case { true, true, false }, Case { false, false, true } })
    {
        auto image = blankImage (100, 20);
        {
            juce::Graphics g (image);
            lnf.drawPopupMenuItem (g, area, false, true, false, c.ticked, false, item.text, {}, item.image.get(),
                                   nullptr);
        }
        EXPECT_EQ (anyPixel (image, column, isDark), c.darkCurve) << c.ticked;
        EXPECT_EQ (anyPixel (image, column, isLight), c.lightCurve) << c.ticked;
        // The curve is centred in its column: as far from its left edge as from its right.
        int left = 100, right = -1;
        // Finds the first and last columns holding picture pixels; left starts past the column and
        // right before it, so an empty column fails the check.
        for (int x = column.getX(); x < column.getRight(); ++x)
            if (anyPixel (image, { x, 1, 1, 18 }, c.ticked ? isDark : isLight))
                left = std::min (left, x), right = std::max (right, x);
        // The left margin must equal the right margin within 1 pixel.
        EXPECT_NEAR (left - column.getX(), column.getRight() - 1 - right, 1) << c.ticked;
    }
    // The item's own image stays white: only the drawn copy is recoloured.
    auto again = blankImage (100, 20);
    {
        juce::Graphics g (again);
        lnf.drawPopupMenuItem (g, area, false, true, false, false, false, item.text, {}, item.image.get(), nullptr);
    }
    // Drawn unticked after a ticked draw, the picture is light again, so the ticked draw left the
    // stored image unchanged.
    EXPECT_TRUE (anyPixel (again, column, isLight));
}

TEST (ComboBoxLookAndFeels, FilterTypeItems)
{
    struct Case
    {
        const char* text;
        int type, id;
        bool hasImage;
    };
    // Types 0 to 2 carry a picture and type 3 none; every item has an empty link.
    const Case cases[] = { { "lp", 0, 1, true }, { "bp", 1, 2, true }, { "hp", 2, 3, true }, { "x", 3, 4, false } };
    for (const auto& c : cases)
    {
        KST_FilterTypePopItem item (c.text, c.type, c.id);
        EXPECT_EQ (item.text, juce::String (c.text));
        EXPECT_EQ (item.itemID, c.id);
        EXPECT_EQ (item.image != nullptr, c.hasImage) << c.text;
        EXPECT_TRUE (item.getLink().isEmpty());
    }
}
