/*
 * Shows the sample loaded in the sampler's first slot: a waveform with an overlay for its region,
 * the sample chooser, loop and keyfollow toggles, an edit button, and seven number displays each
 * made for a parameter index. The constructor registers with the level, preset and sample managers
 * and the loop parameter, and the destructor removes each of them before resetting the children.
 * Engine messages, the waveform's action message and a repeated choice of the playing sample all
 * end in refresh. refresh rebuilds the chooser menu and copies the current sample into a snapshot
 * shared by overlay and waveform. comboBoxChanged maps a chosen id back to a library index, a
 * recent entry, clear or import, using the id ranges of the chooser's last rebuild.
 */
#include "ui/editor/KST_SampleEditor.h"

#include "content/KST_PersistentStore.h"
#include "content/KST_PresetManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "core/framework/KST_Platform.h"
#include "ui/controls/KST_ButtonStyle.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/controls/KST_ImageParameterButton.h"
#include "ui/controls/KST_NumberDisplaySlider.h"
#include "ui/controls/KST_ParameterBinding.h"
#include "ui/controls/LookAndFeel_KST.h"
#include "ui/editor/KST_SampleComboBox.h"
#include "ui/editor/KST_SampleEditorOverlay.h"
#include "ui/editor/KST_SampleFiles.h"
#include "ui/editor/KST_WaveformView.h"

namespace
{
    const juce::Colour samplerColour { KST_Colours::samplerOrange };

    // A loop: two arrows chasing each other round a rounded frame, 16 x 16.
    const char* const loopIconSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
        "<path d=\"M3 9 V6 A2 2 0 0 1 5 4 H12\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>"
        "<path d=\"M11 1.5 L14 4 L11 6.5 Z\" fill=\"#ffffff\"/>"
        "<path d=\"M13 7 V10 A2 2 0 0 1 11 12 H4\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>"
        "<path d=\"M5 9.5 L2 12 L5 14.5 Z\" fill=\"#ffffff\"/>"
        "</svg>";

    // Three bars rising like keys followed, 14 x 12.
    const char* const trackIconSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"12\" viewBox=\"0 0 14 12\">"
        "<rect x=\"0\" y=\"7\" width=\"3\" height=\"5\" fill=\"#ffffff\"/>"
        "<rect x=\"5.5\" y=\"4\" width=\"3\" height=\"8\" fill=\"#ffffff\"/>"
        "<rect x=\"11\" y=\"0\" width=\"3\" height=\"12\" fill=\"#ffffff\"/>"
        "</svg>";

    // A pencil, 29 x 30.
    const char* const editIconSvg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"29\" height=\"30\" viewBox=\"0 0 29 30\">"
        "<path d=\"M20 3 L26 9 L10 25 L3 27 L5 20 Z\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2.5\" stroke-linejoin=\"round\"/>"
        "<path d=\"M17 6 L23 12\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"2.5\"/>"
        "</svg>";

    // One number display: the editor member that owns it (a pointer-to-member, so one loop can
    // create all seven), its x on the display row, the parameter index it shows, caption, colour
    // and help id.
    struct DisplaySpec
    {
        std::unique_ptr<KST_NumberDisplaySlider> KST_SampleEditor::*member;
        int x, parameter;
        const char* caption;
        juce::uint32 colour;
        int helpId;
    };
}

