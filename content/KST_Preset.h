#pragma once

#include <juce_core/juce_core.h>

// A stored sound's metadata and its file. The preset manager compares presets by uuid.
class KST_Preset
{
public:
    // "Untitled" in bank "My Subs", a new uuid, no file.
    KST_Preset();
    // A new preset for Patches/bank/name.mirl (the extension is appended to the whole name).
    KST_Preset (const juce::String& name, const juce::String& bank);
    // A listed preset: bank from the parent folder's name, the rest from the file's "info".
    // A file that cannot be read or decoded is damaged: it is listed under its file name
    // (without the extension), with an empty uuid, so that the user can see it and deal with it.
    explicit KST_Preset (const juce::File& file);
    KST_Preset (const KST_Preset&) = default;
    KST_Preset& operator= (const KST_Preset&) = default;
    virtual ~KST_Preset() = default;

    static juce::String createUuid();

    void setName (const juce::String& newName) { name = newName; }
    void setBank (const juce::String& newBank) { bank = newBank; }
    void setFile (const juce::File& newFile) { file = newFile; }
    void setUuid (const juce::String& newUuid) { uuid = newUuid; }
    void setFavorited (bool shouldBeFavorite) { favorited = shouldBeFavorite; }

    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getUuid() const noexcept { return uuid; }
    const juce::String& getVersion() const noexcept { return version; }
    const juce::String& getMaker() const noexcept { return maker; }
    const juce::String& getBank() const noexcept { return bank; }
    bool isFavorited() const noexcept { return favorited; }
    // Made from a file that could not be read or decoded.
    bool isDamaged() const noexcept { return damaged; }

    // The bank, then "Favorites" for a favourite.
    juce::StringArray getTags() const;
    // True when any own tag equals any given tag exactly; false for an empty list.
    bool matchesTags (const juce::StringArray& tags) const;

    // Takes name, uuid, version and favourite flag from every "info" child (the last one
    // wins) of a "mirel_preset" element; any other element changes nothing.
    void readInfo (const juce::XmlElement& element);
    // "mirel_preset" with one "info" child: "name", "uuid", "product_uuid" (the version).
    std::unique_ptr<juce::XmlElement> createXml() const;

    // Patches/bank/bank.png, the bank's picture.
    juce::File getBankImageFile() const;

private:
    juce::File file;
    juce::String name, uuid, version, maker, bank;
    bool favorited = false;
    bool damaged = false;

    JUCE_LEAK_DETECTOR (KST_Preset)
};
