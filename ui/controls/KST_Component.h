#pragma once

// Mix-in of a component whose periodic redrawing the editor pauses while an overlay covers
// the window. Added beside a juce::Component base, so the editor can drive it through this
// pointer alone.
class KST_Component
{
public:
    virtual ~KST_Component();
    virtual void startAnimation() {}
    virtual void stopAnimation() {}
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
