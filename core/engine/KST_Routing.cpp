#include "core/engine/KST_LevelManager_Mirel.h"

namespace
{
    struct Route
    {
        int fromModule, fromOutput, toModule, toInput;
    };

    // The fixed signal graph of the voice, one cable per row, in wiring order. Every cable
    // runs from a lower to a higher module index, so each input reads its source's output of
    // the same sub-block.
    constexpr Route routes[] = {
        {  0, 4,  6, 2 }, {  0, 1,  6, 0 }, {  0, 1,  8, 0 }, {  0, 1,  7, 1 },
        {  0, 1, 13, 4 }, {  0, 0,  6, 3 }, {  0, 0,  7, 2 }, {  0, 3,  8, 1 },
        {  0, 0,  1, 0 }, {  0, 0,  2, 0 }, {  0, 0,  3, 0 }, {  0, 0,  4, 0 },
        {  0, 0,  5, 0 }, {  3, 0,  7, 0 }, {  4, 0, 13, 3 }, {  2, 0, 12, 3 },
        {  2, 0, 13, 5 }, {  2, 1, 12, 8 }, {  2, 1, 13, 6 }, {  5, 1, 12, 9 },
        {  5, 1, 13, 7 }, {  8, 0,  9, 2 }, {  8, 1,  9, 3 }, {  9, 0, 10, 0 },
        {  9, 1, 10, 1 }, { 10, 0, 12, 0 }, { 10, 1, 12, 7 }, {  7, 0, 12, 1 },
        {  6, 0, 12, 2 }, { 12, 0, 13, 0 }, { 12, 1, 13, 1 }, { 12, 6, 13, 2 },
        { 13, 0, 15, 0 }, { 13, 1, 15, 1 }, { 13, 2, 15, 2 }, { 15, 0, 17, 0 },
        { 15, 1, 17, 1 }, { 15, 0, 17, 2 }, { 17, 1, 18, 0 }, { 12, 2, 18, 1 },
        { 17, 0, 18, 2 }, { 17, 2, 18, 3 }, { 18, 0, 19, 0 }, { 18, 1, 19, 1 },
    };

    static_assert (sizeof (routes) / sizeof (routes[0]) == 44, "the voice graph has 44 cables");
}

void KST_LevelManager_Mirel::connectModules()
{
    // The analog filter has no buffer for its output 2; the connection manager makes no cable
    // for that row, so tube-distortion input 2 reads as silence.
    for (const auto& route : routes)
        connectionManager->connect (route.fromModule, route.fromOutput, route.toModule, route.toInput, 1.0f);

    // An output is read when a cable leaves it.
    for (auto* module : moduleTable)
        if (module != nullptr)
            module->readOutputs = 0;

    for (int c = 0; c < connectionManager->getNumConnections(); ++c)
        for (auto* cable : connectionManager->getConnection (c)->cables)
            for (int m = 0; m < numModules; ++m)
                if (auto* module = getModuleByIndex (m))
                    for (int o = 0; o < module->numOutputs; ++o)
                        if (module->getOutputBuffer (o) == cable->source)
                            module->readOutputs |= 1u << o;
}

void KST_LevelManager_Mirel::markOutputRead (int module, int output) noexcept
{
    if (auto* m = getModuleByIndex (module))
        if (juce::isPositiveAndBelow (output, 32))
            m->readOutputs |= 1u << output;
}
