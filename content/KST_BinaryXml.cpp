#include "content/KST_BinaryXml.h"

namespace
{
    const juce::uint8 magic[4] = { 0x56, 0x43, 0x32, 0x21 };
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
    if (! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length))
        return nullptr;

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length);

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

std::unique_ptr<juce::XmlElement> KST_BinaryXml::readFile (const juce::File& file)
{
    juce::MemoryBlock block;
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || file.getSize() > maxFileBytes
        || ! file.loadFileAsData (block))
        return nullptr;
    return decode (block);
}
