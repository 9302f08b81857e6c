#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Base of the editor's custom pop-up menu items. A menu keeps only a copy of the
// juce::PopupMenu::Item part, so what a subclass adds matters only while the item is built.
class KST_CustomPopItem : public juce::PopupMenu::Item
{
public:
    // An enabled, unticked item with that text and id 0.
    explicit KST_CustomPopItem (const juce::String& text);
    virtual ~KST_CustomPopItem();

    virtual juce::String getLink() = 0;
    virtual void setItemId (int id);
};

// A help-menu item: its text followed by a small up-right link arrow as its image.
class KST_TextWithLinkPopItem : public KST_CustomPopItem
{
public:
    KST_TextWithLinkPopItem (int itemId, const juce::String& text);

    juce::String getLink() override;

private:
    juce::String link;
};
