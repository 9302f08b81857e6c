#pragma once

#include <vector>

class KST_AnimationRegistry;

// Mix-in of a component whose periodic redrawing the editor pauses while an overlay covers
// the window. Added beside a juce::Component base, so the editor can drive it through this
// pointer alone. A component on the editor's pause list (KST_AnimationRegistry) leaves it by
// itself when it is destroyed.
class KST_Component
{
public:
    KST_Component() = default;
    KST_Component (const KST_Component&) = delete;
    KST_Component& operator= (const KST_Component&) = delete;
    virtual ~KST_Component();
    virtual void startAnimation() {}
    virtual void stopAnimation() {}

private:
    friend class KST_AnimationRegistry;
    KST_AnimationRegistry* animationRegistry = nullptr;
};

// The editor's pause list: the displays that an overlay stops and its closing restarts, in the
// order they were added; a component added twice is stopped and started twice. Components
// leave it when they are destroyed, and a list destroyed first lets go of its components, so
// neither side may outlive the other with a dangling pointer. A component is on one list at a
// time: adding it to another takes it off the first. Message thread only.
class KST_AnimationRegistry
{
public:
    KST_AnimationRegistry() = default;
    KST_AnimationRegistry (const KST_AnimationRegistry&) = delete;
    KST_AnimationRegistry& operator= (const KST_AnimationRegistry&) = delete;
    ~KST_AnimationRegistry();

    void add (KST_Component& component);
    // Every entry of the component; nothing when it has none.
    void remove (KST_Component& component);

    void stopAll();
    void startAll();

private:
    std::vector<KST_Component*> components;
};

// Mix-in of a control or section that dims with its module. The module driver writes
// fadeAmount (0 = module on, normal look; 1 = module off, fully dimmed) and then calls
// fadeChanged; paint code reads fadeAmount each time it draws. Implementations set it to 0
// in their constructors and only request repaints in fadeChanged.
class KST_FadingComponent
{
public:
    virtual ~KST_FadingComponent();
    virtual void fadeChanged() = 0;

    float fadeAmount = 0.0f;
};
