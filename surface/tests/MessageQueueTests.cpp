// The helper's ring of whole MIDI messages, at the edges where a fault would
// show: a length header or a body cut in two by the end of the ring, a queue
// that fills, and messages it must refuse whole.
#include "MessageQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A small ring makes every edge a few messages away: 64 bytes, messages of at most 20.
using Ring = MessageQueue<64, 20>;

std::vector<uint8_t> message (size_t size, uint8_t first)
{
    std::vector<uint8_t> m (size);
    for (size_t i = 0; i < size; ++i)
        m[i] = (uint8_t) (first + i);
    return m;
}

std::vector<uint8_t> takeOldest (Ring& ring)
{
    uint8_t out[Ring::largestMessage] {};
    const auto size = ring.peek (out);
    ring.pop();
    return std::vector<uint8_t> (out, out + size);
}

/** Pushes and takes messages totalling exactly this many bytes of ring (each
    takes 4 of length and 1 to 20 of body), so the next message starts there. */
void advanceTo (Ring& ring, size_t position)
{
    const auto pass = [&ring] (size_t size)
    {
        ASSERT_TRUE (ring.push (message (size, 1).data(), size));
        takeOldest (ring);
    };
    while (position >= 29)
    {
        pass (20);
        position -= 24;
    }
    if (position >= 25)
    {
        pass (10);
        position -= 14;
    }
    if (position > 0)
        pass (position - 4);
}
} // namespace

TEST (MessageQueue, MessagesCutByTheEndOfTheRingComeOutWhole)
{
    struct Case
    {
        const char* what;
        size_t startsAt; // where the message's length header goes
        size_t size;
    };
    const Case cases[] = {
        { "the length header wraps after one byte", 63, 10 },
        { "the length header wraps after two bytes", 62, 10 },
        { "the length header wraps after three bytes", 61, 10 },
        { "the header fits exactly, the body starts at the ring's start", 60, 10 },
        { "the body wraps after one byte", 59, 10 },
        { "the body wraps in its middle", 50, 20 },
        { "the body ends exactly at the ring's end", 46, 14 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Ring ring;
        advanceTo (ring, c.startsAt);
        ASSERT_EQ (ring.peekSize(), 0u);

        const auto m = message (c.size, 0x40);
        const auto after = message (3, 0x10);
        ASSERT_TRUE (ring.push (m.data(), m.size()));
        ASSERT_TRUE (ring.push (after.data(), after.size()));
        EXPECT_EQ (ring.peekSize(), c.size);
        EXPECT_EQ (takeOldest (ring), m);
        EXPECT_EQ (takeOldest (ring), after) << "the next message starts where the cut one ended";
        EXPECT_EQ (ring.peekSize(), 0u);
    }
}

TEST (MessageQueue, AFullQueueRefusesWholeAndTakesAgainOnceRead)
{
    Ring ring;
    // 64 bytes hold four 12-byte messages (16 each with their lengths) and nothing more.
    for (uint8_t i = 0; i < 4; ++i)
        ASSERT_TRUE (ring.push (message (12, (uint8_t) (i * 16)).data(), 12)) << (int) i;
    EXPECT_FALSE (ring.push (message (1, 0x70).data(), 1)) << "not even one byte more";

    EXPECT_EQ (takeOldest (ring), message (12, 0));
    // Room for one 12-byte message again, but not for a 13-byte one.
    EXPECT_FALSE (ring.push (message (13, 0x70).data(), 13));
    EXPECT_TRUE (ring.push (message (12, 0x70).data(), 12));
    for (uint8_t i = 1; i < 4; ++i)
        EXPECT_EQ (takeOldest (ring), message (12, (uint8_t) (i * 16)));
    EXPECT_EQ (takeOldest (ring), message (12, 0x70));
    EXPECT_EQ (ring.peekSize(), 0u);
}

TEST (MessageQueue, MessagesItCannotCarryAreRefusedAndLeaveNoTrace)
{
    struct Case
    {
        const char* what;
        size_t size;
        bool taken;
    };
    const Case cases[] = {
        { "an empty message", 0, false },
        { "one byte", 1, true },
        { "the largest message", Ring::largestMessage, true },
        { "one byte past the largest", Ring::largestMessage + 1, false },
        { "as long as the whole ring", 64, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Ring ring;
        const auto before = message (2, 0x20);
        ASSERT_TRUE (ring.push (before.data(), before.size()));
        const auto m = message (c.size == 0 ? 1 : c.size, 0x30);
        EXPECT_EQ (ring.push (m.data(), c.size), c.taken);
        EXPECT_EQ (takeOldest (ring), before);
        if (c.taken)
        {
            EXPECT_EQ (takeOldest (ring), std::vector<uint8_t> (m.begin(), m.begin() + (long) c.size));
        }
        EXPECT_EQ (ring.peekSize(), 0u) << "nothing of a refused message is left";
    }
}

TEST (MessageQueue, PeekIntoARoomTooSmallCopiesNothing)
{
    Ring ring;
    const auto m = message (10, 0x50);
    ASSERT_TRUE (ring.push (m.data(), m.size()));
    uint8_t small[9] {};
    EXPECT_EQ (ring.peekInto (small, sizeof (small)), 0u);
    EXPECT_EQ (small[0], 0) << "not a byte written past what was offered";
    uint8_t room[10] {};
    EXPECT_EQ (ring.peekInto (room, sizeof (room)), 10u);
    EXPECT_EQ (std::vector<uint8_t> (room, room + 10), m);
}
