#pragma once

#include "ui/controls/KST_Component.h"
#include "ui/controls/KST_CustomPopItem.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <memory>

// Looks of single combo boxes. Each is owned by the panel or dialog that installs it, which
// keeps it alive while the box uses it.

// A plain box with a grey outline that brightens under the mouse and when pressed, its text
// and a small down-arrow (bank and tag choosers).
class KST_BankComboboxLnf : public LookAndFeel_KST
{
public:
    KST_BankComboboxLnf();
    ~KST_BankComboboxLnf() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

private:
    std::unique_ptr<juce::Drawable> arrowIcon;
};

// For boxes that paint their own face: nothing of the framework's face or label is drawn, and
// the pop-up rows are 20 pixels high. Its fade never changes how anything looks.
class KST_FadingComboboxLnf : public LookAndFeel_KST,
                              public KST_FadingComponent
{
public:
    KST_FadingComboboxLnf();
    ~KST_FadingComboboxLnf() override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void fadeChanged() override;
};

// The filter-type chooser: the current type's yellow response curve, its short name and a
// down-arrow on the face; each pop-up row carries its type's curve.
class KST_FilterTypePopLnf : public LookAndFeel_KST
{
public:
    KST_FilterTypePopLnf();
    ~KST_FilterTypePopLnf() override;

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;

private:
    std::unique_ptr<juce::Drawable> arrowIcon;
    std::unique_ptr<juce::Drawable> lowPassIcon;
    std::unique_ptr<juce::Drawable> bandPassIcon;
    std::unique_ptr<juce::Drawable> highPassIcon;
    std::unique_ptr<juce::Drawable> itemIcon; // copy of the pop-up item being drawn
};

// One entry of the filter-type menu: the type's short name, id = type + 1, and its white
// curve as the image (none for a type outside low-, band- and high-pass).
class KST_FilterTypePopItem : public KST_CustomPopItem
{
public:
    KST_FilterTypePopItem (const juce::String& text, int filterType, int itemId);
    ~KST_FilterTypePopItem() override;

    juce::String getLink() override;

private:
    juce::String link;
};
