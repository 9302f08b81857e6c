#pragma once

#include "core/framework/KST_Parameter.h"

#include <initializer_list>
#include <vector>

// The change gestures of a drag on a control that writes its parameters itself (an XY pad, the
// filter response's handle, the compressor's threshold, the master strip's handles): each
// parameter's gesture opens before the drag's first write to it and all close at mouse-up, or
// when the control goes in the middle of a drag. A host records the drag as one automation
// pass; a click without movement writes nothing and sends no gesture. Message thread only.
class KST_DragGestures
{
public:
    KST_DragGestures() = default;
    ~KST_DragGestures() { end(); }

    // Opens the gesture of each given parameter that has none open yet; null ones are skipped.
    void begin (std::initializer_list<KST_Parameter*> parameters);
    // Opens the parameter's gesture (when none is open yet) and writes the value through
    // setValueNotifyingHostAndListeners; nothing for a null parameter.
    void write (KST_Parameter* parameter, float normalisedValue);
    // Closes every open gesture, in the order they were opened.
    void end();

    bool isOpen (const KST_Parameter* parameter) const;

private:
    std::vector<KST_Parameter*> open;

    KST_DragGestures (const KST_DragGestures&) = delete;
    KST_DragGestures& operator= (const KST_DragGestures&) = delete;
};
