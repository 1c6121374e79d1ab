#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** Short text values under text keys in the user's keychain (the page's sign-in
    session), shared by every plug-in instance in the process.

    Answers come from a process-wide cache that a background warm-up fills once;
    every keychain access runs on one thread, "Tarvel Keychain", in the order it
    was asked for, so the message thread never waits for the keychain.

    All functions are static and may be called from any thread. */
class SecureStore
{
public:
    /** The service name every item is stored under. */
    static constexpr auto serviceName = "com.dorsk.tarvel.session";

    /** How long a blocking read waits for the warm-up before going on without it. */
    static constexpr int warmUpWaitMs = 8000;

    using Callback = std::function<void (std::optional<juce::String>)>;

    /** Starts the background read of every stored value the first time it is
        called in the process; later calls do nothing. */
    static void warmUp();

    /** Answers the key's value: at once on the calling thread when the cache
        knows it, else later on the Keychain thread. */
    static void getAsync (const juce::String& key, Callback callback);

    /** Blocking read: waits for the warm-up (at most warmUpWaitMs), then answers
        from the cache or reads the item. Meant for the Keychain thread. */
    static std::optional<juce::String> get (const juce::String& key);

    /** Caches the value at once and queues the keychain write. Always true: a
        failing write is not reported. */
    static bool set (const juce::String& key, const juce::String& value);

    /** Marks the key as having no value at once and queues the keychain delete.
        Always true: a failing delete is not reported. */
    static bool remove (const juce::String& key);

    /** True once the warm-up has finished and read every item of the service, so
        that a key it did not find is known to have no value. */
    static bool hasLoadedAll();

    /** Waits until the warm-up has finished; false if it has not after timeoutMs. */
    static bool waitForWarmUp (int timeoutMs);

    /** For tests only: returns once the Keychain thread has run every job queued
        before the call. Not on the Keychain thread. */
    static void waitUntilIdleForTests();

    /** For tests only: waits until the Keychain thread has run every queued job,
        then forgets the cache and lets the next call warm up again, as in a new
        process. */
    static void resetForTests();
};
