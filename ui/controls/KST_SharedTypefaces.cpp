#include "ui/controls/KST_SharedTypefaces.h"

#include "ui/controls/LookAndFeel_KST.h"

namespace KST_SharedTypefaces
{
    namespace
    {
        // Made on first use, not at load time, so an instance that never opens an editor never
        // parses a font. Deleted when the framework shuts down rather than among the static
        // objects, where the glyphs would outlive the framework's count of them.
        struct Holder final : juce::DeletedAtShutdown
        {
            juce::Typeface::Ptr circular, bebas;

            ~Holder() override { clearSingletonInstance(); }

            JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Holder)
        };

        JUCE_IMPLEMENT_SINGLETON (Holder)

        juce::Typeface::Ptr madeOnce (juce::Typeface::Ptr& typeface, const unsigned char* data, int size)
        {
            if (typeface == nullptr)
                typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
            return typeface;
        }
    } // namespace

    juce::Typeface::Ptr circular()
    {
        return madeOnce (Holder::getInstance()->circular, KST_FontData::circularBookFontData,
                         KST_FontData::circularBookFontDataSize);
    }

    juce::Typeface::Ptr bebas()
    {
        return madeOnce (Holder::getInstance()->bebas, KST_FontData::bebasNeueBookFontData,
                         KST_FontData::bebasNeueBookFontDataSize);
    }
} // namespace KST_SharedTypefaces
