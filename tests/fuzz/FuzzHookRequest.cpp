// Fuzzes what the test hook reads from a client before it acts: a request
// line (and the page's answers, read the same way) and the token check.
#include "hook/TestHook.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string line (reinterpret_cast<const char*> (data), size);
    static const juce::String token = juce::String::repeatedString ("0f", 32);

    const auto request = TestHook::parseRequest (line);
    if (! request.isVoid())
    {
        TestHook::tokenMatches (request, token);
        // What the reader let through must survive being written and read again.
        const auto written = juce::JSON::toString (request, true).toStdString();
        if (TestHook::parseJson (written).isVoid() && request.isObject())
            __builtin_trap();
    }
    TestHook::parseJson (line);
    return 0;
}
