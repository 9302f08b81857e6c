#include "ui/controls/KST_MenuPlacement.h"

#include "ui/controls/KST_EditorInterface.h"

namespace KST_MenuPlacement
{
    juce::Component* mainWindowFor (const juce::Component& component)
    {
        for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
            if (auto* editor = dynamic_cast<KST_EditorInterface*> (parent))
            {
                auto* window = editor->getMainWindow();
                return window != nullptr && window->isParentOf (&component) ? window : nullptr;
            }
        return nullptr;
    }

    juce::PopupMenu::Options insideEditor (juce::PopupMenu::Options options, const juce::Component& target)
    {
        if (auto* window = mainWindowFor (target))
            return options.withParentComponent (window);
        return options;
    }

    juce::PopupMenu::Options attachedTo (juce::Component& target)
    {
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target), target);
    }

    juce::PopupMenu::Options atPointer (juce::Component& target)
    {
        return insideEditor (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition(), target);
    }
} // namespace KST_MenuPlacement
