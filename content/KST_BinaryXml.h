#pragma once

#include <juce_core/juce_core.h>

// The binary XML container of preset files, the plug-in state and the pack description:
// the magic "VC2!", the text length n as unsigned 32-bit little-endian, n bytes of UTF-8 XML
// text on one line, and one zero byte.
namespace KST_BinaryXml
{
    // The element's one-line text without an XML declaration.
    juce::MemoryBlock encode (const juce::XmlElement& element);

    // The document element, or null when the block is shorter than 9 bytes, lacks the magic,
    // has a zero length or one with the top bit set, is shorter than its length field says
    // (a truncated block), or holds text that is not valid UTF-8, does not parse, holds a
    // processing instruction other than a leading declaration, or does not end by closing its
    // root element. Text with or without an XML declaration is accepted.
    std::unique_ptr<juce::XmlElement> decode (const void* data, size_t size);
    std::unique_ptr<juce::XmlElement> decode (const juce::MemoryBlock& block);

    // Files come from outside: one larger than this is not read at all, so that a huge file
    // placed among the presets or in a pack cannot exhaust the host's memory. Real preset
    // files and pack descriptions are a few hundred kilobytes at most.
    constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    // Reads the whole file and decodes it; null when it is not a regular file (a pipe, a
    // device), cannot be read or is larger than maxFileBytes.
    std::unique_ptr<juce::XmlElement> readFile (const juce::File& file);

    // Text in strict UTF-8 up to its first zero byte or its end: no overlong forms, no
    // surrogates, nothing above U+10FFFF. The framework's own test lets overlong forms pass,
    // and its strings then copy more bytes than they made room for.
    bool isStrictUtf8 (const char* text, size_t numBytes);

    // Numbers in the text of these documents, read as the framework reads them, except that
    // its readers overflow an int on a run of ten or more digits (an exponent, an integer):
    // there these give what the number means, an infinity or zero for a huge exponent and the
    // largest or smallest int for a huge integer.
    double readDouble (const juce::String& text);
    int readInt (const juce::String& text);

    // Element names in these documents are compared ignoring case. The framework's hasTagName
    // compares so too, but asserts when a name matches in another case, which files from
    // outside may well do.
    inline bool tagIs (const juce::XmlElement& element, juce::StringRef name)
    {
        return element.getTagName().equalsIgnoreCase (name);
    }
}
