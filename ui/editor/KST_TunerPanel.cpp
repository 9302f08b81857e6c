/*
 * Lays out the sampler's root-note pickers and its fine tune, impact, delay and cut controls, and
 * keeps the pickers in step with the engine. It listens to the level manager and the preset
 * manager; a sample load or a finished preset load reruns refreshRootNote, which marks the
 * detected note and selects the stored root note, and an unload clears both pickers. Choosing a
 * note or an octave key writes the pair to the engine through setSampleRootNote. The constructor
 * adds every listener and the destructor removes each of them.
 */
#include "ui/editor/KST_TunerPanel.h"

#include "content/KST_PresetManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterSlider.h"
#include "ui/controls/LookAndFeel_KST.h"

#include <cmath>

namespace
{
    const juce::Colour tunerColour { KST_Colours::samplerOrange };

    // Integer division and remainder as the octave keys read them; the note's octave number is
    // note div 12 - 1, kept to the keys 0-6.
    int octaveKeyOf (int note)
    {
        // Example: note 60 gives 60 / 12 - 1 = 4; notes below 24 give 0 or less and are held at
        // key 0, and notes from 84 up give 6 or more and are held at key 6.
        return juce::jlimit (0, 6, note / 12 - 1);
    }
}

KST_TunerPanel::KST_TunerPanel (KST_EditorInterface* editorToUse) : editor (editorToUse)
{
    setSize (420, 170);

    pitchSelector = std::make_unique<KST_PitchSelectorComponent> (editor);
    pitchSelector->setTopLeftPosition (20, 45);
    pitchSelector->helpId = 19;
    pitchSelector->addListener (this);
    addAndMakeVisible (*pitchSelector);

    octaveSelector = std::make_unique<KST_OctaveSelectorComponent> (editor);
    octaveSelector->setTopLeftPosition (20, 130);
    octaveSelector->helpId = 22;
    octaveSelector->addListener (this);
    addAndMakeVisible (*octaveSelector);

    fineTuneSlider = std::make_unique<KST_ParameterSlider> (editor, KST_ParameterIndex::sampler1Pitch, true);
    fineTuneSlider->setBounds (260, 40, 130, 8);
    fineTuneSlider->valueColour = tunerColour;
    fineTuneSlider->bipolar = true;
    fineTuneSlider->helpId = 70;
    addAndMakeVisible (*fineTuneSlider);

    struct DisplaySpec
    {
        // A reference to the member to fill, so one loop below creates, places and tags all four
        // displays from this table.
        std::unique_ptr<KST_NumberDisplaySlider>& member;
        int x, y, parameter;
        const char* caption;
        int helpId;
    };
    const DisplaySpec displays[] = {
        { impactDisplay, 260, 60, KST_ParameterIndex::limiter2Threshold, "impact", 66 },
        { delayDisplay, 340, 60, KST_ParameterIndex::keyboardFollow1TriggerDelayTime, "delay", 69 },
        { lowCutDisplay, 260, 105, KST_ParameterIndex::eq1LowCut, "lo-cut", 60 },
        { highCutDisplay, 340, 105, KST_ParameterIndex::eq1HighCut, "hi-cut", 61 },
    };
    for (const auto& spec : displays)
    {
        spec.member = std::make_unique<KST_NumberDisplaySlider> (editor, spec.parameter, spec.caption, tunerColour, 0);
        spec.member->setTopLeftPosition (spec.x, spec.y);
        // The help id goes to the value display inside the control; if there is none the control
        // is still added, only without a help id.
        if (auto* value = spec.member->getValueDisplay())
            value->helpId = spec.helpId;
        addAndMakeVisible (*spec.member);
    }

    // Without an editor the panel still builds, but listens to nothing and refreshRootNote leaves
    // both pickers empty.
    if (editor != nullptr)
    {
        if (auto* engine = editor->getLevelManager())
            engine->addListener (this, false);
        if (auto* presets = editor->getPresetManager())
            presets->addListener (this, true);
    }

    // Runs after the listeners are added, so the pickers show the current sample's root note from
    // the first paint.
    refreshRootNote();
    setOpaque (false);
}

