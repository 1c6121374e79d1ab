/*
 * Exchanges lines of text with a server on the loopback address, over a blocking socket with poll
 * keeping the time limits. Received bytes gather in pending until readLine can cut a whole line
 * from them, and readReply parses that line as JSON. An fd of -1 means no connection; close resets
 * fd and pending together, so nothing from one connection leaks into the next.
 */
#include "HookClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

HookClient::~HookClient()
{
    close();
}

bool HookClient::connect (int port, int receiveBufferBytes)
{
    close();
    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (receiveBufferBytes > 0)
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        close();
        return false;
    }
    return true;
}

void HookClient::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    pending.clear();
}

void HookClient::abort()
{
    // Shuts down without closing: the blocked thread wakes and still owns a valid fd, whose number
    // can't be reused under it.
    if (fd >= 0)
        ::shutdown (fd, SHUT_RDWR);
}

bool HookClient::send (const std::string& bytes)
{
    size_t sent = 0;
    while (fd >= 0 && sent < bytes.size())
    {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test process. A partial send continues from the bytes already sent.
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return fd >= 0;
}

std::optional<std::string> HookClient::readLine (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // Looks at buffered bytes before the clock, so a line already received is returned even
        // with a timeout of 0. From "a\nb" it returns "a" and keeps "b".
        if (const auto at = pending.find ('\n'); at != std::string::npos)
        {
            auto line = pending.substr (0, at);
            pending.erase (0, at + 1);
            return line;
        }
        if (fd < 0)
            return std::nullopt;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return std::nullopt;
        pollfd p { fd, POLLIN, 0 };
        // A timeout or an interrupted poll goes round again, and the clock check above decides
        // whether to stop.
        if (::poll (&p, 1, (int) (end - now)) <= 0)
            continue;

        char chunk[65536];
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // Also drops an unfinished last line, so a reply cut short is never returned.
            close();
            return std::nullopt;
        }
        pending.append (chunk, (size_t) n);
    }
}

bool HookClient::waitForEnd (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (fd >= 0)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, (int) (end - now)) <= 0)
            continue;
        char chunk[65536];
        const auto n = ::recv (fd, chunk, sizeof (chunk), 0);
        // An orderly end and a real error both count as ended; an interrupted or empty read does
        // not.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            close();
    }
    return true;
}

// A line that is not valid JSON gives void as well.
juce::var HookClient::readReply (int timeoutMs)
{
    const auto text = readLine (timeoutMs);
    if (! text.has_value())
        return {};
    return juce::JSON::parse (juce::String::fromUTF8 (text->data(), (int) text->size()));
}

std::string HookClient::line (const juce::String& token, const juce::var& request)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("token", token);
    // Copied after the token, so a request with a "token" of its own replaces the one passed in.
    if (auto* given = request.getDynamicObject())
        for (const auto& p : given->getProperties())
            o->setProperty (p.name, p.value);
    return juce::JSON::toString (juce::var (o), true).toStdString() + "\n";
}
