/*
 * Tests the binary container that preset files use, and the preset object read from and written to
 * it. Blocks are built by hand with the local helper: four fixed bytes, a four-byte length (low
 * byte first, as these tests write it), then the text. The container tests need no files. The
 * preset tests that resolve or write paths run under a ScopedMainFolder, so every file lands in a
 * fresh folder that is removed afterwards. The decode cases pin which malformed blocks, text
 * encodings and character references come back as null.
 */
#include "test_content_fixtures.h"

#include "content/KST_BinaryXml.h"

#include <gtest/gtest.h>

#include <limits>

using content_test::ScopedMainFolder;

namespace
{
    // Each value adds one byte, the first byte of the int's storage (the low byte on a
    // little-endian machine), so values must stay within 0..255.
    juce::MemoryBlock bytes (std::initializer_list<int> values, const char* text = nullptr)
    {
        juce::MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);
        // The text goes in without its terminating zero; null leaves a header-only block.
        if (text != nullptr)
            block.append (text, std::strlen (text));
        return block;
    }
}

TEST (ContentContainer, SmallPresetBytes)
{
    juce::XmlElement root ("mirel_preset");
    auto* info = root.createNewChildElement ("info");
    info->setAttribute ("name", "A&B");
    info->setAttribute ("uuid", "u");
    auto* p = root.createNewChildElement ("parameter");
    p->setAttribute ("uniqueId", "x");
    p->setAttribute ("value", (double) (3.0f / 7.0f));

    // 3/7 rounded to float and widened to double prints as 0.4285714328289032, and the ampersand
    // in the name is escaped.
    const juce::String text = "<mirel_preset><info name=\"A&amp;B\" uuid=\"u\"/>"
                              "<parameter uniqueId=\"x\" value=\"0.4285714328289032\"/></mirel_preset>";
    // The byte count excludes the zero appended below, so the stored length covers the text alone.
    const auto n = (int) text.getNumBytesAsUTF8();

    // The text is shorter than 65536 bytes, so only the two low length bytes are non-zero.
    auto expected = bytes ({ 0x56, 0x43, 0x32, 0x21, n & 0xff, (n >> 8) & 0xff, 0, 0 }, text.toRawUTF8());
    // The encoder ends the block with one zero byte that the stored length does not count.
    expected.append ("", 1);

    EXPECT_EQ (KST_BinaryXml::encode (root), expected);
}

