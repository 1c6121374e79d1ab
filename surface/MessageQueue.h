#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

/** A fixed ring of whole MIDI messages between exactly one writer thread and
    one reader thread. Nothing is allocated and no lock is taken, so either end
    may be a real-time thread. Each message is stored as a 4-byte length and its
    bytes, either of which may wrap round the end of the ring. A message longer
    than largest, or with no room left for it, is refused whole; so every
    message read out fits a buffer of largest bytes. */
template <size_t capacity, size_t largest>
class MessageQueue
{
    static_assert ((capacity & (capacity - 1)) == 0, "capacity must be a power of two");
    static_assert (largest > 0 && largest + sizeof (uint32_t) <= capacity, "the largest message must fit the ring");

public:
    static constexpr size_t largestMessage = largest;

    /** Writer thread. False (and nothing written) when the message is empty,
        longer than largestMessage, or there is no room for it. */
    bool push (const uint8_t* bytes, size_t size) noexcept
    {
        if (size == 0 || size > largest)
            return false;

        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto r = readIndex.load (std::memory_order_acquire);

        if (capacity - (w - r) < size + sizeof (uint32_t))
            return false;

        const auto length = (uint32_t) size;
        copyIn (w, reinterpret_cast<const uint8_t*> (&length), sizeof (length));
        copyIn (w + sizeof (length), bytes, size);
        writeIndex.store (w + sizeof (length) + size, std::memory_order_release);
        return true;
    }

    /** Reader thread. The size of the oldest message, or 0 when there is none. */
    size_t peekSize() const noexcept
    {
        const auto r = readIndex.load (std::memory_order_relaxed);

        if (writeIndex.load (std::memory_order_acquire) == r)
            return 0;

        uint32_t length = 0;
        copyOut (r, reinterpret_cast<uint8_t*> (&length), sizeof (length));
        return length;
    }

    /** Reader thread. Copies the oldest message into dest without removing it,
        and answers its size (0 when there is none). dest holds largestMessage bytes. */
    size_t peek (uint8_t (&dest)[largest]) const noexcept
    {
        const auto size = peekSize();
        const auto r = readIndex.load (std::memory_order_relaxed);
        copyOut (r + sizeof (uint32_t), dest, size);
        return size;
    }

    /** Reader thread, for a destination it only has a pointer to (the host's
        own buffer): copies at most room bytes; a larger message is not copied
        and 0 is answered. */
    size_t peekInto (uint8_t* dest, size_t room) const noexcept
    {
        const auto size = peekSize();
        if (size == 0 || size > room)
            return 0;
        copyOut (readIndex.load (std::memory_order_relaxed) + sizeof (uint32_t), dest, size);
        return size;
    }

    /** Reader thread. Removes the oldest message, if any. */
    void pop() noexcept
    {
        const auto size = peekSize();

        if (size > 0)
            readIndex.store (readIndex.load (std::memory_order_relaxed) + sizeof (uint32_t) + size,
                             std::memory_order_release);
    }

private:
    void copyIn (size_t at, const uint8_t* src, size_t size) noexcept
    {
        const auto start = at & (capacity - 1);
        const auto first = size < capacity - start ? size : capacity - start;
        std::memcpy (data + start, src, first);
        std::memcpy (data, src + first, size - first);
    }

    void copyOut (size_t at, uint8_t* dest, size_t size) const noexcept
    {
        const auto start = at & (capacity - 1);
        const auto first = size < capacity - start ? size : capacity - start;
        std::memcpy (dest, data + start, first);
        std::memcpy (dest + first, data, size - first);
    }

    // Indices only grow; their difference is the bytes in use.
    std::atomic<size_t> writeIndex { 0 }, readIndex { 0 };
    uint8_t data[capacity] {};
};
