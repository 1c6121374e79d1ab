#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A surface helper's burst of host MIDI toward the plug-in's link, as the
    helper sends it: messages gathered into "M" datagrams. */
namespace HelperBurst
{
using Datagram = std::vector<juce::uint8>;

/** The messages gathered in order into datagrams of at most gatherBytes (the
    tag included); gatherBytes 0 sends one message a datagram. */
std::vector<Datagram> gather (const std::vector<Datagram>& messages, size_t gatherBytes);

/** Sends the datagrams from the UDP socket given to the loopback port given
    while this whole process is stopped, as a busy machine may stop the link's
    thread: they must all wait in the link's socket. A forked child sends them
    and wakes this process again. False when no child could be made. */
bool sendWhileStopped (const std::vector<Datagram>& datagrams, int fromSocket, int toPort);
} // namespace HelperBurst
