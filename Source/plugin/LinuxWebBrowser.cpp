#include "plugin/LinuxWebBrowser.h"

#include "platform/ThreadStop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The helper program, beside the plug-in's own binary in its bundle (and
    beside the test programs in a build). */
juce::File helperProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tarvel-browser");
}

/** The longest line the helper is believed to send (a URL or an error text). */
constexpr size_t longestLine = 1 << 20;
} // namespace

//==============================================================================
/** The helper process, the two sockets to it, and the thread that reads what it says. */
class LinuxWebBrowser::Helper final : private juce::Thread
{
public:
    explicit Helper (LinuxWebBrowser& owner) : juce::Thread ("Tarvel browser reader"), browser (&owner)
    {
        // The helper takes a moment to start (seconds on a busy machine): the
        // window opens at once, and shows the browser when the helper names it.
        if (launch())
            startThread();
    }

    ~Helper() override
    {
        stopReading();
        endHelper();
        for (auto* fd : { &toHelper, &fromHelper, &wake[0], &wake[1] })
            if (*fd >= 0)
                ::close (std::exchange (*fd, -1));
    }

    /** Ends the reader; nothing the helper says arrives after this. Message thread. */
    void stopReading()
    {
        if (wake[1] >= 0)
        {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
        }
        ThreadStop::ask (*this);
        ThreadStop::await (*this, 1000);
    }

