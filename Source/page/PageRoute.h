#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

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
        bool malformed = false; // bytes outside printable ASCII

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
        Head head;
        const auto field = [&request, &head] (const char* name) { return ascii (request[name], head.malformed); };
        head.method = ascii (request.method_string(), head.malformed);
        head.target = ascii (request.target(), head.malformed);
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

    /** Printable ASCII as text, trimmed; anything else marks the head malformed
        (raw bytes never reach text handling that expects valid UTF-8). */
    template <class View>
    static juce::String ascii (const View& view, bool& malformed)
    {
        std::string copy (view.data(), view.size());
        for (auto& c : copy)
            if (static_cast<unsigned char> (c) < 0x20 || static_cast<unsigned char> (c) > 0x7e)
            {
                malformed = malformed || c != '\t';
                c = ' ';
            }
        return juce::String (copy).trim();
    }

    /** `isLivePage` says whether a secret belongs to an open page. */
    static PageRoute forRequest (const Head&, const juce::String& ownHost, const juce::String& ownOrigin,
                                 const std::function<bool (const juce::String&)>& isLivePage);
};
