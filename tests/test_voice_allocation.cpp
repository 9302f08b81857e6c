// After warm-up, the audio thread's block loop allocates nothing: notes, voice starts and
// stops and parameter automation all render from memory prepared beforehand.
//
// The C allocator of this binary is already fronted by the recorder's allocation test, so
// this file counts through replacements of the global operator new: every allocation made
// with new, new[] and the library's containers and strings. They count only on a thread that
// has switched counting on, so other threads (analysers, scope, message loop) do not disturb.
// With TOLVANE_TRACE_ALLOCATIONS set, each counted allocation prints its call stack.
#include "test_voice_fixture.h"

#include <atomic>
#include <execinfo.h>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace
{
    thread_local bool countOnThisThread = false;
    std::atomic<int> allocations { 0 };

    void* countedAllocation (std::size_t size, std::size_t alignment = 0) noexcept
    {
        if (countOnThisThread)
        {
            allocations.fetch_add (1, std::memory_order_relaxed);
            if (std::getenv ("TOLVANE_TRACE_ALLOCATIONS") != nullptr)
            {
                countOnThisThread = false;
                void* frames[40];
                backtrace_symbols_fd (frames, backtrace (frames, 40), 2);
                countOnThisThread = true;
            }
        }

        if (size == 0)
            size = 1;
        if (alignment <= alignof (std::max_align_t))
            return std::malloc (size);

        void* p = nullptr;
        return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
    }

    void* countedOrThrow (std::size_t size, std::size_t alignment = 0)
    {
        if (auto* p = countedAllocation (size, alignment))
            return p;
        throw std::bad_alloc();
    }

    // Counts this thread's allocations for its lifetime.
    struct AllocationCounter
    {
        AllocationCounter() noexcept { allocations = 0; countOnThisThread = true; }
        ~AllocationCounter() { countOnThisThread = false; }
        int count() const noexcept { return allocations.load(); }
    };
}

void* operator new (std::size_t size) { return countedOrThrow (size); }
void* operator new[] (std::size_t size) { return countedOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAllocation (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return countedAllocation (size, (std::size_t) a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

TEST (AllocationGuardTest, CountsTheAllocationsOfItsOwnThreadOnly)
{
    int seenHere = 0;
    {
        AllocationCounter counter;
        auto* x = new int (3);
        std::vector<float> v (100);
        juce::String text ("a string long enough to need the heap");
        delete x;

        std::thread ([] { std::vector<int> elsewhere (1000); }).join();
        seenHere = counter.count();
    }
    // The thread's own start may allocate on this thread; the three above must all show.
    EXPECT_GE (seenHere, 3);

    AllocationCounter counter;
    std::thread ([] { std::vector<int> elsewhere (1000); (void) elsewhere; }).detach();
    juce::Thread::sleep (20);
    const int before = counter.count();
    juce::Thread::sleep (20);
    EXPECT_EQ (counter.count(), before);
}

struct AllocationFreeRenderTest : voice_test::VoiceFixture {};

TEST_F (AllocationFreeRenderTest, NotesAndAutomationRenderWithoutHeapAllocation)
{
    for (int hostBlock : { 64, 100, 512 })
    {
        create (48000.0, hostBlock);

        std::vector<juce::AudioProcessorParameter*> automatable;
        for (auto* parameter : processor->getParameterList())
            if (parameter->isAutomatable())
                automatable.push_back (parameter);

        // A performance: a note, a second note over it, bends, releases, silence; every
        // MIDI buffer is built before counting starts.
        constexpr int numBlocks = 48;
        std::vector<juce::MidiBuffer> midi ((size_t) numBlocks);
        midi[1].addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 3);
        midi[6].addEvent (juce::MidiMessage::pitchWheel (1, 12000), 1);
        midi[8].addEvent (juce::MidiMessage::noteOn (1, 43, (juce::uint8) 80), hostBlock / 2);
        midi[12].addEvent (juce::MidiMessage::noteOff (1, 43), 0);
        midi[14].addEvent (juce::MidiMessage::pitchWheel (1, 0), 7);
        midi[16].addEvent (juce::MidiMessage::noteOff (1, 36), 5);
        midi[30].addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 0);
        midi[34].addEvent (juce::MidiMessage::noteOff (1, 40), 0);
        juce::AudioBuffer<float> audio (2, hostBlock);

        auto automate = [&] (int block) {
            for (size_t k = 0; k < automatable.size(); ++k)
                automatable[k]->setValue ((float) std::fmod (0.013 * block + 0.29 * (double) k, 1.0));
        };

        auto restoreDefaults = [&] {
            for (auto* parameter : automatable)
                parameter->setValue (parameter->getDefaultValue());
        };

        juce::MidiBuffer none, noteOn;
        // Pressed and released in one block; the voice stops when its envelopes have finished.
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 90), 1);
        noteOn.addEvent (juce::MidiMessage::noteOff (1, 38), hostBlock - 1);

        // A plain note that plays and dies away; true when the voice stopped within 30 s.
        auto playUntilStopped = [&] (bool counted) {
            const int stopsBefore = log.count (KST_MessageTypes::voiceStopped);
            const int limit = (int) (30.0 * 48000.0 / hostBlock);
            int allocated = 0;
            for (int block = 0; block < limit && log.count (KST_MessageTypes::voiceStopped) == stopsBefore; ++block)
            {
                auto& events = block == 0 ? noteOn : none;
                const juce::ScopedLock sl (processor->getCallbackLock());
                AllocationCounter counter;
                countOnThisThread = counted;
                processor->processBlock (audio, events);
                allocated += counter.count();
            }
            return std::make_pair (log.count (KST_MessageTypes::voiceStopped) > stopsBefore, allocated);
        };

        // Warm-up: a plain note to its end, then the automated performance once.
        restoreDefaults();
        ASSERT_TRUE (playUntilStopped (false).first) << hostBlock;
        for (int block = 0; block < numBlocks; ++block)
        {
            automate (block);
            processHostBlock (audio, midi[(size_t) block]);
        }

        int allocated = 0;
        for (int block = 0; block < numBlocks; ++block)
        {
            automate (block); // the host's automation writes, outside the block
            const juce::ScopedLock sl (processor->getCallbackLock());
            AllocationCounter counter;
            processor->processBlock (audio, midi[(size_t) block]);
            allocated += counter.count();
        }
        EXPECT_EQ (allocated, 0) << "automated performance, host block " << hostBlock;

        // A voice start and stop after warm-up.
        restoreDefaults();
        processHostBlock (audio, midi[16]); // releases what may still be held
        for (int block = 0; block < (int) (30.0 * 48000.0 / hostBlock) && processor->getEngine().isSounding(); ++block)
            processHostBlock (audio, none);
        ASSERT_FALSE (processor->getEngine().isSounding()) << hostBlock;
        processHostBlock (audio, none); // the block that announces the stop
        const int startsBefore = log.count (KST_MessageTypes::voiceStarted);
        const auto [stopped, allocatedByNote] = playUntilStopped (true);
        EXPECT_TRUE (stopped) << hostBlock;
        EXPECT_GT (log.count (KST_MessageTypes::voiceStarted), startsBefore) << hostBlock;
        EXPECT_EQ (allocatedByNote, 0) << "note to its end, host block " << hostBlock;
    }
}
