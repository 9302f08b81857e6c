/*
 * Builds a preset's metadata in one of three ways: a fresh one with a new uuid, one placed under
 * the current Patches folder, or one read from a ".mirl" file through KST_BinaryXml. readInfo and
 * createXml turn that metadata into and back from a "mirel_preset" element with an "info" child.
 * getTags derives the tags from the bank and the favourite flag, and matchesTags compares them
 * with a filter.
 */
#include "content/KST_Preset.h"

#include "content/KST_BinaryXml.h"
#include "content/KST_FileManager.h"

KST_Preset::KST_Preset() : name ("Untitled"), uuid (createUuid()), version ("1.0"), maker ("KST"), bank ("My Subs") {}

KST_Preset::KST_Preset (const juce::String& newName, const juce::String& newBank)
    : name (newName), uuid (createUuid()), version ("1.0"), maker ("KST"), bank (newBank)
{
    file = KST_FileManager::currentPatchesFolder().getChildFile (bank).getChildFile (name + ".mirl");
}

KST_Preset::KST_Preset (const juce::File& presetFile)
    : file (presetFile), bank (presetFile.getParentDirectory().getFileName())
{
    auto xml = KST_BinaryXml::readFile (file);
    // A root that is not "mirel_preset" counts as damaged just like an unreadable file; uuid,
    // version and maker then stay empty.
    damaged = xml == nullptr || ! KST_BinaryXml::tagIs (*xml, "mirel_preset");
    if (damaged)
        name = file.getFileNameWithoutExtension();
    else
        readInfo (*xml);
}

juce::String KST_Preset::createUuid()
{
    return juce::Uuid().toString();
}

juce::StringArray KST_Preset::getTags() const
{
    // Example: bank "Bass", favourited, gives {"Bass", "Favorites"}; a filter {"Bass"} matches,
    // {"bass"} does not, because matchesTags compares case-sensitively.
    juce::StringArray tags (bank);
    if (favorited)
        tags.add ("Favorites");
    return tags;
}

bool KST_Preset::matchesTags (const juce::StringArray& tags) const
{
    for (const auto& own : getTags())
        if (tags.contains (own, false))
            return true;
    return false;
}

void KST_Preset::readInfo (const juce::XmlElement& element)
{
    if (! KST_BinaryXml::tagIs (element, "mirel_preset"))
        return;

    for (auto* info : element.getChildIterator())
    {
        if (! KST_BinaryXml::tagIs (*info, "info"))
            continue;

        // A missing attribute reads as an empty string, so an info without "uuid" clears the uuid
        // made at construction.
        name = info->getStringAttribute ("name");
        uuid = info->getStringAttribute ("uuid");
        favorited = info->getBoolAttribute ("favorited");
        // Written under "product_uuid"; "version" is still read for files that carry it.
        if (info->hasAttribute ("product_uuid"))
            version = info->getStringAttribute ("product_uuid");
        else
            version = info->getStringAttribute ("version", "error");
    }
}

std::unique_ptr<juce::XmlElement> KST_Preset::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("mirel_preset");
    auto* info = root->createNewChildElement ("info");
    info->setAttribute ("name", name);
    info->setAttribute ("uuid", uuid);
    // Written as "product_uuid", which readInfo prefers over "version"; the favourite flag is not
    // written here.
    info->setAttribute ("product_uuid", version);
    return root;
}

juce::File KST_Preset::getBankImageFile() const
{
    return KST_FileManager::currentPatchesFolder().getChildFile (bank).getChildFile ("bank").withFileExtension ("png");
}
