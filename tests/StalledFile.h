#pragma once

// A regular file that stands in for storage that does not answer: this process holds a lease on
// it, as a file server may, so that every open of it by a reader waits until the lease is let go
// (the kernel ends it by itself only after /proc/sys/fs/lease-break-time, 45 s by default). The
// plug-in opens only regular files, so a named pipe no longer makes a read wait.
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane_test
{
    class StalledFile
    {
    public:
        // Writes the content and takes the lease; isHeld tells whether that worked.
        StalledFile (const juce::File& fileToHold, const juce::MemoryBlock& content) : file (fileToHold)
        {
            // The kernel tells the holder of a lease that a reader waits with SIGIO, which would
            // end the process.
            previousHandler = std::signal (SIGIO, SIG_IGN);
            if (! file.replaceWithData (content.getData(), content.getSize()))
                return;
            fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
            if (fd >= 0 && ::fcntl (fd, F_SETLEASE, F_WRLCK) != 0)
                release();
        }

        ~StalledFile()
        {
            release();
            std::signal (SIGIO, previousHandler);
        }

        bool isHeld() const { return fd >= 0; }

        // True once a reader's open waits for the lease: the kernel lists it as the lease's
        // breaker, on the line after the lease of this file.
        bool hasWaitingReader() const
        {
            struct stat info = {};
            if (fd < 0 || ::fstat (fd, &info) != 0)
                return false;
            const auto inode = ":" + juce::String ((juce::int64) info.st_ino) + " ";
            juce::StringArray lines;
            lines.addLines (juce::File ("/proc/locks").loadFileAsString());
            for (int i = 0; i + 1 < lines.size(); ++i)
                if (lines[i].contains ("LEASE") && lines[i].contains (inode) && lines[i + 1].contains ("BREAKER"))
                    return true;
            return false;
        }

        // Lets every waiting open go on.
        void release()
        {
            if (fd >= 0)
            {
                ::fcntl (fd, F_SETLEASE, F_UNLCK);
                ::close (fd);
            }
            fd = -1;
        }

    private:
        juce::File file;
        int fd = -1;
        void (*previousHandler) (int) = SIG_DFL;

        JUCE_DECLARE_NON_COPYABLE (StalledFile)
    };
}
