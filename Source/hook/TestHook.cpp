#include "hook/TestHook.h"

#include "rack/Rack.h"
#include "platform/Paths.h"
#include "platform/ThreadStop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
// Hooks of this process that have started listening; names their files.
std::atomic<int> listeningHooks { 0 };
// Ids of page questions, process-wide so two hooks never share one in a page.
std::atomic<int> pageRequestIds { 0 };

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::var failure (const juce::String& error)
{
    return object ({ { "ok", false }, { "error", error } });
}

std::string toLine (const juce::var& reply)
{
    return juce::JSON::toString (reply, true).toStdString();
}

/** Work handed to the message thread and waited for on the hook thread. */
struct Handover
{
    juce::WaitableEvent done;
    std::string reply;
    bool answered = false;
    // A page evaluation's outcome.
    bool hasPage = false;
    bool ok = false;
    juce::var value;
    juce::String error;
};

using Milliseconds = std::chrono::milliseconds;

} // namespace

//==============================================================================
struct TestHook::Io
{
    asio::io_context context { 1 };
    tcp::acceptor acceptor { context };
    std::optional<tcp::socket> connection;

    /** Runs the I/O until `done` is set. When the time runs out (timeoutMs < 0:
        never) or the thread must stop, cancels what is pending, lets its handler
        run, and answers false. Hook thread. */
    bool await (const juce::Thread& thread, const bool& done, int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (! done)
        {
            const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
            if (thread.threadShouldExit() || (timeoutMs >= 0 && elapsed >= timeoutMs))
            {
                boost::system::error_code ignored;
                acceptor.cancel (ignored);
                if (connection.has_value())
                    connection->cancel (ignored);
                context.restart();
                context.run(); // the cancelled handler runs now
                return false;
            }
            const auto step = timeoutMs < 0 ? 100 : juce::jlimit (1, 100, timeoutMs - elapsed);
            context.restart();
            context.run_for (Milliseconds (step));
        }
        return true;
    }
};

//==============================================================================
TestHook::TestHook (Rack& r) : TestHook (r, Limits {})
{
}

TestHook::TestHook (Rack& r, Limits l)
    : juce::Thread ("Tarvel test hook"), rack (r), limits (l)
{
    if (! folder().getChildFile ("enabled").existsAsFile())
        return;

    if (! startListening())
        return;

    token = makeToken();
    writeInformationFile();
    startThread();
}

TestHook::~TestHook()
{
    alive->store (false);
    signalThreadShouldExit();
    if (io != nullptr)
        io->context.stop(); // wakes the thread at once; it sees that it must end
    ThreadStop::await (*this, stopTimeoutMs);

    if (io != nullptr)
    {
        boost::system::error_code ignored;
        io->acceptor.close (ignored);
    }
    if (informationFile != juce::File())
        informationFile.deleteFile();
}

juce::File TestHook::folder()
{
    return Paths::tarvelFolder().getChildFile ("testhook");
}

void TestHook::setPageEvaluator (PageEvaluator evaluator)
{
    const std::lock_guard<std::mutex> guard (evaluatorLock);
    pageEvaluator = std::move (evaluator);
}

bool TestHook::startListening()
{
    auto candidate = std::make_unique<Io>();
    const auto loopback = asio::ip::make_address_v4 ("127.0.0.1");

    for (int p = firstPort; p <= lastPort; ++p)
    {
        boost::system::error_code ec;
        candidate->acceptor.close (ec);
        candidate->acceptor.open (tcp::v4(), ec);
        if (ec)
            return false;
        // Lets a port held only by closed connections of an earlier run be taken
        // again; a socket still listening on it keeps it, as Linux does not share those.
        candidate->acceptor.set_option (tcp::acceptor::reuse_address (true), ec);
        candidate->acceptor.bind (tcp::endpoint (loopback, (unsigned short) p), ec);
        if (ec)
            continue;
        candidate->acceptor.listen (asio::socket_base::max_listen_connections, ec);
        if (ec)
            continue;

        port = p;
        io = std::move (candidate);
        return true;
    }
    return false;
}

