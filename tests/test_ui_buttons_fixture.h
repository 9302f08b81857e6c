#pragma once

// A real processor behind a recording editor interface, a host that counts gestures and
// changes, and the synthetic mouse and rendering the button tests drive components with.

#include "core/engine/MirelAudioProcessor.h"
#include "core/framework/KST_Parameter.h"
#include "core/framework/KST_ParameterManager.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace ui_buttons_test
{
    // Forwards the managers to the processor and records what controls ask of the help tip.
    class RecordingEditor final : public KST_EditorInterface
    {
    public:
        explicit RecordingEditor (MirelAudioProcessor& p) : processor (p) {}

        KST_ParameterManager* getParameterManager() override { return processor.getParameterManager(); }
        KST_SampleManager* getSampleManager() override { return processor.getSampleManager(); }
        KST_LevelManagerInterface* getLevelManager() override { return processor.getLevelManager(); }
        KST_PresetManager* getPresetManager() override { return processor.getPresetManager(); }
        KST_ModelManager* getModelManager() override { return processor.getModelManager(); }
        KST_ProcessorInterface* getProcessorInterface() override { return &processor; }
        KST_AudioFileRender* getAudioFileRender() override { return processor.getAudioFileRender(); }
        juce::Component* getMainWindow() override { return nullptr; }
        void addAnimatedComponent (KST_Component*) override {}
        void pauseAnimatedComponents() override {}
        void resumeAnimatedComponents() override {}
        juce::Image createSnapshot (int, int, int, int) override { return {}; }
        void showHelpTip (int helpId, bool fadeIn) override { shownTips.push_back ({ helpId, fadeIn }); }
        void hideHelpTip() override { ++hiddenTips; }
        void setZoom (float) override {}
        float getZoom() override { return 1.0f; }
        MirelAudioProcessor* getProcessor() override { return &processor; }
        KST_BankExportManager* getBankExportManager() override { return processor.getBankExportManager(); }

        struct Tip
        {
            int helpId;
            bool fadeIn;
        };
        std::vector<Tip> shownTips;
        int hiddenTips = 0;

    private:
        MirelAudioProcessor& processor;
    };

    // What the host hears of one parameter.
    class ProcessorNotices final : public juce::AudioProcessorListener
    {
    public:
        // A negative index watches every parameter.
        explicit ProcessorNotices (int index) : watched (index) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (watched < 0 || index == watched)
                values.push_back (value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (watched < 0 || index == watched)
                ++gestureBegins;
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (watched < 0 || index == watched)
                ++gestureEnds;
        }

        const int watched;
        std::vector<float> values;
        int gestureBegins = 0, gestureEnds = 0;
    };

    // One processor and its editor interface; the host listens to one parameter.
    struct ProcessorRig
    {
        explicit ProcessorRig (int watchedIndex = -1) : host (watchedIndex) { processor.addListener (&host); }
        ~ProcessorRig() { processor.removeListener (&host); }

        KST_Parameter& parameter (int index) { return *processor.getParameterManager()->getParameter (index); }
        // A change made as automation or a preset would: the parameter's own setter.
        void setFromElsewhere (int index, float realValue)
        {
            auto& p = parameter (index);
            p.setValueNotifyingHostAndListeners (p.getRange().convertTo0to1 (realValue));
        }

        MirelAudioProcessor processor;
        RecordingEditor editor { processor };
        ProcessorNotices host;
    };

    // The editor's look-and-feel as the default while a test draws, as an open editor has it.
    struct EditorLookAndFeel
    {
        EditorLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
        ~EditorLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        LookAndFeel_KST lookAndFeel;
    };

    // A monochrome square icon in the artwork colour, for reading tints off the pixels.
    inline std::unique_ptr<juce::Drawable> squareIcon (int size, const char* colour = "#ffffff")
    {
        const auto text = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + juce::String (size)
                          + "\" height=\"" + juce::String (size) + "\" viewBox=\"0 0 " + juce::String (size) + " "
                          + juce::String (size) + "\"><rect x=\"0\" y=\"0\" width=\"" + juce::String (size)
                          + "\" height=\"" + juce::String (size) + "\" fill=\"" + colour + "\"/></svg>";
        auto xml = juce::parseXML (text);
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }

    inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, position, now, clicks, false);
    }

    inline juce::MouseEvent mouseEventIn (juce::Component& component)
    {
        return mouseEventAt (component, component.getLocalBounds().getCentre().toFloat());
    }

    // A press and release in the middle of the component, through its mouse handlers.
    inline void pressOn (juce::Component& component)
    {
        component.mouseDown (mouseEventIn (component));
    }
    inline void releaseOn (juce::Component& component)
    {
        component.mouseUp (mouseEventIn (component));
    }
    inline void click (juce::Component& component)
    {
        component.setVisible (true);
        pressOn (component);
        releaseOn (component);
    }

    // The component painted on a transparent image of its own size.
    inline juce::Image render (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                           juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    // Colours equal within a rounding step per channel (antialiased edges, premultiplication).
    inline bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
               && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
               && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
    }

    // The most opaque pixel of an area, then the brightest among equally opaque ones: the ink of
    // a text or a thin line drawn there.
    inline juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        juce::Colour best (0x00000000);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() > best.getAlpha()
                    || (c.getAlpha() == best.getAlpha() && c.getPerceivedBrightness() > best.getPerceivedBrightness()))
                    best = c;
            }
        return best;
    }

    // The leftmost column holding a pixel of at least this alpha, or -1.
    inline int firstInkColumn (const juce::Image& image, juce::Rectangle<int> area, int minimumAlpha = 1)
    {
        area = area.getIntersection (image.getBounds());
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (image.getPixelAt (x, y).getAlpha() >= minimumAlpha)
                    return x;
        return -1;
    }
}