KST_SampleEditor::KST_SampleEditor (KST_EditorInterface* editorToUse)
    : KST_SampleDropTarget (editorToUse), editor (editorToUse)
{
    // Layout is fixed in pixels; w is read after setSize, so the right-hand buttons sit at x 340,
    // 270 and 200.
    setSize (420, 200);
    const int w = getWidth();

    waveformView = std::make_unique<KST_WaveformView> (editor, samplerColour);
    waveformView->setBounds (20, 40, 380, 86);
    addAndMakeVisible (*waveformView);

    // Same bounds as the waveform and added after it, so the overlay lies on top of it.
    overlay = std::make_unique<KST_SampleEditorOverlay> (editor, waveformView.get());
    overlay->setBounds (20, 40, 380, 86);
    overlay->helpId = 18;
    addAndMakeVisible (*overlay);

    // "No Sample Selected" is only the component's name; the texts shown come from the setters
    // below and from refresh.
    sampleComboBox = std::make_unique<KST_SampleComboBox> (editor, "No Sample Selected");
    sampleComboBox->setBounds (20, 10, 180, 20);
    sampleComboBox->setTextWhenNothingSelected ("Select Samples Here");
    sampleComboBox->setTextWhenNoChoicesAvailable ("Import Samples");
    sampleComboBox->setEditableText (false);
    sampleComboBox->addListener (this);
    addAndMakeVisible (*sampleComboBox);

    loopButton = std::make_unique<KST_ImageParameterButton> (editor, KST_ParameterIndex::sampler1LoopOn, samplerColour,
                                                             KST_ButtonStyle::createIcon (loopIconSvg), "loop", false);
    loopButton->setBounds (w - 80, 10, 60, 20);
    loopButton->helpId = 26;
    addAndMakeVisible (*loopButton);

    trackButton = std::make_unique<KST_ImageParameterButton> (editor, KST_ParameterIndex::sampler1Keyfollow,
                                                              samplerColour, KST_ButtonStyle::createIcon (trackIconSvg),
                                                              "track", false);
    trackButton->setBounds (w - 150, 10, 60, 20);
    trackButton->helpId = 25;
    addAndMakeVisible (*trackButton);

    // Bound to no parameter and added hidden; refresh shows it only while a sample is loaded, and
    // a click broadcasts an action message.
    editButton = std::make_unique<KST_ImageParameterButton> (editor, samplerColour,
                                                             KST_ButtonStyle::createIcon (editIconSvg), "edit", true);
    editButton->setBounds (w - 220, 10, 60, 20);
    editButton->onClick = [this] { sendActionMessage ("show save sample to factory"); };
    addChildComponent (*editButton);

    // Both parameter buttons flip their state on click; edit stays a plain button.
    loopButton->setClickingTogglesState (true);
    trackButton->setClickingTogglesState (true);

    const DisplaySpec displays[] = {
        { &KST_SampleEditor::startSlider, 20, 41, "start", KST_Colours::accent, 53 },
        { &KST_SampleEditor::endSlider, 70, 42, "end", KST_Colours::accent, 54 },
        { &KST_SampleEditor::loopStartSlider, 140, 43, "start", KST_Colours::accent, 57 },
        { &KST_SampleEditor::loopEndSlider, 190, 44, "end", KST_Colours::accent, 58 },
        { &KST_SampleEditor::crossfadeSlider, 240, 50, "xfade", KST_Colours::accent, 59 },
        { &KST_SampleEditor::fadeInSlider, 310, 45, "in", KST_Colours::blue, 55 },
        { &KST_SampleEditor::fadeOutSlider, 360, 46, "out", KST_Colours::blue, 56 },
    };
    // Each spec's member is reached through this->*member and filled in place; e.g. the first spec
    // creates startSlider at (20, displayRowY) for parameter 41, whose value display gets help id
    // 53 when it exists.
    for (const auto& spec : displays)
    {
        auto& display = this->*(spec.member);
        display = std::make_unique<KST_NumberDisplaySlider> (editor, spec.parameter, spec.caption,
                                                             juce::Colour (spec.colour), 3);
        display->setTopLeftPosition (spec.x, displayRowY);
        if (auto* value = display->getValueDisplay())
            value->helpId = spec.helpId;
        addAndMakeVisible (*display);
    }

    // Registration comes after every child exists, since a message can lead to refresh, which
    // touches them all.
    waveformView->addActionListener (this);
    if (editor != nullptr)
    {
        editor->addAnimatedComponent (waveformView.get());
        if (auto* engine = editor->getLevelManager())
            engine->addListener (this, false);
        if (auto* presets = editor->getPresetManager())
            presets->addListener (this, true);
        if (auto* library = editor->getSampleManager())
            library->addListener (this, true);
    }

    // May be null; updateLoopControls then treats the loop as off and the loop displays stay
    // faded.
    loopParameter = findBoundParameter (editor, KST_ParameterIndex::sampler1LoopOn);
    if (loopParameter != nullptr)
        loopParameter->addListener (this);

    // Shows the current state before any message arrives.
    refresh();
    updateLoopControls();
}

