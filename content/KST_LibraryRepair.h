#pragma once

#include <juce_core/juce_core.h>

class KST_PersistentStore;

// Puts the library in order after operations that a crash, a killed host or a power cut
// interrupted, so that presets, samples, pictures and the database's rows agree again: each
// interrupted import is finished or undone as its journal (KST_OperationJournal) says, and
// what nothing will ever use is removed: hidden staged (".part-") and kept-aside (".kept-")
// files, work folders below "Temp"; a recording that the recorder left unfinished (its open
// mark, see KST_AudioFileRender, is still beside it) gets a header that matches its data.
//
// Several instances and hosts share one main folder, so nothing is taken from an operation
// that still runs. Every process holds a shared lock on the main folder's ".instances" file
// from its first start there until its store ends (a start that waited for it in vain tries
// again in the background); a start that gets it exclusively knows that no other process it
// can see uses the folder and removes every leftover, except what the journal of an operation
// that is not over names. Otherwise it repairs only the operations whose owners have gone
// (their journals and locks tell), and leaves the rest to a later start.
//
// Only what the plug-in made is removed or moved: its hidden forms (".part-", ".kept-") and its
// work folders, in real folders of the main folder. A link ("Temp" or a folder below it linked
// to a folder of the user's, a linked folder on a journal's path) is left as it is and told of
// once; a journal's path is followed only when it has the form its step writes.
//
// Runs off the audio thread: the first time a process opens a main folder's sample database
// (the store calls it), and before each import.
namespace KST_LibraryRepair
{
    // Once per main folder and process, at the store's first opening of its database there.
    void atFirstOpen (KST_PersistentStore& store, const juce::File& mainFolder);
    // At the store's end, when the framework shuts down as the last instance goes (before a
    // host may unload the plug-in): the main folder's ".instances" file is let go of, as a
    // process that ends lets go of it. A store made again later repairs as a start does.
    void atStoreEnd();
    // Repairs now, as a start does (tests do what a next start would).
    void repairNow (KST_PersistentStore& store, const juce::File& mainFolder);
    // Finishes or undoes only the operations whose owners have gone.
    void repairAbandonedOperations (KST_PersistentStore& store, const juce::File& mainFolder);

    // Gives a take that the recorder left unfinished a header that counts its whole frames,
    // and cuts off a part of a frame at its end; then its open mark goes. Only a take whose
    // mark (a regular file of the plug-in's form, never a link) is beside it and names it is
    // touched, and only when it is as the recorder leaves a take (its header counts fewer bytes
    // than it holds, no chunk follows the audio). A finished take has no mark, so nothing
    // that another program appends to it is ever taken for audio; takes of versions that made
    // no marks are left as they are too. A mark whose take has gone, or is another file now,
    // goes; nothing else is removed. False while a recorder holds the take open, or when its
    // repair could not be written (its mark stays for a later start); true otherwise.
    bool repairRecording (const juce::File& take);
}
