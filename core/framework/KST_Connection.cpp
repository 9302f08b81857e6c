/*
 * Builds one connection for each input of every engine module when the manager is constructed, and
 * hands each one to the level manager. connect then adds a cable, with a gain, from a module's
 * output buffer to one input. With no level manager, nothing is connected and every connect fails.
 */
#include "core/framework/KST_Connection.h"

#include "core/framework/KST_LevelManagerInterface.h"

KST_Connection::KST_Connection (const ModuleDescriptor& ownerDescriptor, int input)
    : descriptor (ownerDescriptor), inputNumber (input)
{
}

KST_ConnectionManager::KST_ConnectionManager (KST_LevelManagerInterface* owner) : levelManager (owner)
{
    createConnections();
}

void KST_ConnectionManager::createConnections()
{
    for (int i = 0; i < numEngineModules; ++i)
    {
        const auto descriptor = getModuleDescriptor (i);

        for (int j = 0; j < descriptor.numInputs; ++j)
            connections.add (new KST_Connection (descriptor, j));
    }

    connectAll();
}

bool KST_ConnectionManager::connect (int fromModule, int fromOutput, int toModule, int toInput, float gain)
{
    auto* target = findConnection (toModule, toInput);
    auto* source = levelManager != nullptr ? levelManager->getModuleOutputBuffer (fromModule, fromOutput) : nullptr;

    // An unknown input or a missing output buffer adds no cable.
    if (target == nullptr || source == nullptr)
        return false;

    target->cables.add (new KST_Cable (gain, source));
    return true;
}

KST_Connection* KST_ConnectionManager::findConnection (int moduleIndex, int inputNumber) const
{
    // A linear search, which returns the first input whose module index and number match.
    for (auto* connection : connections)
        if (connection->descriptor.moduleIndex == moduleIndex && connection->inputNumber == inputNumber)
            return connection;

    return nullptr;
}

void KST_ConnectionManager::connectAll()
{
    if (levelManager == nullptr)
        return;

    for (auto* connection : connections)
        levelManager->connectInput (connection);
}