KST_SampleEditor::~KST_SampleEditor()
{
    // Listeners are removed before any child is reset, so no callback during teardown reaches a
    // reset child.
    if (editor != nullptr)
    {
        if (auto* engine = editor->getLevelManager())
            engine->removeListener (this);
        if (auto* presets = editor->getPresetManager())
            presets->removeListener (this);
        if (auto* library = editor->getSampleManager())
            library->removeListener (this);
    }
    if (loopParameter != nullptr)
        loopParameter->removeListener (this);
    sampleComboBox->removeListener (this);
    waveformView->removeActionListener (this);

    // The displays go first, then the overlay before the waveform whose pointer it was given.
    startSlider.reset();
    endSlider.reset();
    loopStartSlider.reset();
    loopEndSlider.reset();
    crossfadeSlider.reset();
    fadeInSlider.reset();
    fadeOutSlider.reset();
    overlay.reset();
    waveformView.reset();
    loopButton.reset();
    trackButton.reset();
    editButton.reset();
    sampleComboBox.reset();
}

//==============================================================================
void KST_SampleEditor::refresh()
{
    // Rebuilt on every refresh, so library and recent-list changes reach the next menu.
    sampleComboBox->rebuildMenu();

    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;

    // What is shown is copied from the library, so that it stays whole whichever thread
    // replaces the sample next.
    auto snapshot = std::make_shared<KST_SampleSnapshot>();
    // True only when slot 0 holds a sample and the library fills the snapshot; any null manager
    // leaves it false.
    const bool loaded = engine != nullptr && library != nullptr && engine->isSampleLoaded (0)
                        && library->getCurrentSampleSnapshot (engine->getLoadedSample (0), *snapshot);

    if (loaded)
    {
        // shownSample holds the snapshot shared with the overlay; the waveform is handed the
        // object itself.
        shownSample = snapshot;
        overlay->setSample (shownSample);
        overlay->setVisible (true);
        waveformView->setSample (*shownSample);
        sampleComboBox->setText (shownSample->record.name, juce::dontSendNotification);
        // Its own item, not the first of the same name in another tag: choosing it again
        // then changes nothing, and choosing the other one still loads that.
        const int index = library->indexOfUuid (shownSample->record.uuid);
        // The record at the found index is read back and its uuid compared; only on a match is
        // item index + 1 selected (index 3 selects id 4), otherwise only the text is set.
        if (library->getRecord (index).uuid == shownSample->record.uuid)
            sampleComboBox->setSelectedId (index + 1, juce::dontSendNotification);
        editButton->setVisible (true);
        return;
    }

    // Nothing loaded: the snapshot is dropped and the overlay hidden before the choice between the
    // empty view and the missing view.
    shownSample.reset();
    overlay->setSample (nullptr);
    overlay->setVisible (false);

    // A null library counts as no sample; only a library flagging its sample missing shows that
    // record's name and the waveform's missing view, and the edit button keeps its visibility
    // there.
    if (library == nullptr || ! library->sampleMissing)
    {
        editButton->setVisible (false);
        waveformView->hideMissingSample();
        waveformView->clearThumbnail();
        sampleComboBox->setText (" (no sample loaded) ", juce::dontSendNotification);
    }
    else
    {
        const auto record = library->getSampleRecordByUuid (library->missingUuid);
        sampleComboBox->setText (record.name, juce::dontSendNotification);
        waveformView->showMissingSample (record);
    }
}

