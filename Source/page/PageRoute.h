#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What a request's head asks of the page server, decided from the head
    alone: which page, and whether it may have it. Pure, so every refusal
    can be checked without a socket. */
struct PageRoute
{
    /** The parts of a request head that matter here; `hostCount` and
        `originCount` say how often each header came. */
    struct Head
    {
        juce::String method, target, host, origin, upgrade, connection, socketKey, socketVersion;
        int hostCount = 0, originCount = 0;
        bool keepAlive = false;
    };

    enum class Kind
    {
        refuse,   // answer `status` with `reason`, then close unless `keepAlive`
        redirect, // answer 308 to `location`
        socket,   // upgrade to the page's socket
        init,     // the page's initialisation data
        file      // a file of the page: `rest`
    };

    Kind kind = Kind::refuse;
    int status = 400;
    bool keepAlive = false;
    bool headOnly = false;
    juce::String secret, rest, location;

    /** The head of a parsed request (an HTTP message type with Beast's field access). */
    template <class Request>
    static Head headOf (const Request& request)
    {
        const auto field = [&request] (const char* name)
        {
            const auto value = request[name];
            return juce::String::fromUTF8 (value.data(), (int) value.size()).trim();
        };
        const auto method = request.method_string();
        const auto target = request.target();

        Head head;
        head.method = juce::String::fromUTF8 (method.data(), (int) method.size());
        head.target = juce::String::fromUTF8 (target.data(), (int) target.size());
        head.host = field ("Host");
        head.origin = field ("Origin");
        head.upgrade = field ("Upgrade");
        head.connection = field ("Connection");
        head.socketKey = field ("Sec-WebSocket-Key");
        head.socketVersion = field ("Sec-WebSocket-Version");
        head.hostCount = (int) request.count ("Host");
        head.originCount = (int) request.count ("Origin");
        head.keepAlive = request.keep_alive();
        return head;
    }

    /** `isLivePage` says whether a secret belongs to an open page. */
    static PageRoute forRequest (const Head&, const juce::String& ownHost, const juce::String& ownOrigin,
                                 const std::function<bool (const juce::String&)>& isLivePage);
};
