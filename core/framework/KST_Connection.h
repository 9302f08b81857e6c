#pragma once

#include "core/framework/KST_AudioBuffer.h"
#include "core/framework/KST_ModuleDescriptors.h"

class KST_LevelManagerInterface;

// One wire from a module output into a module input. The source buffer belongs to the
// source module.
class KST_Cable
{
public:
    KST_Cable (float gainToUse, KST_AudioBuffer* sourceBuffer) : gain (gainToUse), source (sourceBuffer) {}
    virtual ~KST_Cable() = default;

    float gain;
    KST_AudioBuffer* source;
};

// One module input: the buffer its module sums the cables into before reading it.
class KST_Connection
{
public:
    KST_Connection (const ModuleDescriptor& ownerDescriptor, int input);
    virtual ~KST_Connection() = default;

    ModuleDescriptor descriptor;
    KST_AudioBuffer buffer;
    int inputNumber;
    juce::OwnedArray<KST_Cable> cables;

    JUCE_DECLARE_NON_COPYABLE (KST_Connection)
};

// Owns every input of the graph: one connection per module input, module 0's first, each
// module's in input order. The graph is wired once and never changes afterwards.
class KST_ConnectionManager
{
public:
    explicit KST_ConnectionManager (KST_LevelManagerInterface* owner);
    virtual ~KST_ConnectionManager() = default;

    void createConnections();

    // Appends a cable from an output to an input and returns true. A request naming an input
    // or an output that does not exist makes no cable (false), so no input ever reads through
    // a null source.
    bool connect (int fromModule, int fromOutput, int toModule, int toInput, float gain);

    KST_Connection* findConnection (int moduleIndex, int inputNumber) const;
    void connectAll();

    int getNumConnections() const noexcept { return connections.size(); }
    KST_Connection* getConnection (int index) const noexcept { return connections[index]; }

private:
    juce::OwnedArray<KST_Connection> connections;
    KST_LevelManagerInterface* levelManager;

    JUCE_DECLARE_NON_COPYABLE (KST_ConnectionManager)
};
