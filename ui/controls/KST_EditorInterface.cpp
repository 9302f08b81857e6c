/*
 * Reaches the platform through the processor interface, passing null through.
 */
#include "ui/controls/KST_EditorInterface.h"

#include "core/framework/KST_ProcessorInterface.h"

KST_Platform* KST_EditorInterface::getPlatform()
{
    auto* processor = getProcessorInterface();
    return processor != nullptr ? processor->getPlatform() : nullptr;
}
