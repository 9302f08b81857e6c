/*
 * Builds preset test data: an XML tree with an info child carrying the name and uuid, plus one
 * parameter child per pair, and writes any element to disk in KST_BinaryXml's encoding.
 */
#include "test_content_fixtures.h"

#include "content/KST_BinaryXml.h"

namespace content_test
{
    bool writePresetFile (const juce::File& file, const juce::XmlElement& element)
    {
        const auto block = KST_BinaryXml::encode (element);
        // The parent folder is made first; if that fails, the && stops before any write and false
        // is returned.
        return file.getParentDirectory().createDirectory() && file.replaceWithData (block.getData(), block.getSize());
    }

    std::unique_ptr<juce::XmlElement> makePresetXml (const juce::String& name, const juce::String& uuid,
                                                     std::initializer_list<std::pair<const char*, const char*>> values)
    {
        auto xml = std::make_unique<juce::XmlElement> ("mirel_preset");
        auto* info = xml->createNewChildElement ("info");
        info->setAttribute ("name", name);
        info->setAttribute ("uuid", uuid);
        info->setAttribute ("product_uuid", "1.0");
        // Pairs become parameter children in list order; an empty list leaves only the info child.
        for (const auto& [identifier, value] : values)
        {
            auto* p = xml->createNewChildElement ("parameter");
            p->setAttribute ("uniqueId", identifier);
            p->setAttribute ("value", value);
        }
        return xml;
    }
}
