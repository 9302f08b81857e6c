#pragma once

#include "core/framework/KST_Module.h"

// Makes a module by type number: the engine's module factory. The groups get it handed in,
// so that this layer knows no concrete module.
class KST_ModuleCreator
{
public:
    virtual ~KST_ModuleCreator() = default;
    // A new module owned by the caller, initialised; null for a type it does not know.
    virtual KST_Module_DSP* createModule (int type) = 0;
};

// A container of modules in position order; owns them.
class KST_ModuleGroup
{
public:
    KST_ModuleGroup() = default;
    virtual ~KST_ModuleGroup();

    // Modules that do not exist and parameter indices outside the module's list are ignored.
    virtual void setParameter (int module, int param, float realValue, float normalisedValue);
    virtual void process (int numSamples);
    virtual void processIdle (int numSamples);

    int getNumModules() const noexcept { return modules.size(); }
    KST_Module* getModule (int position) const noexcept { return modules[position]; }

protected:
    // Appends a module made by the factory; a type the factory does not know adds nothing.
    void appendModule (KST_ModuleCreator& factory, int type);

    juce::OwnedArray<KST_Module> modules;

    JUCE_DECLARE_NON_COPYABLE (KST_ModuleGroup)
};

class KST_ModuleGroup_DSP : public KST_ModuleGroup
{
};

// The voice: modules 0 to 18 of the engine.
class KST_GroupVoice : public KST_ModuleGroup_DSP
{
public:
    explicit KST_GroupVoice (KST_ModuleCreator& factory);
    virtual void createModules (KST_ModuleCreator& factory);
};

// The output module, module 19 of the engine.
class KST_GroupOutput : public KST_ModuleGroup_DSP
{
public:
    explicit KST_GroupOutput (KST_ModuleCreator& factory);
    virtual void createModules (KST_ModuleCreator& factory);
};

// A level holds module groups; its process step runs only while it is active.
class KST_Level
{
public:
    KST_Level() = default;
    virtual ~KST_Level();

    // Null for a group or position that does not exist.
    KST_Module* getModule (int group, int position) const noexcept;
    void process (int numSamples);
    void processIdle (int numSamples);
    void setParameter (int group, int module, int param, float realValue, float normalisedValue);

    int getNumGroups() const noexcept { return groups.size(); }
    KST_ModuleGroup* getGroup (int index) const noexcept { return groups[index]; }

    juce::OwnedArray<KST_ModuleGroup> groups;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (KST_Level)
};

// Level 0: one voice group.
class KST_LevelSynth : public KST_Level
{
public:
    explicit KST_LevelSynth (KST_ModuleCreator& factory);
    virtual void createGroups (KST_ModuleCreator& factory);
};

// Level 1: one output group.
class KST_LevelOut : public KST_Level
{
public:
    explicit KST_LevelOut (KST_ModuleCreator& factory);
    virtual void createGroups (KST_ModuleCreator& factory);
};
