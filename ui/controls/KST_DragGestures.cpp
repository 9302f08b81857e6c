/*
 * Records which parameters have an open change gesture during a drag, so that each one begins once
 * and all of them end together.
 */
#include "ui/controls/KST_DragGestures.h"

#include <algorithm>

void KST_DragGestures::begin (std::initializer_list<KST_Parameter*> parameters)
{
    for (auto* parameter : parameters)
    {
        // Skipping parameters already open means many writes during one drag open a single
        // gesture, which keeps begin and end paired.
        if (parameter == nullptr || std::find (open.begin(), open.end(), parameter) != open.end())
            continue;
        parameter->beginChangeGesture();
        open.push_back (parameter);
    }
}

void KST_DragGestures::write (KST_Parameter* parameter, float normalisedValue)
{
    if (parameter == nullptr)
        return;
    begin ({ parameter });
    parameter->setValueNotifyingHostAndListeners (normalisedValue);
}

bool KST_DragGestures::isOpen (const KST_Parameter* parameter) const
{
    return std::find (open.begin(), open.end(), parameter) != open.end();
}

void KST_DragGestures::end()
{
    for (auto* parameter : open)
        parameter->endChangeGesture();
    open.clear();
}
