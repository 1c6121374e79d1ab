#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** A plain TCP client of the test hook for the tests: blocking calls with a
    time limit, each made from whatever thread the test picks. */
class HookClient
{
public:
    HookClient() = default;
    ~HookClient();
    HookClient (const HookClient&) = delete;
    HookClient& operator= (const HookClient&) = delete;

    /** Connects to 127.0.0.1:port; false when nothing listens there. */
    bool connect (int port, int receiveBufferBytes = 0);
    void close();
    /** Ends the connection under a send or receive another thread is blocked in. */
    void abort();
    bool isOpen() const noexcept { return fd >= 0; }

    /** Sends the bytes as they are; false when the connection is gone. */
    bool send (const std::string& bytes);
    /** The next line (without its line feed), or nothing when the connection
        ended or timeoutMs passed. */
    std::optional<std::string> readLine (int timeoutMs = 10000);
    /** Whether the server ended the connection within the time (reading and
        dropping anything it still sent). */
    bool waitForEnd (int timeoutMs);

    /** The parsed reply line, or void when none came. */
    juce::var readReply (int timeoutMs = 10000);

    /** The request object with this token added, as one line with its line feed. */
    static std::string line (const juce::String& token, const juce::var& request);

private:
    int fd = -1;
    std::string pending;
};
