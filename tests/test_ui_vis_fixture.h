/*
 * Test components reach levels and help tips only through a ForwardingEditor, which passes every
 * other call to the real editor. A test writes meter values or voice data into `fake.levels` and
 * then runs a component's timer, so the component reads those values. Help tips are appended to
 * `tips`. `processor`, when set, replaces both processor getters. VisTest builds `fake` from the
 * inherited `editor`, and `paintOf` renders a component into a transparent image.
 */
#pragma once

// Displays against a real processor and editor, seen through an editor interface that
// forwards everything except the level manager (a fake whose published meters and voice
// display the test sets) and the help tip (recorded).
#include "NullEngine.h"
#include "test_ui_controls_fixture.h"

#include <map>
#include <utility>

namespace ui_vis_test
{
    class FakeLevels final : public tolvane_test::NullEngine
    {
    public:
        // Pairs that were never published read 0.0f, so a test only fills the meters it checks.
        float getModuleMeterValue (int module, int which) override
        {
            auto it = meters.find ({ module, which });
            return it != meters.end() ? it->second : 0.0f;
        }
        KST_VoiceDisplay getVoiceDisplay() override { return voice; }
        // Counts requests without touching any engine, so a test can check that a reset was asked
        // for.
        void clearOutputPeakHold() override { ++peakHoldClears; }

        // Keyed by (module index, meter id), matching the two arguments of getModuleMeterValue.
        std::map<std::pair<int, int>, float> meters;
        KST_VoiceDisplay voice;
        int peakHoldClears = 0;
    };

    class ForwardingEditor final : public KST_EditorInterface
    {
    public:
        // Keeps only a reference, so the wrapped editor must outlive this object.
        explicit ForwardingEditor (KST_EditorInterface& e) : real (e) {}

        KST_ParameterManager* getParameterManager() override { return real.getParameterManager(); }
        KST_SampleManager* getSampleManager() override { return real.getSampleManager(); }
        // Returns the embedded fake, so no level read reaches the real engine.
        KST_LevelManagerInterface* getLevelManager() override { return &levels; }
        KST_PresetManager* getPresetManager() override { return real.getPresetManager(); }
        KST_ModelManager* getModelManager() override { return real.getModelManager(); }
        KST_ProcessorInterface* getProcessorInterface() override
        {
            return processor != nullptr ? processor : real.getProcessorInterface();
        }
        KST_AudioFileRender* getAudioFileRender() override { return real.getAudioFileRender(); }
        juce::Component* getMainWindow() override { return real.getMainWindow(); }
        void addAnimatedComponent (KST_Component* c) override { real.addAnimatedComponent (c); }
        void pauseAnimatedComponents() override { real.pauseAnimatedComponents(); }
        void resumeAnimatedComponents() override { real.resumeAnimatedComponents(); }
        juce::Image createSnapshot (int x, int y, int w, int h) override { return real.createSnapshot (x, y, w, h); }
        // Both the id and the fade flag are kept in call order. hideHelpTip only clears
        // `tipShown`, so `tips` keeps the full history.
        void showHelpTip (int helpId, bool fadeIn) override
        {
            tips.push_back ({ helpId, fadeIn });
            tipShown = true;
        }
        void hideHelpTip() override { tipShown = false; }
        void setZoom (float zoom) override { real.setZoom (zoom); }
        float getZoom() override { return real.getZoom(); }
        MirelAudioProcessor* getProcessor() override { return processor != nullptr ? processor : real.getProcessor(); }
        KST_BankExportManager* getBankExportManager() override { return real.getBankExportManager(); }

        KST_EditorInterface& real;
        MirelAudioProcessor* processor = nullptr; // another processor to show instead, when set
        FakeLevels levels;
        std::vector<std::pair<int, bool>> tips;
        bool tipShown = false;
    };

    class VisTest : public ui_controls_test::ControlsTest
    {
    protected:
        // Base classes are built before members, so `editor` is already set up when this is
        // initialised.
        ForwardingEditor fake { *editor };

        static juce::Image paintOf (juce::Component& c)
        {
            // Cleared to transparent, so pixels the component leaves unpainted keep alpha 0.
            juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
            juce::Graphics g (image);
            c.paintEntireComponent (g, false);
            return image;
        }
    };

    using ui_controls_test::coloursNear;
}
