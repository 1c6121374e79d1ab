/*
 * Decides from a request's head alone what it may have, narrowing step by step: well-formed bytes,
 * Host, method, target, then the secret. Only a request that names a live page gets as far as a
 * redirect, the socket, the init data or a file. The order matters: the secret is looked up only
 * after Host and method have passed.
 */
#include "page/PageRoute.h"

namespace
{
const juce::String socketPath = "/__socket__";
const juce::String initPath = "/__init__";

bool headerHasToken (const juce::String& headerValue, const juce::String& token)
{
    // Whole list items are compared, so "keep-alive, Upgrade" holds the token "upgrade".
    for (auto part : juce::StringArray::fromTokens (headerValue, ",", {}))
        if (part.trim().equalsIgnoreCase (token))
            return true;
    return false;
}

PageRoute refusal (int status, bool keepAlive = false)
{
    PageRoute route;
    route.status = status;
    route.keepAlive = keepAlive;
    return route;
}
} // namespace

PageRoute PageRoute::forRequest (const Head& head, const juce::String& ownHost, const juce::String& ownOrigin,
                                 const std::function<bool (const juce::String&)>& isLivePage)
{
    if (head.malformed)
        return refusal (400);

    // A page elsewhere could point a name it controls at 127.0.0.1; only our own Host is answered.
    if (head.hostCount != 1 || ! head.host.equalsIgnoreCase (ownHost))
        return refusal (403);

    const bool headOnly = head.method == "HEAD";
    if (head.method != "GET" && ! headOnly)
        return refusal (405);

    if (! head.target.startsWithChar ('/'))
        return refusal (400);

    // For "/abc/app.js?v=1" the secret is "abc" and rest keeps "/app.js?v=1". For "/abc?v=1" the
    // cut at the question mark still gives "abc".
    const auto afterSlash = head.target.substring (1);
    const auto secret = afterSlash.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    // Strangers get nothing more than this answer, and the connection ends.
    if (secret.isEmpty() || ! isLivePage (secret))
        return refusal (404);

    PageRoute route;
    route.secret = secret;
    route.headOnly = headOnly;
    route.keepAlive = head.keepAlive;
    route.status = 200;
    route.rest = afterSlash.substring (secret.length());

    if (! route.rest.startsWithChar ('/'))
    {
        // Without the slash after the secret, the page's relative links would resolve outside it.
        // Here "/abc?v=1" is sent to "/abc/?v=1".
        route.kind = Kind::redirect;
        route.status = 308;
        route.location = "/" + secret + "/" + route.rest;
        return route;
    }

    const auto path = route.rest.upToFirstOccurrenceOf ("?", false, false);
    if (path == socketPath && head.upgrade.equalsIgnoreCase ("websocket"))
    {
        if (head.originCount != 1 || ! head.origin.equalsIgnoreCase (ownOrigin))
            return refusal (403);
        if (head.socketKey.isEmpty() || head.socketVersion != "13" || ! headerHasToken (head.connection, "upgrade"))
            return refusal (400);
        route.kind = Kind::socket;
        return route;
    }

    // Read synchronously by the page's first script, so no module runs without it.
    route.kind = path == initPath ? Kind::init : Kind::file;
    return route;
}