    /** One line to the helper. Message thread. */
    void send (const juce::String& word, const juce::String& text = {})
    {
        if (toHelper < 0)
            return;
        // A line is a line: a text never carries its own ends.
        const auto line = (text.isEmpty() ? word : word + " " + text.replaceCharacters ("\r\n", "  ")) + "\n";
        // A helper that stops reading for a second is not waited for longer:
        // nothing more goes to it.
        if (! writeAll (line.toRawUTF8(), line.getNumBytesAsUTF8(), 1000))
            ::close (std::exchange (toHelper, -1));
    }

private:
    bool launch()
    {
        const auto program = helperProgram();
        if (! program.existsAsFile())
        {
            juce::Logger::writeToLog ("Tarvel: the window's browser helper is missing (" + program.getFullPathName() + ")");
            return false;
        }

        // Socket pairs rather than pipes: writing to a helper that has died
        // then fails with an error instead of a SIGPIPE that ends the host.
        int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0)
            return false;
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromChild) != 0 || ::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            for (auto fd : { toChild[0], toChild[1], fromChild[0], fromChild[1] })
                if (fd >= 0)
                    ::close (fd);
            return false;
        }

        // A program of its own, started afresh: never a copy of the host, whose
        // other threads may hold locks (GLib's, WebKit's allocator's) that the
        // copy would wait on for ever. It keeps none of the host's descriptors.
        const std::string path = program.getFullPathName().toStdString(), parent = std::to_string (::getpid());
        const char* arguments[] = { path.c_str(), parent.c_str(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toChild[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
        const auto spawned = ::posix_spawn (&pid, path.c_str(), &actions, nullptr, const_cast<char**> (arguments), environ);
        posix_spawn_file_actions_destroy (&actions);

        ::close (toChild[1]);
        ::close (fromChild[1]);
        toHelper = toChild[0];
        fromHelper = fromChild[0];
        ::fcntl (toHelper, F_SETFL, ::fcntl (toHelper, F_GETFL) | O_NONBLOCK);
        ::fcntl (fromHelper, F_SETFL, ::fcntl (fromHelper, F_GETFL) | O_NONBLOCK);
        if (spawned != 0)
            pid = 0;
        return pid > 0;
    }

    /** Appends what can be read now to pending; false once the helper has gone. */
    bool readSome()
    {
        char chunk[8192];
        const auto n = ::read (fromHelper, chunk, sizeof (chunk));
        if (n > 0)
        {
            pending.append (chunk, (size_t) n);
            return true;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }

    bool writeAll (const char* bytes, size_t size, int budgetMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) budgetMs;
        while (size > 0)
        {
            const auto n = ::send (toHelper, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
            {
                bytes += n;
                size -= (size_t) n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end)
                return false;
            pollfd p { toHelper, POLLOUT, 0 };
            ::poll (&p, 1, (int) (end - now));
        }
        return true;
    }

    /** Asks the helper to quit, gives it a moment to, then makes sure. */
    void endHelper()
    {
        if (pid <= 0)
            return;
        send ("quit");

        int status = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) quitWaitMs;
        for (;;)
        {
            const auto reaped = ::waitpid (pid, &status, WNOHANG);
            if (reaped == pid || (reaped < 0 && errno != EINTR)) // gone, or reaped by the host's own handler
            {
                pid = 0;
                return;
            }
            if (juce::Time::getMillisecondCounter() >= end)
                break;
            juce::Thread::sleep (5);
        }
        ::kill (pid, SIGKILL);
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = 0;
    }

    void run() override
    {
        pollfd watched[2] = { { fromHelper, POLLIN, 0 }, { wake[0], POLLIN, 0 } };

        while (! threadShouldExit())
        {
            watched[0].revents = watched[1].revents = 0;
            if (::poll (watched, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (watched[1].revents != 0)
                return;
            if (! readSome() || ! deliver())
                return; // the helper has gone, or speaks no sense
        }
    }

    /** Posts every whole line to the message thread; false when a line grows
        past any the helper sends. Reader thread. */
    bool deliver()
    {
        for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n'))
        {
            const auto line = juce::String::fromUTF8 (pending.data(), (int) newline);
            pending.erase (0, newline + 1);
            juce::MessageManager::callAsync ([target = browser, line]
            {
                if (auto* b = target.getComponent())
                    b->handle (line.upToFirstOccurrenceOf (" ", false, false), line.fromFirstOccurrenceOf (" ", false, false));
            });
        }
        return pending.size() <= longestLine;
    }

    const juce::Component::SafePointer<LinuxWebBrowser> browser;
    pid_t pid = 0;
    int toHelper = -1, fromHelper = -1;
    int wake[2] = { -1, -1 };
    std::string pending; // what the helper said that is not yet a whole line
};

//==============================================================================
LinuxWebBrowser::LinuxWebBrowser()
{
    setOpaque (true);
    helper = std::make_unique<Helper> (*this);
}

LinuxWebBrowser::~LinuxWebBrowser()
{
    // Nothing more is read, the window lets go of the helper's, then the helper goes.
    helper->stopReading();
    embedded.reset();
    helper.reset();
}

bool LinuxWebBrowser::isShowingBrowser() const noexcept
{
    return embedded != nullptr;
}

void LinuxWebBrowser::goToURL (const juce::String& url)
{
    helper->send ("go", url);
}

bool LinuxWebBrowser::pageAboutToLoad (const juce::String&)
{
    return true;
}

void LinuxWebBrowser::pageFinishedLoading (const juce::String&) {}

bool LinuxWebBrowser::pageLoadHadNetworkError (const juce::String&)
{
    return true;
}

void LinuxWebBrowser::newWindowAttemptingToLoad (const juce::String&) {}

void LinuxWebBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void LinuxWebBrowser::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}

// Message thread: what the helper said, handled as JUCE's web view handles it.
void LinuxWebBrowser::handle (const juce::String& word, const juce::String& rest)
{
    if (word == "window")
    {
        const auto id = (unsigned long) rest.getLargeIntValue();
        if (embedded != nullptr || id == 0)
            return;
        embedded = std::make_unique<juce::XEmbedComponent> (id);
        addAndMakeVisible (*embedded);
        resized();
    }
    else if (word == "load")
    {
        const auto number = rest.upToFirstOccurrenceOf (" ", false, false);
        const auto url = rest.fromFirstOccurrenceOf (" ", false, false);
        helper->send ("decide", number + (pageAboutToLoad (url) ? " 1" : " 0"));
    }
    else if (word == "finished")
        pageFinishedLoading (rest);
    else if (word == "newwindow")
        newWindowAttemptingToLoad (rest);
    else if (word == "failed")
    {
        if (pageLoadHadNetworkError (rest))
            goToURL ("data:text/plain," + juce::URL::addEscapeChars (rest, false));
    }
}
