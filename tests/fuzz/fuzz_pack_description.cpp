// libFuzzer harness for the pack description reader, in memory: the bank name and the sample
// records that a pack asks for, with the checks made before anything is written. A
// description that is taken must read the same when written back from what was read.
//
// An input that begins with the container's magic is the whole description file; any other
// input is the XML text inside one (see FuzzSupport.h).
#include "FuzzSupport.h"
#include "content/KST_BankExportManager.h"

#include <cmath>

namespace
{
    tolvane_fuzz::Scratch* scratch = nullptr;

    void shutDown()
    {
        delete scratch;
        scratch = nullptr;
    }

    bool sameText (const SampleRecord& a, const SampleRecord& b)
    {
        return a.name == b.name && a.local_path == b.local_path && a.hash == b.hash && a.uuid == b.uuid
               && a.midiNote == b.midiNote && a.tags == b.tags && a.type == b.type && a.primaryTag == b.primaryTag
               && a.source == b.source && a.itemId == b.itemId;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    scratch = new tolvane_fuzz::Scratch();
    std::atexit (shutDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using Manager = KST_BankExportManager;
    const auto block = tolvane_fuzz::containerOf (data, size);

    juce::String name;
    juce::Array<SampleRecord> records;
    if (! Manager::readDescription (block, name, records))
        return 0;

    if (! KST_FileManager::isSafeName (name))
        tolvane_fuzz::fail ("a description with an unsafe bank name was taken");

    juce::XmlElement xml ("tolvane_pack");
    xml.setAttribute ("name", name);
    for (const auto& record : records)
        xml.addChildElement (Manager::sampleRecordToPropertySet (record).createXml ("sample").release());

    juce::String nameAgain;
    juce::Array<SampleRecord> again;
    if (! Manager::readDescription (KST_BinaryXml::encode (xml), nameAgain, again))
        tolvane_fuzz::fail ("a description written from a read one is refused");
    if (nameAgain != name || again.size() != records.size())
        tolvane_fuzz::fail ("a description written from a read one reads differently");

    for (int i = 0; i < records.size(); ++i)
    {
        const auto& a = records.getReference (i);
        const auto& b = again.getReference (i);
        if (! sameText (a, b) || (std::isfinite (a.detectedPitch) && a.detectedPitch != b.detectedPitch))
            tolvane_fuzz::fail ("a sample record written from a read one reads differently");
    }
    return 0;
}
