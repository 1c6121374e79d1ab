#pragma once

#include <array>
#include <cstdint>
#include <string_view>

/** The 160-bit digest the WebSocket handshake needs (RFC 6455 names it);
    used for nothing that must be secret. */
class Sha1
{
public:
    static std::array<std::uint8_t, 20> digest (std::string_view bytes);
};
