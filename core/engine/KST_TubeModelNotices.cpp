/*
 * Shows a message box listing the repairs the triode model store made, but only while the editor
 * is shown. Store notices are deferred through an async update, so several repairs before it runs
 * become one box. editorShown subscribes and flushes repairs made while hidden, and editorHidden
 * undoes both steps.
 */
#include "core/engine/KST_TubeModelNotices.h"

#include "core/framework/KST_Platform.h"
#include "core/framework/KST_ProcessorInterface.h"

KST_TubeModelNotices::KST_TubeModelNotices (KST_ProcessorInterface& p, TriodeModelStore& s) : processor (p), store (s)
{
}

KST_TubeModelNotices::~KST_TubeModelNotices()
{
    // Unsubscribing and cancelling the pending update keep a callback from reaching this object
    // after it is destroyed.
    store.removeListener (this);
    cancelPendingUpdate();
}

void KST_TubeModelNotices::editorShown()
{
    shown = true;
    store.addListener (this);
    // Shown once the editor is up (and over it), for repairs made while none was open.
    if (store.hasRepairs())
        triggerAsyncUpdate();
}

void KST_TubeModelNotices::editorHidden()
{
    shown = false;
    store.removeListener (this);
    cancelPendingUpdate();
}

void KST_TubeModelNotices::triodeModelRepaired()
{
    triggerAsyncUpdate();
}

void KST_TubeModelNotices::handleAsyncUpdate()
{
    auto* platform = processor.getPlatform();
    // Returning before takeRepairs leaves the repairs in the store, so they can still be shown
    // once the editor is up again.
    if (! shown || platform == nullptr)
        return;

    const auto repairs = store.takeRepairs();
    if (! repairs.empty())
        platform->showMessageBox (juce::MessageBoxIconType::InfoIcon, "Oops!", describe (repairs));
}

juce::String KST_TubeModelNotices::describe (const std::vector<TriodeModel::Repair>& repairs)
{
    juce::StringArray lines;
    for (const auto& repair : repairs)
    {
        // An empty keptAs marks a damaged file that could not be moved aside. Each repair gives
        // one line of the message.
        if (repair.keptAs.isNotEmpty())
            lines.add ("The \"Tube\" model file \"" + repair.fileName + "\" was damaged. It has been kept as \""
                       + repair.keptAs + "\" and made again.");
        else
            lines.add ("The \"Tube\" model file \"" + repair.fileName
                       + "\" is damaged and could not be moved aside. \"Tube\" plays a model made in memory "
                         "until the file is replaced.");
    }
    return lines.joinIntoString ("\n");
}