void TestHook::writeInformationFile()
{
    const auto n = ++listeningHooks;
    const auto pid = processId();
    informationFile = folder().getChildFile (juce::String (pid) + "-" + juce::String (n) + ".json");

    const auto text = juce::JSON::toString (object ({ { "port", port }, { "token", token }, { "pid", pid } }), true);
    if (! writePrivateFile (informationFile, text + "\n"))
        informationFile = juce::File();
}

//==============================================================================
void TestHook::run()
{
    while (! threadShouldExit())
    {
        io->connection.emplace (io->context);
        bool accepted = false;
        boost::system::error_code acceptError;
        io->acceptor.async_accept (*io->connection, [&] (const boost::system::error_code& ec)
        {
            acceptError = ec;
            accepted = true;
        });

        if (! io->await (*this, accepted, -1))
            break;

        if (acceptError)
        {
            if (! io->acceptor.is_open())
                break;
            wait (100); // out of descriptors, say: try again shortly rather than spin
            continue;
        }

        serve (*io);

        boost::system::error_code ignored;
        io->connection->shutdown (tcp::socket::shutdown_both, ignored);
        io->connection->close (ignored);
    }
    io->connection.reset();
}

void TestHook::serve (Io& wire)
{
    auto& socket = *wire.connection;
    std::string pending;
    std::array<char, 4096> chunk {};

    while (! threadShouldExit())
    {
        bool received = false;
        size_t got = 0;
        boost::system::error_code readError;
        socket.async_read_some (asio::buffer (chunk), [&] (const boost::system::error_code& ec, size_t n)
        {
            readError = ec;
            got = n;
            received = true;
        });
        if (! wire.await (*this, received, limits.idleMs) || readError)
            return;

        pending.append (chunk.data(), got);

        size_t start = 0;
        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n', start))
        {
            if (end - start > maxLineBytes)
                return;

            const auto reply = answer (pending.substr (start, end - start));
            start = end + 1;
            if (! reply.has_value())
                return;

            // Pieces of at most one line's length, each given its own time to be taken.
            const auto line = *reply + "\n";
            for (size_t offset = 0; offset < line.size(); offset += maxLineBytes)
            {
                bool written = false;
                boost::system::error_code writeError;
                const auto piece = asio::buffer (line.data() + offset, std::min (maxLineBytes, line.size() - offset));
                asio::async_write (socket, piece, [&] (const boost::system::error_code& ec, size_t)
                {
                    writeError = ec;
                    written = true;
                });
                if (! wire.await (*this, written, limits.writeStallMs) || writeError)
                    return;
            }
        }
        pending.erase (0, start);

        if (pending.size() > maxLineBytes)
            return;
    }
}

std::optional<std::string> TestHook::answer (const std::string& line)
{
    const auto request = parseRequest (line);
    if (! tokenMatches (request, token))
        return toLine (failure ("bad token"));

    const auto cmd = request["cmd"].toString();
    const auto fromPage = pageCommand (cmd, request);
    if (! fromPage.isVoid())
        return toLine (fromPage);

    return askMessageThread (request);
}

std::optional<std::string> TestHook::askMessageThread (const juce::var& request)
{
    auto handover = std::make_shared<Handover>();
    const bool posted = juce::MessageManager::callAsync ([this, handover, request, stillAlive = alive]
    {
        if (stillAlive->load())
        {
            handover->reply = toLine (handle (request));
            handover->answered = true;
        }
        handover->done.signal();
    });
    if (! posted)
        return std::nullopt;

    const auto start = juce::Time::getMillisecondCounter();
    while (! handover->done.wait (100))
        if (threadShouldExit() || (int) (juce::Time::getMillisecondCounter() - start) >= limits.rackCommandMs)
            return std::nullopt;

    if (! handover->answered)
        return std::nullopt;
    return handover->reply;
}

