// libFuzzer harness for the preset reader, in memory: the input is the XML text of a preset
// file (wrapped in the container as the file would hold it), read as the browser lists it
// (KST_Preset's info) and applied as a loaded preset to the parameters of the content side of
// a processor, with the reference to the preset's sample. A preset that is taken must come
// back the same when the element that a save writes from it is applied again.
#include "FuzzSupport.h"
#include "tests/test_content_fixtures.h"

namespace
{
    struct Host
    {
        tolvane_fuzz::Scratch scratch;
        std::unique_ptr<content_test::ContentProcessor> processor;
    };

    Host* host = nullptr;

    void shutDown()
    {
        if (host == nullptr)
            return;
        host->processor.reset();
        delete host;
        host = nullptr;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    host = new Host();
    host->processor = std::make_unique<content_test::ContentProcessor>();
    tolvane_fuzz::drainMessages();
    std::atexit (shutDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& presets = *host->processor->presets;
    const auto file = tolvane_fuzz::wrapText (data, size);
    const auto xml = KST_BinaryXml::decode (file);

    KST_Preset listed;
    if (xml != nullptr)
        listed.readInfo (*xml);

    KST_Preset loaded;
    if (presets.applyPresetXml (xml.get(), loaded))
    {
        // The element as a save writes it, applied again, leaves everything as it was. (The
        // state harness takes the same path through the text of the container.)
        const auto written = presets.createPresetXml (loaded);

        KST_Preset again;
        if (! presets.applyPresetXml (written.get(), again))
            tolvane_fuzz::fail ("a preset written from a loaded preset is refused");
        if (again.getName() != loaded.getName() || again.getUuid() != loaded.getUuid()
            || ! presets.createPresetXml (again)->isEquivalentTo (written.get(), false))
            tolvane_fuzz::fail ("a loaded preset written and applied again changed");
    }

    tolvane_fuzz::drainMessages();
    return 0;
}
