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

            ~Holder() override { instance() = nullptr; }

            static Holder*& instance()
            {
                static Holder* holder = nullptr;
                return holder;
            }

            static Holder& get()
            {
                auto*& holder = instance();
                if (holder == nullptr)
                    holder = new Holder();
                return *holder;
            }
        };
    } // namespace

    juce::Typeface::Ptr circular()
    {
        auto& typeface = Holder::get().circular;
        if (typeface == nullptr)
            typeface = juce::Typeface::createSystemTypefaceFor (KST_FontData::circularBookFontData,
                                                                (size_t) KST_FontData::circularBookFontDataSize);
        return typeface;
    }

    juce::Typeface::Ptr bebas()
    {
        auto& typeface = Holder::get().bebas;
        if (typeface == nullptr)
            typeface = juce::Typeface::createSystemTypefaceFor (KST_FontData::bebasNeueBookFontData,
                                                                (size_t) KST_FontData::bebasNeueBookFontDataSize);
        return typeface;
    }
} // namespace KST_SharedTypefaces