//==============================================================================
juce::var TestHook::pageCommand (const juce::String& cmd, const juce::var& request)
{
    if (cmd == "rackplan")
        return rackPlanThroughPage (request);
    if (cmd == "session")
        return askPage ("__tarvelHookSession", {}, 300);
    if (cmd == "windowsize")
    {
        const auto size = request["size"];
        return askPage ("__tarvelHookWindowSize", size.isVoid() ? juce::String() : juce::JSON::toString (size, true), 100);
    }
    if (cmd == "diag")
        return askPage ("__tarvelHookDiag", {}, 300);
    if (cmd == "chains")
        return askPage ("__tarvelHookChains", {}, 300);
    if (cmd == "apply")
        return askPage ("__tarvelHookApply", juce::JSON::toString (request["id"], true), 1800);
    if (cmd == "generate")
        return askPage ("__tarvelHookGenerate", juce::JSON::toString (request["args"], true), 2400);
    return {};
}

juce::var TestHook::rackPlanThroughPage (const juce::var& request)
{
    const auto body = request["body"];
    const auto action = body["action"].toString();
    if (! body.isObject() || (action != "names" && action != "mapinfo"))
        return failure ("only names and mapinfo go through the page");
    return askPage ("__tarvelHookRackPlan", juce::JSON::toString (body, true), 300);
}

juce::var TestHook::askPage (const juce::String& hookName, const juce::String& argumentsJson, int polls)
{
    const auto id = juce::String (++pageRequestIds);
    const auto quotedId = "\"" + id + "\"";
    const auto call = "window." + hookName + "(" + quotedId
                      + (argumentsJson.isNotEmpty() ? ", " + argumentsJson : juce::String()) + ")";

    juce::var value;
    juce::String error;
    if (! inPage ("(window." + hookName + " ? " + call + " : 'no hook in page')", value, error))
        return failure (error);
    if (value.isString() && value.toString() == "no hook in page")
        return failure ("this Tarvel page is too old for " + hookName);

    for (int i = 0; i < polls; ++i)
    {
        wait (100);
        if (threadShouldExit())
            break;

        if (! inPage ("JSON.stringify((window.__tarvelHookResults || {})[" + quotedId + "] || null)", value, error))
            return failure (error);

        const auto text = value.toString();
        if (text.isEmpty() || text == "null")
            continue;

        inPage ("delete window.__tarvelHookResults[" + quotedId + "]", value, error);
        const auto utf8 = text.toStdString();
        const auto answer = parseJson (utf8);
        if (answer.isVoid())
            return failure ("the page's answer is not JSON this hook can read");
        return answer;
    }
    return failure ("the page did not answer within " + juce::String (polls / 10) + " seconds");
}

bool TestHook::inPage (const juce::String& script, juce::var& value, juce::String& error)
{
    auto handover = std::make_shared<Handover>();
    const bool posted = juce::MessageManager::callAsync ([this, handover, script, stillAlive = alive]
    {
        PageEvaluator evaluator;
        if (stillAlive->load())
        {
            const std::lock_guard<std::mutex> guard (evaluatorLock);
            evaluator = pageEvaluator;
        }

        const bool started = evaluator != nullptr && evaluator (script, [handover] (bool ok, juce::var v, juce::String e)
        {
            handover->ok = ok;
            handover->value = std::move (v);
            handover->error = std::move (e);
            handover->hasPage = true;
            handover->done.signal();
        });
        if (! started)
            handover->done.signal(); // no page
    });

    const auto start = juce::Time::getMillisecondCounter();
    bool signalled = posted && handover->done.wait (0);
    while (posted && ! signalled && ! threadShouldExit()
           && (int) (juce::Time::getMillisecondCounter() - start) < limits.pageEvaluationMs)
        signalled = handover->done.wait (100);

    if (! signalled)
    {
        error = "the page did not answer";
        return false;
    }
    if (! handover->hasPage)
    {
        error = "Tarvel's window is not open, so there is no page to ask";
        return false;
    }
    value = handover->value;
    error = handover->error;
    return handover->ok;
}