KST_TunerPanel::~KST_TunerPanel()
{
    if (editor != nullptr)
    {
        if (auto* engine = editor->getLevelManager())
            engine->removeListener (this);
        if (auto* presets = editor->getPresetManager())
            presets->removeListener (this);
    }
    // The pickers are members and outlive this body, so the panel detaches itself before they are
    // destroyed along with it.
    pitchSelector->removeListener (this);
    octaveSelector->removeListener (this);
}

//==============================================================================
void KST_TunerPanel::messageReceived (KST_Message* message)
{
    if (message == nullptr)
        return;

    // Only these three types change what the pickers show; every other message returns before any
    // work is queued.
    const int type = message->type;
    if (type != KST_MessageTypes::sampleGivenToSampler && type != KST_MessageTypes::presetLoadFinished
        && type != KST_MessageTypes::sampleUnloaded)
        return;

    // The handler captures the type by value and not the message; an asynchronous call can run
    // after the panel is deleted, and the SafePointer is null then, so it does nothing.
    juce::Component::SafePointer<KST_TunerPanel> safe (this);
    auto handle = [safe, type]
    {
        if (safe == nullptr)
            return;
        if (type == KST_MessageTypes::sampleUnloaded)
        {
            // An unloaded sample has no root note, so both pickers are cleared instead of being
            // reread from the engine.
            safe->pitchSelector->clearSelection();
            safe->octaveSelector->clearSelection();
        }
        else
        {
            safe->refreshRootNote();
        }
    };

    // The engine's synchronous messages come from the thread that changed the sample.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handle();
    else
        juce::MessageManager::callAsync (handle);
}

void KST_TunerPanel::refreshRootNote()
{
    pitchSelector->clearSelection();
    octaveSelector->clearSelection();

    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    if (engine == nullptr || ! engine->isSampleLoaded (0))
        return;

    // The detected note, rounded as the import rounds it.
    const double f = (double) engine->getSampleDetectedPitch (0);
    // Frequency to MIDI note number, 12 × log2(f / 440) + 69: 440 Hz gives 69 and 261.63 Hz gives
    // about 60.
    auto m = (float) (std::log (f / 440.0) / std::log (2.0) * 12.0 + 69.0);
    // A non-positive result or NaN, which a frequency of zero or below produces, is forced to note
    // 1.
    if (! (m > 0.0f))
        m = 1.0f;
    // nearbyint in the default rounding mode sends halves to the even neighbour, so 60.5 alone
    // would give 60; the small offset makes it 61.
    const int detected = (int) std::nearbyint ((double) m + 1.5e-8);
    // Adding 12 before the second remainder keeps the pitch class in 0 to 11 even for a negative
    // note; note 61 gives 1.
    pitchSelector->markIndex (((detected % 12) + 12) % 12);
    octaveSelector->markIndex (octaveKeyOf (detected));

    // The stored root note is selected independently of the detected mark, so the two keys can
    // differ.
    const int root = engine->getSampleRootNote (0);
    pitchSelector->selectIndex (((root % 12) + 12) % 12);
    octaveSelector->selectIndex (octaveKeyOf (root));
}

void KST_TunerPanel::pitchSelected (int pitchClass)
{
    // Octave 0 while no octave key is on.
    const int octave = juce::jmax (0, octaveSelector->getSelectedIndex());

    // Writes to the engine at once; the pickers are not reread here, they already show the choice.
    if (auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr)
        engine->setSampleRootNote (pitchClass, octave);
}

void KST_TunerPanel::octaveSelected (int octave)
{
    // Pairs the new octave with the note key's current index and writes it at once.
    if (auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr)
        engine->setSampleRootNote (pitchSelector->getSelectedIndex(), octave);
}

void KST_TunerPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xfffffaf8));
    g.setFont (KST_ButtonStyle::defaultFont());
    // Each caption has the width of the controls below it: in this typeface the captions are
    // wider than 60 pixels and would otherwise end in an ellipsis.
    g.drawText ("fine tune", 260, 20, 130, 10, juce::Justification::topLeft, true);
    // The left captions span 200 pixels, the width of the picker column beneath them.
    g.drawText ("root note", 20, 20, 200, 10, juce::Justification::topLeft, true);
    g.drawText ("root octave", 20, 105, 200, 10, juce::Justification::topLeft, true);
}
