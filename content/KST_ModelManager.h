#pragma once

#include "content/KST_ContentNotices.h"
#include "core/framework/KST_Message.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

class KST_ProcessorInterface;

// The persisted settings of the whole process: one set that every instance shares, so that a
// change made in one instance is seen by all of them at once and no instance can write back an
// older copy. It is read from "settings.xml" in the main folder when the first instance makes
// it (with defaults for a first run and for missing keys) and lives until the last instance
// lets go of it.
//
// Reading: a file larger than maxFileBytes is not read at all; a file that is larger, cannot be
// read, is not UTF-8 text or does not parse is damaged. The keys of a damaged file that was cut
// short are kept as far as its complete entries go; the rest get the defaults for missing keys.
// A damaged file is never written over: it is moved aside, under a name of its own beside it
// (damagedFileName, or a free variant), before anything is written; what it still held and the
// defaults are written in its place at once, and only then is the user told, once.
//
// Writing: a change (or a call of scheduleWrite) starts a short quiet period; when it ends
// without a further change, the file is written once, through a temporary file that replaces
// it. The write merges: the file is read as it is on disk at that moment, the keys changed
// here since the last read or write take their new values, keys held here that the file lacks
// are added, and every other key keeps the file's value (another process may have changed
// it). Every writer reads, merges and replaces the file under an advisory lock on its folder, so
// two processes never merge at once and neither drops what the other wrote. A write that fails
// (the lock not got in time, a damaged file that cannot be moved aside, the file not written)
// is tried again after 1, 2, 4, ... seconds, at most maxRetries times; then the user is told
// once and the changes wait for the next change. What is still pending when the last instance
// goes is written then.
//
// Threads: the set guards itself with juce::PropertySet's lock; the write runs on the message
// thread (a timer), or on the thread that drops the last reference.
class KST_SettingsStore : public juce::PropertySet,
                          private juce::Timer
{
public:
    KST_SettingsStore();
    ~KST_SettingsStore() override;

    // The file this store reads and writes, fixed when it is made.
    juce::File getFile() const { return file; }

    // Any thread: the file is written once the settings have been quiet for quietPeriodMs.
    void scheduleWrite();
    // Writes now, merged with the file on disk, when a write is pending or something has changed
    // here since the last read or write; true when nothing needed writing or the write
    // succeeded. A failed write leaves the previous file; the changes stay to be written.
    bool writePendingChanges();
    bool isWritePending() const noexcept { return writePending.load(); }
    // How many times the file has been written.
    int getNumWrites() const noexcept { return numWrites.load(); }

    // How many writes have failed since the last one that succeeded.
    int getNumFailedWrites() const noexcept { return failedWrites.load(); }
    // Whether a write is waiting for its quiet period or for its next try.
    bool isWriteScheduled() const { return isTimerRunning(); }

    static constexpr int quietPeriodMs = 1000;
    // How long a write waits for another process's write to end.
    static constexpr int folderLockTimeoutMs = 2000;

    // A real settings file holds a few dozen short keys (about a kilobyte); anything near this
    // size is not one, and reading it whole would stall the thread that builds an instance.
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;
    // The name a damaged file is kept under, beside the settings file.
    static constexpr const char* damagedFileName = "settings-damaged.xml";

    // Tries after a failed write: the first after firstRetryDelayMs, each later one after twice
    // the delay before it.
    static constexpr int maxRetries = 6;
    void setFirstRetryDelayMs (int milliseconds) noexcept { firstRetryDelayMs = milliseconds; }

    enum class FileState
    {
        absent,
        readable,
        damaged,
        notAFile
    };
    // Reads a settings file into `into` (cleared first): readable; absent when no file is
    // there; damaged when it is too large, cannot be read, is not UTF-8 text or does not parse,
    // with `into` holding what its complete entries give when it was cut short; notAFile for a
    // pipe, a device or a folder under its name (never read, moved or written over).
    static FileState readFile (const juce::File& file, juce::PropertySet& into);

private:
    void propertyChanged() override;
    void timerCallback() override;

    void fillFirstRunValues();
    void fillMissingValues();
    // Moves the damaged file aside; the file it is kept as, or none when it could not be moved.
    juce::File moveDamagedFileAside();
    // Tells the user, once in the process, that the settings file was damaged and kept aside.
    static void tellDamaged (const juce::File& keptAs);
    // writePendingChanges, under the folder's lock taken here or (lockFolder false) held by the
    // caller.
    bool writeChanges (bool lockFolder);
    void retryAfterFailure();

    const juce::File file;
    // The values as the file held them at the last read or write: a key whose value differs
    // has been changed here since.
    juce::StringPairArray synced { false };
    juce::CriticalSection writeLock;
    std::atomic<bool> writePending { false };
    std::atomic<int> numWrites { 0 };
    std::atomic<int> failedWrites { 0 };
    // Failed writes since the last change: each later try waits twice as long.
    std::atomic<int> retriesSinceChange { 0 };
    std::atomic<int> firstRetryDelayMs { 1000 };
    bool loading = true;

    JUCE_DECLARE_NON_COPYABLE (KST_SettingsStore)
};

// One instance's view of the settings. The base set holds the panel states, which live in
// memory only and belong to this instance; persistedSettings is the process-wide store above.
// Values are text: true is "1", false the empty text.
class KST_ModelManager : public juce::PropertySet,
                         public KST_MessageListener
{
public:
    explicit KST_ModelManager (KST_ProcessorInterface* processor);
    // Writes nothing itself: the store writes its pending changes after its quiet period, or
    // when the last instance goes.
    ~KST_ModelManager() override;

    void messageReceived (KST_Message*) override {}

    juce::File getSettingsFile() const;
    // Asks for the settings file to be written after the quiet period (see KST_SettingsStore);
    // false only when there is no main folder to write to.
    bool saveSettings();
    // Writes the pending changes now; false when the write failed.
    bool flushSettings();
    // Pushes the settings that shadow parameters into those parameters (and the engine).
    void applySettingsToParameters();

    // The integer of a persisted setting: leading white space skipped, an optional sign, then
    // the leading decimal digits; 0 when absent or when no digit follows.
    int getPersistedInt (juce::StringRef key) const;

private:
    juce::SharedResourcePointer<KST_SettingsStore> store;

public:
    // The shared settings, read and written directly by their users.
    KST_SettingsStore& persistedSettings;

private:
    KST_ProcessorInterface* processor;
    // The content layer's notices (a folder that takes no lock) are shown through this
    // instance while it lives: it is the first of an instance's managers and the last to go.
    KST_ContentNotices::Presenter noticePresenter { processor };

    JUCE_DECLARE_NON_COPYABLE (KST_ModelManager)
};
