#pragma once

#include "core/framework/KST_Parameter.h"

#include <initializer_list>
#include <vector>

// The change gestures of a drag on a control that writes several parameters itself (an XY pad,
// the filter response's handle): each parameter's gesture opens before the drag's first write
// to it and all close at mouse-up, or when the control goes in the middle of a drag. A host
// records the drag as one automation pass. Message thread only.
class KST_DragGestures
{
public:
    KST_DragGestures() = default;
    ~KST_DragGestures() { end(); }

    // Opens the gesture of each given parameter that has none open yet; null ones are skipped.
    void begin (std::initializer_list<KST_Parameter*> parameters);
    // Closes every open gesture, in the order they were opened.
    void end();

    bool isOpen() const noexcept { return ! open.empty(); }

private:
    std::vector<KST_Parameter*> open;

    KST_DragGestures (const KST_DragGestures&) = delete;
    KST_DragGestures& operator= (const KST_DragGestures&) = delete;
};
