/*
 * Builds custom pop-up menu items on juce::PopupMenu::Item. The base fills in the text with
 * defaults, and the link item adds its id and an 8 by 8 arrow icon made from inline SVG.
 */
#include "ui/controls/KST_CustomPopItem.h"

#include "ui/controls/KST_ButtonStyle.h"

namespace
{
    // 8 x 8, white strokes: a corner and a diagonal, pointing up and right.
    const char* const linkArrowSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\" viewBox=\"0 0 8 8\">"
        "<path d=\"M7 5 L7 1 L3 1 M1 7 L7 1\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1\"/>"
        "</svg>";
}

KST_CustomPopItem::KST_CustomPopItem (const juce::String& itemText)
{
    text = itemText;
    itemID = 0;
    isEnabled = true;
    isTicked = false;
}

KST_CustomPopItem::~KST_CustomPopItem() = default;

void KST_CustomPopItem::setItemId (int id)
{
    itemID = id;
}

KST_TextWithLinkPopItem::KST_TextWithLinkPopItem (int id, const juce::String& itemText) : KST_CustomPopItem (itemText)
{
    setItemId (id);
    // Stored as the item's image, which is part of what the menu copies.
    image = KST_ButtonStyle::createIcon (linkArrowSvg);
}

juce::String KST_TextWithLinkPopItem::getLink()
{
    return link;
}
