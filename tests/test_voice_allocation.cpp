// After warm-up, the audio thread's block loop allocates and frees nothing: notes, voice
// starts and stops and parameter automation all render from memory prepared beforehand.
// The shared counter sees both the C allocator (juce::HeapBlock, AudioBuffer::setSize) and
// operator new; run with TOLVANE_TRACE_ALLOCATIONS set to see where a counted call came from.
#include "AllocationCounter.h"
#include "SoundCheck.h"
#include "test_voice_fixture.h"
#include "tests/rtsan/VoicePerformance.h"

#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using allocation_test::AllocationCounter;

TEST (AllocationGuardTest, CountsEveryKindOfAllocationOnItsOwnThreadOnly)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    struct alignas (64) Wide
    {
        float f[16];
    };
    // The optimiser may drop an allocation whose memory nobody looks at.
    static const auto keep = [] (const void* p) { asm volatile("" : : "r"(p) : "memory"); };
    const std::pair<const char*, std::function<void()>> kinds[] = {
        { "operator new", [] { auto* p = new int (3); keep (p); delete p; } },
        { "operator new[]", [] { auto* p = new char[40]; keep (p); delete[] p; } },
        { "aligned operator new", [] { auto p = std::make_unique<Wide>(); keep (p.get()); } },
        { "std::vector", [] { std::vector<float> v (100); keep (v.data()); } },
        { "juce::String", [] { juce::String text ("a string long enough to need the heap"); keep (text.toRawUTF8()); } },
        { "juce::HeapBlock (malloc)", [] { juce::HeapBlock<float> block (256); keep (block.get()); } },
        { "AudioBuffer::setSize (calloc)", [] { juce::AudioBuffer<float> b; b.setSize (2, 128, false, true); keep (b.getReadPointer (0)); } },
        { "realloc", [] { juce::HeapBlock<float> block (16); block.realloc (4096); keep (block.get()); } },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 256) == 0) { keep (p); std::free (p); } } },
    };
    for (const auto& [name, allocate] : kinds)
    {
        AllocationCounter counter;
        allocate();
        EXPECT_GE (counter.allocations(), 1) << name;
        EXPECT_GE (counter.releases(), 1) << name;
    }

    // Another thread's allocations stay out of this thread's count, while it runs and after.
    AllocationCounter counter;
    std::thread (
        []
        {
        std::vector<int> elsewhere (1000);
        (void) elsewhere;
    }).detach();
    juce::Thread::sleep (20);
    const long before = counter.allocations();
    juce::Thread::sleep (20);
    EXPECT_EQ (counter.allocations(), before);
#endif
}

struct AllocationFreeRenderTest : voice_test::VoiceFixture
{
};

TEST_F (AllocationFreeRenderTest, NotesAndAutomationRenderWithoutHeapAllocation)
{
#if ! TOLVANE_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocation counting needs the C library's allocator";
#else
    for (int hostBlock : { 64, 100, 512 })
    {
        create (48000.0, hostBlock);

        std::vector<juce::AudioProcessorParameter*> automatable;
        for (auto* parameter : processor->getParameterList())
            if (parameter->isAutomatable())
                automatable.push_back (parameter);

        VoicePerformance performance (hostBlock);
        constexpr int numBlocks = VoicePerformance::numBlocks;
        auto& midi = performance.midi;
        juce::AudioBuffer<float> audio (2, hostBlock);

        auto automate = [&] (int block) { VoicePerformance::automate (automatable, block); };

        auto restoreDefaults = [&]
        {
            for (auto* parameter : automatable)
                parameter->setValue (parameter->getDefaultValue());
        };

        auto& none = performance.none;
        auto& noteOn = performance.noteOn;

        // A plain note that plays and dies away; true when the voice stopped within 30 s.
        auto playUntilStopped = [&] (bool counted)
        {
            const int stopsBefore = log.count (KST_MessageTypes::voiceStopped);
            const int limit = (int) (30.0 * 48000.0 / hostBlock);
            long heapCalls = 0;
            for (int block = 0; block < limit && log.count (KST_MessageTypes::voiceStopped) == stopsBefore; ++block)
            {
                auto& events = block == 0 ? noteOn : none;
                const juce::ScopedLock sl (processor->getCallbackLock());
                std::optional<AllocationCounter> counter;
                if (counted)
                    counter.emplace();
                processor->processBlock (audio, events);
                if (counter)
                    heapCalls += counter->allocations() + counter->releases();
            }
            return std::make_pair (log.count (KST_MessageTypes::voiceStopped) > stopsBefore, heapCalls);
        };

        // Warm-up: a plain note to its end, then the automated performance once.
        restoreDefaults();
        ASSERT_TRUE (playUntilStopped (false).first) << hostBlock;
        for (int block = 0; block < numBlocks; ++block)
        {
            automate (block);
            processHostBlock (audio, midi[(size_t) block]);
        }

        long heapCalls = 0;
        std::vector<float> performed;
        performed.reserve ((size_t) (numBlocks * hostBlock));
        for (int block = 0; block < numBlocks; ++block)
        {
            automate (block); // the host's automation writes, outside the block
            {
                const juce::ScopedLock sl (processor->getCallbackLock());
                AllocationCounter counter;
                processor->processBlock (audio, midi[(size_t) block]);
                heapCalls += counter.allocations() + counter.releases();
            }
            performed.insert (performed.end(), audio.getReadPointer (0), audio.getReadPointer (0) + hostBlock);
        }
        EXPECT_EQ (heapCalls, 0) << "automated performance, host block " << hostBlock;
        // Free of allocations, and not because nothing played.
        EXPECT_TRUE (tolvane_test::hasSound (performed, 48000.0)) << hostBlock;

        // A voice start and stop after warm-up.
        restoreDefaults();
        processHostBlock (audio, midi[(size_t) VoicePerformance::releaseBlock]); // releases what may still be held
        for (int block = 0; block < (int) (30.0 * 48000.0 / hostBlock) && processor->getEngine().isSounding(); ++block)
            processHostBlock (audio, none);
        ASSERT_FALSE (processor->getEngine().isSounding()) << hostBlock;
        processHostBlock (audio, none); // the block that announces the stop
        const int startsBefore = log.count (KST_MessageTypes::voiceStarted);
        const auto [stopped, heapCallsByNote] = playUntilStopped (true);
        EXPECT_TRUE (stopped) << hostBlock;
        EXPECT_GT (log.count (KST_MessageTypes::voiceStarted), startsBefore) << hostBlock;
        EXPECT_EQ (heapCallsByNote, 0) << "note to its end, host block " << hostBlock;
    }
#endif
}
