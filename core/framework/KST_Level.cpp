/*
 * Builds the engine's two fixed levels from module groups. KST_LevelSynth holds one voice group
 * that asks the factory for nineteen module types in a fixed order, and KST_LevelOut holds one
 * output group with a single type-11 module. Calls flow downward: a level passes processing and
 * parameters to each of its groups, and each group passes them to its modules in position order.
 * Levels and groups own what they hold and delete it.
 */
#include "core/framework/KST_Level.h"

KST_ModuleGroup::~KST_ModuleGroup()
{
    // OwnedArray deletes from the last position to the first.
    modules.clear();
}

void KST_ModuleGroup::setParameter (int module, int param, float realValue, float normalisedValue)
{
    // OwnedArray yields null for an index out of range, so an unknown module number is dropped
    // here.
    if (auto* m = modules[module])
        m->setParameter (param, realValue, normalisedValue);
}

void KST_ModuleGroup::process (int numSamples)
{
    for (auto* m : modules)
        m->step (numSamples);
}

void KST_ModuleGroup::processIdle (int numSamples)
{
    for (auto* m : modules)
        m->processIdle (numSamples);
}

void KST_ModuleGroup::appendModule (KST_ModuleCreator& factory, int type)
{
    if (auto* module = factory.createModule (type))
        modules.add (module);
}

KST_GroupVoice::KST_GroupVoice (KST_ModuleCreator& factory)
{
    // A virtual call made from a constructor runs this class's createModules, never a subclass's
    // override.
    createModules (factory);
}

void KST_GroupVoice::createModules (KST_ModuleCreator& factory)
{
    // Keyboard follower, envelopes 1 to 5, Umbra oscillator, analog oscillator, sampler,
    // Limiter2, equalisers 1 and 2, mixer, analog filter, side-chain, tube distortion, VCA,
    // compressor, Limiter1.
    constexpr int types[] = { 0, 1, 1, 1, 1, 1, 3, 5, 4, 14, 7, 7, 15, 8, 12, 9, 10, 13, 14 };

    // Positions follow this array only when the factory knows every type: an unknown type is
    // skipped and shifts every later module down by one, so parameter indices then reach different
    // modules.
    for (int type : types)
        appendModule (factory, type);
}

KST_GroupOutput::KST_GroupOutput (KST_ModuleCreator& factory)
{
    createModules (factory);
}

void KST_GroupOutput::createModules (KST_ModuleCreator& factory)
{
    appendModule (factory, 11);
}

KST_Level::~KST_Level()
{
    groups.clear();
}

KST_Module* KST_Level::getModule (int group, int position) const noexcept
{
    auto* g = groups[group];
    return g != nullptr ? g->getModule (position) : nullptr;
}

void KST_Level::process (int numSamples)
{
    // processIdle has no such check and runs on an inactive level too.
    if (! active)
        return;

    for (auto* g : groups)
        g->process (numSamples);
}

void KST_Level::processIdle (int numSamples)
{
    for (auto* g : groups)
        g->processIdle (numSamples);
}

void KST_Level::setParameter (int group, int module, int param, float realValue, float normalisedValue)
{
    if (auto* g = groups[group])
        g->setParameter (module, param, realValue, normalisedValue);
}

KST_LevelSynth::KST_LevelSynth (KST_ModuleCreator& factory)
{
    createGroups (factory);
}

void KST_LevelSynth::createGroups (KST_ModuleCreator& factory)
{
    groups.add (new KST_GroupVoice (factory));
}

KST_LevelOut::KST_LevelOut (KST_ModuleCreator& factory)
{
    createGroups (factory);
}

void KST_LevelOut::createGroups (KST_ModuleCreator& factory)
{
    groups.add (new KST_GroupOutput (factory));
}
