#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

/** The user's store of secrets: generic items named by a service and an account,
    each holding a few bytes. On macOS this is the Keychain; on Linux it is the
    secret service (libsecret); tests install an in-memory one.

    Every call answers a status in the Keychain's own numbering. The calls may
    block (the store behind them is another process), so SecureStore makes them on
    its own thread only. */
class Keychain
{
public:
    static constexpr int success = 0;           // errSecSuccess
    static constexpr int notAvailable = -25291; // errSecNotAvailable: no store reachable, or it did not answer in time
    static constexpr int interactionNotAllowed =
        -25308; // errSecInteractionNotAllowed: locked, and unlocking would need the user
    static constexpr int duplicateItem = -25299; // errSecDuplicateItem
    static constexpr int itemNotFound = -25300;  // errSecItemNotFound

    /** An item of a service as a listing shows it: its account name, if it has one. */
    using Account = std::optional<juce::String>;

    virtual ~Keychain() = default;

    /** Lists every item of the service. itemNotFound when there is none. */
    virtual int copyAllItems (const juce::String& service, std::vector<Account>& items) = 0;

    /** Reads the data of the service's item for the account. */
    virtual int copyItemData (const juce::String& service, const juce::String& account, juce::MemoryBlock& data) = 0;

    /** Replaces the data of an existing item; itemNotFound when there is none. */
    virtual int updateItem (const juce::String& service, const juce::String& account,
                            const juce::MemoryBlock& data) = 0;

    /** Adds a new item; duplicateItem when one exists already. */
    virtual int addItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data) = 0;

    /** Deletes the item; itemNotFound when there is none. */
    virtual int deleteItem (const juce::String& service, const juce::String& account) = 0;

    /** The process-wide store: this system's own unless one was installed. Any thread. */
    static std::shared_ptr<Keychain> current();

    /** Installs a store for the whole process (tests); nullptr puts this system's own back. */
    static void install (std::shared_ptr<Keychain>);

private:
    /** This system's own store, made once on first use. */
    static std::shared_ptr<Keychain> createSystemKeychain();
};