void KST_SampleEditor::updateLoopControls()
{
    // Any nonzero real value counts as on. Off fades the three loop displays fully (fadeAmount 1)
    // and stops them taking clicks; on sets 0 and restores clicks.
    const bool loopOn = loopParameter != nullptr && loopParameter->getRealValue() != 0.0f;
    for (auto* display : { loopStartSlider.get(), loopEndSlider.get(), crossfadeSlider.get() })
    {
        display->fadeAmount = loopOn ? 0.0f : 1.0f;
        display->fadeChanged();
        display->setInterceptsMouseClicks (loopOn, loopOn);
    }
}

void KST_SampleEditor::paint (juce::Graphics& g)
{
    // Two 1 px dividers, 48 px tall from y = 144: one between the start/end displays (x 20, 70)
    // and the loop displays (from x 140), one before the fade displays (from x 310).
    g.setColour (juce::Colour (0xff414141));
    g.fillRect (124, 144, 1, 48);
    g.fillRect (296, 144, 1, 48);
}

void KST_SampleEditor::mouseExit (const juce::MouseEvent&)
{
    // Leaving the editor hides any help tip its children showed.
    if (editor != nullptr)
        editor->hideHelpTip();
}

//==============================================================================
void KST_SampleEditor::messageReceived (KST_Message* message)
{
    // Only these five message types change what is shown; all others return before any thread
    // check.
    if (message == nullptr)
        return;

    const int type = message->type;
    if (type != KST_MessageTypes::sampleGivenToSampler && type != KST_MessageTypes::presetLoadFinished
        && type != KST_MessageTypes::sampleUnloaded && type != KST_MessageTypes::sampleRecordChanged
        && type != KST_MessageTypes::sampleListReloaded)
        return;

    // The engine's synchronous messages come from the thread that changed the sample; the
    // components are the message thread's.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Off the message thread refresh is posted instead; the safe pointer skips it if the
        // editor is gone by then, and each message posts its own full refresh.
        juce::Component::SafePointer<KST_SampleEditor> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
            if (safe != nullptr)
                safe->refresh();
        });
        return;
    }

    refresh();
}

void KST_SampleEditor::parameterValueChanged (float, float, int parameterIndex, bool)
{
    // Only the loop parameter restyles the loop displays.
    if (parameterIndex == KST_ParameterIndex::sampler1LoopOn)
        updateLoopControls();
}

void KST_SampleEditor::actionListenerCallback (const juce::String& message)
{
    // The waveform's "load sample index" refreshes; other action messages are ignored.
    if (message == "load sample index")
        refresh();
}

