#include "ui/controls/KST_SharedTypefaces.h"

#include "ui/controls/LookAndFeel_KST.h"

namespace KST_SharedTypefaces
{
    // Function-local statics: made on the first call, not at load time, so an instance that
    // never opens an editor never parses a font.
    juce::Typeface::Ptr circular()
    {
        static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
            KST_FontData::circularBookFontData, (size_t) KST_FontData::circularBookFontDataSize);
        return typeface;
    }

    juce::Typeface::Ptr bebas()
    {
        static const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (
            KST_FontData::bebasNeueBookFontData, (size_t) KST_FontData::bebasNeueBookFontDataSize);
        return typeface;
    }
} // namespace KST_SharedTypefaces
