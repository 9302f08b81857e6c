#include "ui/controls/KST_Component.h"

// Out of line so the two interfaces' vtables live in one object file.
KST_Component::~KST_Component() = default;
KST_FadingComponent::~KST_FadingComponent() = default;
