/*
 * Checks which dropped or chosen paths are audio files that the engine's registered formats read,
 * falling back to a fixed extension list when no editor, engine or format manager is reachable,
 * and imports them into the sample library. The drop-target class routes a file drag through these
 * checks and, after a successful import and load, calls its subclass's sampleDropped hook.
 */
#include "ui/editor/KST_SampleFiles.h"

#include "content/KST_Sample.h"
#include "content/KST_SampleManager.h"
#include "core/framework/KST_LevelManagerInterface.h"
#include "ui/controls/KST_EditorInterface.h"
#include "ui/editor/KST_DialogStyle.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    juce::AudioFormatManager* formatsOf (KST_EditorInterface* editor)
    {
        auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
        // Null when there is no editor, no engine or no format manager; callers then use the fixed
        // extension lists.
        return engine != nullptr ? engine->getAudioFormatManager() : nullptr;
    }
}

juce::String KST_SampleFiles::chooserPatterns (KST_EditorInterface* editor)
{
    if (auto* formats = formatsOf (editor))
        return formats->getWildcardForAllFormats();
    return "*.wav;*.aiff;*.aif;*.flac;*.ogg";
}

bool KST_SampleFiles::isReadable (KST_EditorInterface* editor, const juce::File& file)
{
    if (file.isDirectory())
        return false;
    const auto extension = file.getFileExtension();
    // The extension includes its dot, so a file with no extension or just a trailing dot is
    // rejected.
    if (extension.length() < 2)
        return false;
    if (auto* formats = formatsOf (editor))
        return formats->findFormatForFileExtension (extension) != nullptr;
    return file.hasFileExtension ("wav;aiff;aif;flac;ogg");
}

bool KST_SampleFiles::anyReadable (KST_EditorInterface* editor, const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isReadable (editor, juce::File (path)))
            return true;
    return false;
}

bool KST_SampleFiles::importAndLoad (KST_EditorInterface* editor, const juce::StringArray& paths)
{
    auto* engine = editor != nullptr ? editor->getLevelManager() : nullptr;
    auto* library = editor != nullptr ? editor->getSampleManager() : nullptr;
    if (engine == nullptr || library == nullptr)
        return false;

    juce::StringArray readable;
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isReadable (editor, juce::File (path)))
            readable.add (path);
    if (readable.isEmpty())
        return false;

    // None becomes current on import: the first that imported does, whatever came before it.
    // The others belong to the caller and are not kept; their records are in the library.
    KST_Sample* first = nullptr;
    juce::StringArray failed;
    // The result is read as parallel to readable: entry i is the sample for path i, or null when
    // it failed.
    const auto imported = engine->copySamplesToLibrary (readable, false);
    for (int i = 0; i < imported.size(); ++i)
    {
        auto* sample = imported.getUnchecked (i);
        if (sample == nullptr)
        {
            failed.add (juce::File (readable[i]).getFileName());
            continue;
        }
        if (first == nullptr)
            first = sample;
        else
            delete sample;
    }

    // A file that could not be read, copied or recorded in the library is not there: the user
    // is told which.
    if (! failed.isEmpty())
        KST_DialogStyle::showOops (editor, failed.size() == 1
                                               ? "The sample \"" + failed[0] + "\" could not be added to the library."
                                               : "These samples could not be added to the library: "
                                                     + failed.joinIntoString (", "));

    if (first == nullptr)
        return false;

    library->setCurrentSample (first);
    // The result is that of the engine's load, so a sample that imported but failed to load still
    // gives false and no sampleDropped follows.
    return engine->loadSample (first, false);
}

//==============================================================================
KST_SampleDropTarget::KST_SampleDropTarget (KST_EditorInterface* editor) : dropEditor (editor) {}

bool KST_SampleDropTarget::isInterestedInFileDrag (const juce::StringArray& files)
{
    return KST_SampleFiles::anyReadable (dropEditor, files);
}

void KST_SampleDropTarget::fileDragEnter (const juce::StringArray&, int, int)
{
    // Enter and move both set the copying cursor; exit restores the normal one.
    juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (juce::MouseCursor::CopyingCursor);
}

void KST_SampleDropTarget::fileDragMove (const juce::StringArray&, int, int)
{
    juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (juce::MouseCursor::CopyingCursor);
}

void KST_SampleDropTarget::fileDragExit (const juce::StringArray&)
{
    juce::Desktop::getInstance().getMainMouseSource().showMouseCursor (juce::MouseCursor::NormalCursor);
}

void KST_SampleDropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    // The subclass hook runs only after a sample was imported and loaded; for the overlay it
    // resets the region.
    if (! files.isEmpty() && KST_SampleFiles::importAndLoad (dropEditor, files))
        sampleDropped();
}
