/*
 * Computes a SHA-1 digest in one call, with no state kept between calls. The input is copied and
 * padded to whole 64-byte blocks, each block is mixed into five running words, and those words are
 * written out as 20 bytes.
 */
#include "Sha1.h"

#include <cstring>
#include <vector>

namespace
{
// Bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the callers use 1, 5 and
// 30.
std::uint32_t rotateLeft (std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}
} // namespace

std::array<std::uint8_t, 20> Sha1::digest (std::string_view bytes)
{
    std::uint32_t h[5] = { 0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u };

    // Message, a single 1 bit, zeros, then the length in bits as 64-bit big-endian.
    std::vector<std::uint8_t> message (bytes.begin(), bytes.end());
    const auto bitLength = static_cast<std::uint64_t> (bytes.size()) * 8u;
    message.push_back (0x80);
    // Stopping at 56 leaves room for the 8 length bytes. A 3-byte input fills one block (3 + 1 +
    // 52 + 8 = 64), while 56 bytes need a second.
    while (message.size() % 64 != 56)
        message.push_back (0);
    for (int shift = 56; shift >= 0; shift -= 8)
        message.push_back (static_cast<std::uint8_t> (bitLength >> shift));

    for (size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
        {
            const auto* p = message.data() + chunk + static_cast<size_t> (i) * 4;
            w[i] = (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotateLeft (w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

        auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            std::uint32_t f, k;
            if (i < 20)      { f = (b & c) | (~b & d);          k = 0x5A827999u; }
            else if (i < 40) { f = b ^ c ^ d;                   k = 0x6ED9EBA1u; }
            else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDCu; }
            else             { f = b ^ c ^ d;                   k = 0xCA62C1D6u; }

            const auto next = rotateLeft (a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotateLeft (b, 30);
            b = a;
            a = next;
        }
        // Unsigned addition wraps at 32 bits, which the algorithm relies on.
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
    }

    std::array<std::uint8_t, 20> out {};
    // Most significant byte first, whatever the machine's byte order: 0x12345678 becomes 0x12,
    // 0x34, 0x56, 0x78.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[static_cast<size_t> (i * 4 + j)] = static_cast<std::uint8_t> (h[i] >> (24 - 8 * j));
    return out;
}
