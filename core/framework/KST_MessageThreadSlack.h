#pragma once

// While no host run loop drives the framework's messages (no editor open on Linux), the
// framework's own plug-in message thread polls its queue every millisecond: about 900
// wake-ups a second per process for nothing. With 50 ms of timer slack the kernel lets those
// sleeps run long, and the thread wakes about twenty times a second instead (about a hundred
// with 10 ms); a message posted meanwhile waits at most that long, and nothing that runs without
// an editor is in a hurry. An editor that the thread serves wants its timers and repaints on
// time, so while any editor is open the thread gets its default slack back.
//
// The slack is a property of the calling thread, so each change is a message that the thread
// dispatching messages applies to itself; it changes only the framework's polling thread,
// never a host's thread that runs the messages while it shows an editor. Every call is cheap
// and safe from any thread.
namespace KST_MessageThreadSlack
{
    // The timer slack of the polling thread while no editor is open.
    constexpr long idleSlackNanoseconds = 50'000'000;

    // An instance exists: the polling thread may relax (again: the framework starts a new
    // thread after the host's run loop let go of it).
    void instanceCreated();

    // An editor of any instance in the process opens or closes (message thread).
    void editorOpened();
    void editorClosed();

    // Editors open in the process, as counted by the calls above.
    int openEditors() noexcept;

    // The framework's name of its plug-in message thread.
    extern const char* const pollingThreadName;
}
