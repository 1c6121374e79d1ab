/*
 * Starts programs with posix_spawn and follows them by polling, with no thread of its own.
 * SpawningRunner joins the child's output and error to one pipe and passes the read end and the
 * process id to a SpawnedProcess, which owns both. Each isRunning, output or kill call also
 * empties the pipe into memory. The exit code is known only after isRunning or kill has reaped the
 * child.
 */
#include "platform/ScriptRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** A child process whose standard output and standard error share one pipe.
    The pipe is read without blocking whenever the caller asks, so a chatty
    program never stalls on a full pipe for longer than one poll. */
class SpawnedProcess final : public ScriptRunner::Process
{
public:
    SpawnedProcess (pid_t p, int readEnd) : pid (p), fd (readEnd) {}

    ~SpawnedProcess() override
    {
        // Killing also reaps the child and reads the pipe a last time, so the descriptor is closed
        // after it.
        if (isRunning())
            kill();
        ::close (fd);
    }

    bool isRunning() override
    {
        drain();
        if (ended)
            return false;
        int status = 0;
        // WNOHANG gives 0 while the child runs, which matches neither branch, and an interrupted
        // call is left to the next poll.
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
            finish (status);
        else if (r < 0 && errno != EINTR)
            ended = true; // not ours to wait for any more (reaped elsewhere)
        // The child may have written between the first drain and its end, so the rest is fetched
        // here.
        if (ended)
            drain();
        return ! ended;
    }

    juce::String output() override
    {
        drain();
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    int exitCode() override { return ended ? code : -1; }

    void kill() override
    {
        // Once reaped, the process id may belong to another program, so no signal may be sent to
        // it.
        if (ended)
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        pid_t r;
        do
            r = ::waitpid (pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r == pid)
            finish (status);
        else
            ended = true;
        drain();
    }

private:
    // An exit with 3 gives 3, and an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    void finish (int status)
    {
        ended = true;
        if (WIFEXITED (status))
            code = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            code = 128 + WTERMSIG (status);
    }

    void drain()
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n > 0)
                bytes.append (buffer, (size_t) n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return; // nothing more for now (EAGAIN), or the end
        }
    }

    pid_t pid;
    int fd;
    bool ended = false;
    int code = -1;
    juce::MemoryBlock bytes;
};

class SpawningRunner final : public ScriptRunner
{
public:
    std::unique_ptr<Process> start (const juce::String& program, const juce::StringArray& arguments) override
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return nullptr;

        std::vector<std::string> words { program.toStdString() };
        for (auto& a : arguments)
            words.push_back (a.toStdString());
        // The pointers are taken only once words is complete, since a growing vector moves its
        // strings and would leave them dangling.
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        // dup2 clears close-on-exec on the copies, so the program keeps 1 and 2 while the pipe's
        // original descriptors close as it starts.
        posix_spawn_file_actions_adddup2 (&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, ends[1], 2);

        pid_t pid = 0;
        const auto failed = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (ends[1]);

        if (failed != 0)
        {
            ::close (ends[0]);
            return nullptr;
        }
        ::fcntl (ends[0], F_SETFL, ::fcntl (ends[0], F_GETFL) | O_NONBLOCK);
        // The read end no longer blocks by now, which drain relies on to return when a running
        // program is quiet.
        return std::make_unique<SpawnedProcess> (pid, ends[0]);
    }
};
} // namespace

std::shared_ptr<ScriptRunner> ScriptRunner::createSystemRunner()
{
    return std::make_shared<SpawningRunner>();
}
