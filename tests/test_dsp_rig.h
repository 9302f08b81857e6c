#pragma once

// A small fixture for testing one DSP module on its own: each wired input reads one source
// buffer through a single cable of gain 1, so a test writes the input signal into the source.
#include "core/framework/KST_Connection.h"
#include "core/framework/KST_Module.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane_test
{
    class DspRig
    {
    public:
        // Connects input `input` of the module and returns the buffer it will read.
        KST_AudioBuffer& wire (KST_Module_DSP& module, int input)
        {
            sources.push_back (std::make_unique<KST_AudioBuffer>());
            connections.push_back (std::make_unique<KST_Connection> (ModuleDescriptor(), input));
            connections.back()->cables.add (new KST_Cable (1.0f, sources.back().get()));
            module.connectInput (connections.back().get());
            return *sources.back();
        }

        // The connection made by the last wire() call, for a test that lays further cables.
        KST_Connection& lastConnection() { return *connections.back(); }

        // Connects an input that has no cable (reads silence), as an unrouted port of the voice.
        void wireSilent (KST_Module_DSP& module, int input)
        {
            connections.push_back (std::make_unique<KST_Connection> (ModuleDescriptor(), input));
            module.connectInput (connections.back().get());
        }

    private:
        std::vector<std::unique_ptr<KST_AudioBuffer>> sources;
        std::vector<std::unique_ptr<KST_Connection>> connections;
    };

    inline void fillConstant (KST_AudioBuffer& buffer, float value)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, value);
    }

    inline float toDecibels (float gain)
    {
        return 20.0f * std::log10 (std::abs (gain));
    }

    // Runs `total` samples in blocks of `blockSize`: before each block `feed` writes the sources
    // (given the index of the block's first sample and its length), after it `check` reads.
    inline void runBlocks (int total, int blockSize, const std::function<void (int, int)>& feed,
                           const std::function<void (int)>& processBlock, const std::function<void (int, int)>& check)
    {
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            if (feed)
                feed (start, n);
            processBlock (n);
            if (check)
                check (start, n);
        }
    }
}
