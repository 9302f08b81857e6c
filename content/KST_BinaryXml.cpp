#include "content/KST_BinaryXml.h"

#include "core/framework/KST_GuardedRead.h"

#include <limits>

namespace
{
    const juce::uint8 magic[4] = { 0x56, 0x43, 0x32, 0x21 };

    bool startsWithIgnoringCase (const char* text, const char* end, const char* word)
    {
        for (; *word != 0; ++word, ++text)
            if (text >= end || juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (juce::uint8) *text) != *word)
                return false;
        return true;
    }

    // Every "&" starts one of the five named references or a numeric one of at most seven
    // decimal or six hexadecimal digits naming a Unicode character, closed by ";".
    bool hasOnlyWellFormedReferences (const char* text, size_t length)
    {
        const char* const end = text + length;
        for (const char* p = text; p < end; ++p)
        {
            if (*p != '&')
                continue;

            ++p;
            bool named = false;
            for (const char* word : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                named = named || startsWithIgnoringCase (p, end, word);
            if (named)
                continue;

            if (p >= end || *p != '#')
                return false;
            ++p;

            const bool hex = p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;

            juce::uint32 value = 0;
            int digits = 0;
            for (; p < end && *p != ';'; ++p)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) *p)
                                      : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
                if (digit < 0 || ++digits > (hex ? 6 : 7))
                    return false;
                value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (p >= end || digits == 0 || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
        }
        return true;
    }

    // The position after the optional blanks and sign, and whether the sign was a minus.
    juce::CharPointer_UTF8 afterSign (const juce::String& text, bool& negative)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        return p;
    }

    // The number of digits of the run at p, leading zeros not counted; p moves past the run.
    int significantDigits (juce::CharPointer_UTF8& p)
    {
        int digits = 0;
        for (; p.isDigit(); ++p)
            if (digits > 0 || *p != '0')
                ++digits;
        return digits;
    }

    constexpr int safeDigits = 9;
}

juce::MemoryBlock KST_BinaryXml::encode (const juce::XmlElement& element)
{
    const auto text = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto numBytes = text.getNumBytesAsUTF8();

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write (magic, sizeof (magic));
    out.writeInt ((int) (juce::uint32) numBytes); // little-endian
    out.write (text.toRawUTF8(), numBytes);
    out.writeByte (0);
    out.flush();
    return block;
}

std::unique_ptr<juce::XmlElement> KST_BinaryXml::decode (const void* data, size_t size)
{
    if (data == nullptr || size < 9 || std::memcmp (data, magic, sizeof (magic)) != 0)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length == 0 || (length & 0x80000000u) != 0 || (size_t) length > size - 8)
        return nullptr;

    // The framework's parser can step past the end of text that is not valid UTF-8.
    if (! isStrictUtf8 (bytes + 8, length))
        return nullptr;

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);

    // The framework's parser steps past the end of the text on a numeric character reference
    // that is cut off or too long, and takes any number for a character.
    if (! hasOnlyWellFormedReferences (bytes + 8, length))
        return nullptr;

    // The framework's parser loops for ever on a processing instruction followed by text
    // inside an element. This system writes none: any "<?" but a leading declaration is
    // refused.
    const auto body = text.trimStart();
    int afterDeclaration = 0;
    if (body.startsWith ("<?xml"))
    {
        afterDeclaration = body.indexOf ("?>");
        if (afterDeclaration < 0)
            return nullptr;
        afterDeclaration += 2;
    }
    if (body.indexOf (afterDeclaration, "<?") >= 0)
        return nullptr;

    auto element = juce::XmlDocument::parse (text);
    if (element == nullptr)
        return nullptr;

    // The parser forgives a damaged end of the document (a closing tag without its bracket);
    // a block whose text does not end by closing its root is refused as damaged.
    const auto trimmed = text.trimEnd();
    const bool closed = trimmed.endsWith ("</" + element->getTagName() + ">")
                        || (element->getFirstChildElement() == nullptr && trimmed.endsWith ("/>"));
    return closed ? std::move (element) : nullptr;
}

std::unique_ptr<juce::XmlElement> KST_BinaryXml::decode (const juce::MemoryBlock& block)
{
    return decode (block.getData(), block.getSize());
}

bool KST_BinaryXml::isStrictUtf8 (const char* text, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = (juce::uint8) text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        juce::uint32 code = 0, smallest = 0;
        if ((lead & 0xe0) == 0xc0)
            length = 2, code = lead & 0x1fu, smallest = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            length = 3, code = lead & 0x0fu, smallest = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            length = 4, code = lead & 0x07u, smallest = 0x10000;
        else
            return false;

        if (numBytes - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = (juce::uint8) text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

double KST_BinaryXml::readDouble (const juce::String& text)
{
    bool negative = false;
    auto p = afterSign (text, negative);
    while (p.isDigit() || *p == '.')
        ++p;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        const bool negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (significantDigits (p) > safeDigits)
        {
            const double magnitude = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
            return negative ? -magnitude : magnitude;
        }
    }
    return text.getDoubleValue();
}

int KST_BinaryXml::readInt (const juce::String& text)
{
    bool negative = false;
    auto p = afterSign (text, negative);
    if (significantDigits (p) > safeDigits)
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return text.getIntValue();
}

std::unique_ptr<juce::XmlElement> KST_BinaryXml::readFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (KST_GuardedRead::readWhole (file, maxFileBytes, block) != KST_GuardedRead::Outcome::opened)
        return nullptr;
    return decode (block);
}
