#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Runs another program with arguments, as a script interpreter is run: its
    standard output and standard error read together, whether it still runs,
    its exit code, and killing it. On Linux the program really starts (posix_spawn);
    a simulator can be installed in its place. Any thread. */
class ScriptRunner
{
public:
    /** One started program. Its calls come from one thread at a time. */
    class Process
    {
    public:
        /** Kills the program when it still runs, and waits for it to end. */
        virtual ~Process() = default;

        virtual bool isRunning() = 0;
        /** Everything it wrote to standard output and standard error so far, as it came. */
        virtual juce::String output() = 0;
        /** Its exit code once it has ended: 128 + the signal when a signal ended it;
            -1 while it runs. */
        virtual int exitCode() = 0;
        /** Ends it at once; isRunning turns false shortly after. */
        virtual void kill() = 0;
    };

    virtual ~ScriptRunner() = default;

    /** Starts a program (a full path) with these arguments; nullptr when it does not start. */
    virtual std::unique_ptr<Process> start (const juce::String& program, const juce::StringArray& arguments) = 0;

    /** The process-wide runner: this system's own unless one was installed. */
    static std::shared_ptr<ScriptRunner> current();
    /** Installs a runner for the whole process; nullptr puts this system's own back. */
    static void install (std::shared_ptr<ScriptRunner>);

private:
    static std::shared_ptr<ScriptRunner> createSystemRunner();
};
