#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A page's open socket as its session sees it: text goes out through a
    queue that the server's I/O thread drains, so nothing here waits on the
    network. */
class PageSocket
{
public:
    virtual ~PageSocket() = default;

    /** Queues one text message; any thread, never waits. False once the socket
        is closing, or when its reader has fallen so far behind that it was closed. */
    virtual bool sendText (const juce::String&) = 0;

    /** Starts closing the socket; any thread, never waits. */
    virtual void close() = 0;
};