TEST (ContentContainer, DecodingRefusesMalformedBlocks)
{
    const char* xml = "<mirel_preset/>";
    const int n = (int) std::strlen (xml);
    const char* declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <mirel_preset/>";
    const int d = (int) std::strlen (declared);

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool decodes;
    };
    // The stored length, not the block size, decides how much text is parsed: "damaged end" stops
    // at 20 bytes inside a broken closing tag, and "truncated" claims 20 bytes more than follow.
    const Case cases[] = {
        { "valid", bytes ({ 0x56, 0x43, 0x32, 0x21, n, 0, 0, 0 }, xml), true },
        { "with declaration", bytes ({ 0x56, 0x43, 0x32, 0x21, d, 0, 0, 0 }, declared), true },
        { "eight bytes", bytes ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0 }), false },
        { "other magic", bytes ({ 0x56, 0x43, 0x32, 0x22, n, 0, 0, 0 }, xml), false },
        { "zero length", bytes ({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0 }, xml), false },
        { "top bit set", bytes ({ 0x56, 0x43, 0x32, 0x21, n, 0, 0, 0x80 }, xml), false },
        { "truncated", bytes ({ 0x56, 0x43, 0x32, 0x21, n + 20, 0, 0, 0 }, xml), false },
        { "damaged end", bytes ({ 0x56, 0x43, 0x32, 0x21, 20, 0, 0, 0 }, "<a><b/></a~         "), false },
        { "not xml", bytes ({ 0x56, 0x43, 0x32, 0x21, 5, 0, 0, 0 }, "<<<<<"), false },
        // A multi-byte character cut off at the end once made the parser read past the text.
        { "cut-off UTF-8", bytes ({ 0x56, 0x43, 0x32, 0x21, 23, 0, 0, 0 }, "<a><b n=\"Bass \xe6\"/></a>\xe6"), false },
        // An overlong form passes the framework's own test, and its strings then copy more bytes
        // than they made room for.
        { "overlong UTF-8", bytes ({ 0x56, 0x43, 0x32, 0x21, 14, 0, 0, 0 }, "<a n=\"\xf0\x86\x91\xac\"/> "), false },
        { "surrogate in UTF-8", bytes ({ 0x56, 0x43, 0x32, 0x21, 13, 0, 0, 0 }, "<a n=\"\xed\xa0\x80\"/> "), false },
        { "four-byte UTF-8", bytes ({ 0x56, 0x43, 0x32, 0x21, 13, 0, 0, 0 }, "<a n=\"\xf0\x9f\x8e\xb8\"/>"), true },
        // The framework's parser never ends on a processing instruction followed by text.
        { "processing instruction inside", bytes ({ 0x56, 0x43, 0x32, 0x21, 13, 0, 0, 0 }, "<a><?p?>x</a>"), false },
        { "second declaration", bytes ({ 0x56, 0x43, 0x32, 0x21, 21, 0, 0, 0 }, "<?xml?><a><?xml?></a>"), false },
    };

    // Only whether decode returns null is checked, not the tree it builds.
    for (const auto& c : cases)
        EXPECT_EQ (KST_BinaryXml::decode (c.block) != nullptr, c.decodes) << c.what;

    // Character references: those the framework writes are read; the parser would step past
    // the text on one cut off or too long, and take any number for a character.
    struct Reference
    {
        const char* text;
        bool decodes;
    };
    const Reference references[] = {
        { "<a n=\"x&amp;y&lt;&gt;&quot;&apos;&#10;&#x263a;\"/>", true },
        { "<a>&#xhhhhhhhhh</a>", false },
        { "<a>&#x1234567;</a>", false },
        { "<a>&#12345678;</a>", false },
        { "<a>&#1114112;</a>", false },
        { "<a>&#55296;</a>", false },
        { "<a>&#0;</a>", false },
        { "<a>&#;</a>", false },
        { "<a>&unknown;</a>", false },
        { "<a>& </a>", false },
        { "<a>x&#x", false },
    };
    for (const auto& r : references)
    {
        // The stored length is the whole reference text, so any cut-off reference sits at the very
        // end of what is parsed.
        const auto length = (int) std::strlen (r.text);
        EXPECT_EQ (KST_BinaryXml::decode (bytes ({ 0x56, 0x43, 0x32, 0x21, length, 0, 0, 0 }, r.text)) != nullptr,
                   r.decodes)
            << r.text;
    }

    // A null data pointer with a non-zero size still gives null.
    EXPECT_EQ (KST_BinaryXml::decode (nullptr, 20), nullptr);
}

