// libFuzzer harness for the plug-in state that a host hands back, in memory: the container,
// the "stateinformation" walk and every preset element it holds, applied to the parameters of
// the content side of a processor (settings, parameters, preset manager; no engine, no disk
// write per input). A state that is taken must come back the same when the preset it left is
// written as a state and loaded again.
//
// An input that begins with the container's magic is the whole blob; any other input is the
// XML text inside one (see FuzzSupport.h).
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

    juce::MemoryBlock stateOf (const juce::XmlElement& preset)
    {
        juce::XmlElement state ("stateinformation");
        state.addChildElement (new juce::XmlElement (preset));
        return KST_BinaryXml::encode (state);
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
    const auto blob = tolvane_fuzz::containerOf (data, size);

    if (presets.loadStateInformation (blob.getData(), (int) blob.getSize()))
    {
        const auto taken = presets.getCurrentPresetXml();
        const auto again = stateOf (*taken);
        if (! presets.loadStateInformation (again.getData(), (int) again.getSize()))
            tolvane_fuzz::fail ("a state written from a loaded state is refused");
        if (! presets.getCurrentPresetXml()->isEquivalentTo (taken.get(), false))
            tolvane_fuzz::fail ("a loaded state written and loaded again changed");
    }

    tolvane_fuzz::drainMessages();
    return 0;
}