//==============================================================================
void KST_SampleEditor::comboBoxChanged (juce::ComboBox*)
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;
    // Without an engine a choice does nothing, not even the region reset.
    if (engine == nullptr)
        return;

    // The ids of the menu the user chose from.
    const int id = sampleComboBox->getSelectedId();
    // The count comes from the box, so the id is read against the menu the user saw, even if the
    // library changed since.
    const int numSamples = sampleComboBox->getNumLibraryItems();

    // The sample that plays, chosen again (under its tag or among the recent ones), keeps its
    // region: nothing is loaded and nothing reset.
    if (isLoadedSample (id))
    {
        refresh();
        return;
    }

    if (id >= 1 && id <= numSamples)
    {
        // Id 5 loads index 4. On success the loaded sample is snapshotted and added to the recent
        // list before refresh; on failure the overlay is hidden and that record's missing view
        // shown.
        if (engine->loadSampleAtIndex (id - 1))
        {
            KST_SampleSnapshot loaded;
            if (library != nullptr && library->getCurrentSampleSnapshot (engine->getLoadedSample (0), loaded))
                if (auto* store = KST_PersistentStore::getInstance())
                    store->addRecentSample (loaded);
            // The load's own refresh came before this use was stored: the recent entries are
            // read again, so the next menu lists it.
            refresh();
        }
        else
        {
            overlay->setVisible (false);
            waveformView->showMissingSample (engine->getSampleRecord (id - 1));
        }
    }
    else if (id == sampleComboBox->getClearItemId())
    {
        // Unloads and restores the empty texts; the region reset at the end still runs.
        engine->unloadSample (true);
        sampleComboBox->setTextWhenNothingSelected ("Select Samples Here");
        sampleComboBox->setText ("(No Sample Loaded)", juce::dontSendNotification);
    }
    else if (id == sampleComboBox->getImportItemId())
    {
        // This branch returns early, so the region reset happens in importChosenFiles after the
        // chooser answers, not here.
        auto* platform = editor->getPlatform();
        if (platform == nullptr)
            return;

        KST_Platform::FileChoice choice;
        choice.title = "Please select the samples you want to load...";
        choice.initialLocation = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        choice.patterns = KST_SampleFiles::chooserPatterns (editor);
        choice.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems;

        // The region is reset once the chooser has answered, whatever it answered.
        juce::Component::SafePointer<KST_SampleEditor> safe (this);
        platform->chooseFiles (choice,
                               [safe] (const juce::Array<juce::File>& files)
                               {
            if (safe != nullptr)
                safe->importChosenFiles (files);
        });
        return;
    }
    else if (id >= sampleComboBox->getRecentBaseId())
    {
        // With base 10000, id 10002 is entry 2 of the store's list as read now; an index past its
        // end does nothing. An id in no range (between N + 2 and the base) falls through to the
        // region reset alone.
        const int k = id - sampleComboBox->getRecentBaseId();
        auto* store = KST_PersistentStore::getInstance();
        const auto recent = store != nullptr ? store->getRecentSamples() : std::vector<SampleRecord>();
        if (k < (int) recent.size())
        {
            const auto& entry = recent[(size_t) k];
            // The midiNote text is parsed with getIntValue; the missing view shows only when the
            // load fails and the library flags a missing sample.
            if (! engine->loadSampleByUuid (entry.uuid, entry.midiNote.getIntValue(), false) && library != nullptr
                && library->sampleMissing)
            {
                // As for a library entry whose file has gone.
                overlay->setVisible (false);
                waveformView->showMissingSample (library->getSampleRecordByUuid (entry.uuid));
            }
        }
    }

    // Reached after library, clear and recent choices, whether the load worked or not.
    overlay->resetRegion();
}

bool KST_SampleEditor::isLoadedSample (int id)
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    // No loaded sample, or one whose uuid isEmpty(), never matches, so every choice then goes
    // through comboBoxChanged's other paths.
    auto* loaded = engine != nullptr && engine->isSampleLoaded (0) ? engine->getLoadedSample (0) : nullptr;
    if (loaded == nullptr || loaded->record.uuid.isEmpty())
        return false;

    // Library ids compare the engine's record at id - 1; recent ids compare the store's entry,
    // e.g. with base 10000, id 10001 compares recent[1].
    if (id >= 1 && id <= sampleComboBox->getNumLibraryItems())
        return engine->getSampleRecord (id - 1).uuid == loaded->record.uuid;

    if (id >= sampleComboBox->getRecentBaseId())
    {
        const auto k = (size_t) (id - sampleComboBox->getRecentBaseId());
        auto* store = KST_PersistentStore::getInstance();
        const auto recent = store != nullptr ? store->getRecentSamples() : std::vector<SampleRecord>();
        return k < recent.size() && recent[k].uuid == loaded->record.uuid;
    }
    return false;
}

void KST_SampleEditor::importChosenFiles (const juce::Array<juce::File>& files)
{
    // An empty list only refreshes, so the box shows the current sample again instead of the
    // import item.
    if (files.isEmpty())
    {
        refresh();
    }
    else
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add (file.getFullPathName());
        // Every chosen file is passed by its full path.
        KST_SampleFiles::importAndLoad (editor, paths);
    }
    overlay->resetRegion();
}

//==============================================================================
void KST_SampleEditor::sampleDropped()
{
    // A dropped sample starts with its region reset, as a chosen one does.
    overlay->resetRegion();
}