// The framework's number readers overflow on ten digits or more; these read what is meant.
TEST (ContentContainer, NumbersOfAnyLengthAreRead)
{
    struct DoubleCase
    {
        const char* text;
        double value;
    };
    // Leading spaces are skipped and text that is not a number reads as 0; an exponent past the
    // range of a double saturates to infinity or zero, while leading zeros in it cost nothing.
    const DoubleCase doubles[] = {
        { "0.4285714328289032", 0.4285714328289032 },
        { "1.0e-06", 1.0e-6 },
        { " -2.5E3", -2500.0 },
        { "abc", 0.0 },
        { "1e000000000002", 100.0 },
        { "1e6666666666", std::numeric_limits<double>::infinity() },
        { "-1e+6666666666", -std::numeric_limits<double>::infinity() },
        { "1e-6666666666", 0.0 },
    };
    for (const auto& c : doubles)
        EXPECT_EQ (KST_BinaryXml::readDouble (c.text), c.value) << c.text;

    struct IntCase
    {
        const char* text;
        int value;
    };
    // Results outside int clamp to its limits, e.g. eleven nines read as the largest int.
    const IntCase ints[] = {
        { "45", 45 },
        { " -7", -7 },
        { "000000000000012", 12 },
        { "99999999999", std::numeric_limits<int>::max() },
        { "-99999999999", std::numeric_limits<int>::min() },
        { "x", 0 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (KST_BinaryXml::readInt (c.text), c.value) << c.text;
}

TEST (ContentPreset, ConstructorsAndInfo)
{
    ScopedMainFolder main;

    // A default preset writes only an info child with three attributes in a fixed order; it has no
    // file and sits in the "My Subs" bank.
    const KST_Preset fresh;
    auto xml = fresh.createXml();
    ASSERT_EQ (xml->getNumChildElements(), 1);
    auto* info = xml->getChildElement (0);
    EXPECT_EQ (info->getTagName(), "info");
    ASSERT_EQ (info->getNumAttributes(), 3);
    EXPECT_EQ (info->getAttributeName (0), "name");
    EXPECT_EQ (info->getAttributeValue (0), "Untitled");
    EXPECT_EQ (info->getAttributeName (1), "uuid");
    EXPECT_TRUE (info->getAttributeValue (1).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (info->getAttributeValue (1).length(), 32);
    EXPECT_EQ (info->getAttributeName (2), "product_uuid");
    EXPECT_EQ (info->getAttributeValue (2), "1.0");
    EXPECT_EQ (fresh.getBank(), "My Subs");
    EXPECT_EQ (fresh.getFile(), juce::File());
    // Each default construction draws a new uuid.
    EXPECT_NE (KST_Preset().getUuid(), fresh.getUuid());

    // The path is Patches/bank/name.mirl; the dot inside the name stays and the extension is
    // appended.
    const KST_Preset named ("Bass 1.5", "Deep");
    EXPECT_EQ (named.getFile(), main.patches().getChildFile ("Deep/Bass 1.5.mirl"));
    EXPECT_EQ (named.getBankImageFile(), main.patches().getChildFile ("Deep/bank.png"));

    // Read back from a file: bank from the folder, the rest from the info; the version is
    // taken from where it is written.
    const auto file = main.patches().getChildFile ("Warm/x.mirl");
    // The file's folder ("Warm") differs from the bank the preset was made with, so the bank read
    // back comes from the folder.
    ASSERT_TRUE (content_test::writePresetFile (file, *named.createXml()));
    const KST_Preset listed (file);
    EXPECT_EQ (listed.getName(), "Bass 1.5");
    EXPECT_EQ (listed.getUuid(), named.getUuid());
    EXPECT_EQ (listed.getVersion(), "1.0");
    EXPECT_EQ (listed.getBank(), "Warm");
    EXPECT_TRUE (listed.getMaker().isEmpty());
    EXPECT_FALSE (listed.isFavorited());

    EXPECT_FALSE (listed.isDamaged());

    // A file that cannot be read goes by its file name and says it is damaged.
    const KST_Preset unreadable (main.patches().getChildFile ("Warm/missing.mirl"));
    EXPECT_EQ (unreadable.getName(), "missing");
    EXPECT_TRUE (unreadable.isDamaged());
    EXPECT_TRUE (unreadable.getUuid().isEmpty());
}

TEST (ContentPreset, ReadInfoRules)
{
    KST_Preset preset;
    const auto before = preset.getUuid();

    // A root that is not a preset is ignored, so name and uuid stay as they were.
    auto state = juce::parseXML ("<stateinformation><info name=\"X\"/></stateinformation>");
    preset.readInfo (*state);
    EXPECT_EQ (preset.getName(), "Untitled");
    EXPECT_EQ (preset.getUuid(), before);

    // Tag names match in any case, and when there are several info elements the last wins wholly:
    // its missing uuid empties the one the first set, and " yes" does not count as favourited.
    auto upper = juce::parseXML ("<MIREL_PRESET><INFO name=\"First\" uuid=\"a\" favorited=\" yes\"/>"
                                 "<info name=\"Last\" version=\"0.9\"/></MIREL_PRESET>");
    preset.readInfo (*upper);
    EXPECT_EQ (preset.getName(), "Last");
    EXPECT_EQ (preset.getUuid(), "");
    EXPECT_FALSE (preset.isFavorited());
    EXPECT_EQ (preset.getVersion(), "0.9");

    // Only "1" marks a favourite here; an info without a version gives "error".
    auto favourite = juce::parseXML ("<mirel_preset><info name=\"F\" favorited=\"1\"/></mirel_preset>");
    preset.readInfo (*favourite);
    EXPECT_TRUE (preset.isFavorited());
    EXPECT_EQ (preset.getVersion(), "error");
}

TEST (ContentPreset, Tags)
{
    // The tags are the bank, plus "Favorites" once the preset is favourited; matching is
    // case-sensitive, needs one shared tag, and an empty filter matches nothing.
    KST_Preset preset ("Sub", "Deep");
    EXPECT_EQ (preset.getTags(), juce::StringArray ("Deep"));
    preset.setFavorited (true);
    EXPECT_EQ (preset.getTags(), juce::StringArray ("Deep", "Favorites"));

    EXPECT_TRUE (preset.matchesTags ({ "Favorites" }));
    EXPECT_TRUE (preset.matchesTags ({ "Other", "Deep" }));
    EXPECT_FALSE (preset.matchesTags ({ "favorites" }));
    EXPECT_FALSE (preset.matchesTags ({ "deep" }));
    EXPECT_FALSE (preset.matchesTags ({}));
}
