#pragma once

#include "ui/controls/LookAndFeel_KST.h"

// The editor's label look, but in the font each label was given: the dialogs' titles, headings
// and messages come in several sizes, where the shared look draws every label in its default
// font. Owned by the dialog that installs it, which clears it from its labels first.
class KST_DialogLabelLnf : public LookAndFeel_KST
{
public:
    juce::Font getLabelFont (juce::Label& label) override { return label.getFont(); }
};
