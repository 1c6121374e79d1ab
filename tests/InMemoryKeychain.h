#pragma once

#include "platform/Keychain.h"

#include <condition_variable>
#include <map>
#include <mutex>

/** A keychain in memory that answers with the real statuses. It records every
    call in order ("list", "read k", "update k", "add k", "delete k"), can be made
    to fail, and can hold calls of one kind until released, so a test can see
    what happens while the keychain is busy. Any thread. */
class InMemoryKeychain final : public Keychain
{
public:
    /** Puts an item in place without recording a call. */
    void put (const juce::String& service, const juce::String& account, const juce::String& value);

    /** Adds an item of the service that has no account name. */
    void putWithoutAccount (const juce::String& service);

    /** The value stored for the account, if any. */
    std::optional<juce::String> stored (const juce::String& service, const juce::String& account) const;

    /** Every call so far, oldest first. */
    juce::StringArray calls() const;

    /** Makes listing answer this status and nothing else (0 answers an empty list). */
    void failListing (int status);

    /** Makes reads of this account answer the status (success reads normally again);
        an empty account stands for every account. */
    void failReads (const juce::String& account, int status);

    /** Makes updates answer this status without changing anything. */
    void failUpdates (int status);

    /** Calls whose record starts with the prefix wait until released. */
    void hold (const juce::String& prefix);
    void release();

    /** Waits until a call starting with the prefix has been made (or is being held). */
    bool waitForCall (const juce::String& prefix, int timeoutMs = 5000) const;

    int copyAllItems (const juce::String& service, std::vector<Account>& items) override;
    int copyItemData (const juce::String& service, const juce::String& account, juce::MemoryBlock& data) override;
    int updateItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data) override;
    int addItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data) override;
    int deleteItem (const juce::String& service, const juce::String& account) override;

private:
    /** Records the call and waits while it is held. Returns with the lock taken. */
    std::unique_lock<std::mutex> enter (const juce::String& call);

    struct Item
    {
        Account account;
        juce::MemoryBlock data;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::multimap<juce::String, Item> items; // by service
    juce::StringArray log;
    juce::String held;
    std::optional<int> listingFailure, updateFailure;
    std::map<juce::String, int> readFailures;
};
