#pragma once

// An Xvfb server of the process's own, on the first free display of a range: for the test host
// without a display, and for tests that choose what the server offers. Needs nothing of the
// framework, so that the host and the tests share it.

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane_host
{
    class XvfbServer
    {
    public:
        XvfbServer() = default;
        XvfbServer (const XvfbServer&) = delete;
        XvfbServer& operator= (const XvfbServer&) = delete;
        ~XvfbServer() { stop(); }

        // Starts one on the first of a hundred displays from firstDisplay whose lock file is
        // free, with the given options after the screen's, each try waiting at most
        // timeoutMs for the server to take connections. Ends with the object, and with the
        // thread that started it however that ends. True when one runs.
        bool start (int firstDisplay, const std::vector<std::string>& options = {},
                    const std::string& screen = "1920x1080x24", int timeoutMs = 10000)
        {
            for (int number = firstDisplay; number < firstDisplay + 100 && server <= 0; ++number)
            {
                struct stat lock;
                if (::stat (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), &lock) != 0)
                    launch (number, options, screen, timeoutMs);
            }
            return server > 0;
        }

        void stop()
        {
            if (server <= 0)
                return;
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
            server = -1;
            name.clear();
        }

        // ":N" while one runs, else empty.
        const std::string& display() const { return name; }

    private:
        void launch (int number, const std::vector<std::string>& options, const std::string& screen, int timeoutMs)
        {
            // Xvfb writes the display's number to the pipe once it takes connections.
            int fds[2];
            if (::pipe2 (fds, O_CLOEXEC) != 0)
                return;
            const auto display = ":" + std::to_string (number);
            std::vector<std::string> arguments { "Xvfb", display,   "-displayfd", "3",   "-nolisten",
                                                 "tcp",  "-screen", "0",          screen };
            arguments.insert (arguments.end(), options.begin(), options.end());
            // Made before the fork: the child of a process with threads only calls what is safe there.
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back (argument.data());
            argv.push_back (nullptr);

            const pid_t pid = ::fork();
            if (pid == 0)
            {
                // Goes with its starter, however that ends, and keeps none of its output streams.
                ::prctl (PR_SET_PDEATHSIG, SIGTERM);
                // The copy on 3 keeps open across the exec (dup2 onto itself would not clear the flag).
                if (fds[1] == 3)
                    ::fcntl (3, F_SETFD, 0);
                else
                    ::dup2 (fds[1], 3);
                const int devNull = ::open ("/dev/null", O_RDWR);
                if (devNull >= 0)
                {
                    ::dup2 (devNull, STDIN_FILENO);
                    ::dup2 (devNull, STDOUT_FILENO);
                    ::dup2 (devNull, STDERR_FILENO);
                }
                ::execvp ("Xvfb", argv.data());
                ::_exit (127);
            }
            ::close (fds[1]);
            if (pid < 0)
            {
                ::close (fds[0]);
                return;
            }

            std::string reply;
            const auto deadline = nowMs() + timeoutMs;
            while (reply.find ('\n') == std::string::npos && nowMs() < deadline)
            {
                pollfd ready { fds[0], POLLIN, 0 };
                if (::poll (&ready, 1, 100) <= 0)
                    continue;
                char buffer[32];
                const auto n = ::read (fds[0], buffer, sizeof (buffer));
                if (n <= 0)
                    break; // the server ended: another took the display first
                reply.append (buffer, (size_t) n);
            }
            ::close (fds[0]);

            if (! reply.empty() && std::atoi (reply.c_str()) == number)
            {
                server = pid;
                name = display;
                return;
            }
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

        static long long nowMs()
        {
            timespec t {};
            ::clock_gettime (CLOCK_MONOTONIC, &t);
            return (long long) t.tv_sec * 1000 + t.tv_nsec / 1000000;
        }

        pid_t server = -1;
        std::string name;
    };
} // namespace tolvane_host
