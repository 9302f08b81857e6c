#include "ui/controls/KST_Component.h"

#include <algorithm>

// Out of line so the two interfaces' vtables live in one object file.
KST_Component::~KST_Component()
{
    if (animationRegistry != nullptr)
        animationRegistry->remove (*this);
}

KST_FadingComponent::~KST_FadingComponent() = default;

//==============================================================================
KST_AnimationRegistry::~KST_AnimationRegistry()
{
    for (auto* component : components)
        component->animationRegistry = nullptr;
}

void KST_AnimationRegistry::add (KST_Component& component)
{
    if (component.animationRegistry != nullptr && component.animationRegistry != this)
        component.animationRegistry->remove (component);
    component.animationRegistry = this;
    components.push_back (&component);
}

void KST_AnimationRegistry::remove (KST_Component& component)
{
    components.erase (std::remove (components.begin(), components.end(), &component), components.end());
    if (component.animationRegistry == this)
        component.animationRegistry = nullptr;
}

// By index, so a display taken off the list meanwhile leaves no stale iterator behind.
void KST_AnimationRegistry::stopAll()
{
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->stopAnimation();
}

void KST_AnimationRegistry::startAll()
{
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->startAnimation();
}
