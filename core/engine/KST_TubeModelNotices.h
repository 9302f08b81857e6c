#pragma once

#include "dsp/circuits/KST_TriodeModels.h"

#include <juce_events/juce_events.h>

#include <vector>

class KST_ProcessorInterface;

// Tells the user when a "Tube" model file was found damaged and moved aside (the model loader
// generates it again in its place): an "Oops!" box over an open editor, through the processor's
// platform. Each repair is told once in the process, whichever instance's editor shows it: at
// once while an editor is open, else when the next one opens. Message thread, except the
// store's call.
class KST_TubeModelNotices final : private TriodeModelStore::Listener,
                                   private juce::AsyncUpdater
{
public:
    KST_TubeModelNotices (KST_ProcessorInterface& processor, TriodeModelStore& store);
    ~KST_TubeModelNotices() override;

    // The first editor of the instance has opened, or its last one has closed.
    void editorShown();
    void editorHidden();

    // The text of the box for these repairs.
    static juce::String describe (const std::vector<TriodeModel::Repair>& repairs);

private:
    void triodeModelRepaired() override;
    void handleAsyncUpdate() override;

    KST_ProcessorInterface& processor;
    TriodeModelStore& store;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE (KST_TubeModelNotices)
};
