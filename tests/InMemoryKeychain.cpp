/*
 * Holds the items in a multimap by service, with one mutex over all state. Each overridden
 * keychain operation goes through enter, which logs it, wakes waiting threads, blocks while that
 * kind of call is held, and returns with the lock taken, so the rest of the operation runs
 * undisturbed. The test's own put, putWithoutAccount and stored lock directly and leave no record.
 * Waiting tests and held calls share one condition variable, which is why it is signalled with
 * notify_all.
 */
#include "InMemoryKeychain.h"

namespace
{
// The size leaves out the terminating zero, so the stored bytes are exactly the text.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

// Overwrites the value when the account exists and inserts otherwise. The multimap itself would
// accept a second item, so this search is what keeps accounts unique within a service.
void InMemoryKeychain::put (const juce::String& service, const juce::String& account, const juce::String& value)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
        {
            it->second.data = bytesOf (value);
            return;
        }
    items.insert ({ service, { account, bytesOf (value) } });
}

// Such an item appears in a listing, but lookups by account name pass it over.
void InMemoryKeychain::putWithoutAccount (const juce::String& service)
{
    const std::lock_guard<std::mutex> lock (mutex);
    items.insert ({ service, { std::nullopt, bytesOf ("orphan") } });
}

std::optional<juce::String> InMemoryKeychain::stored (const juce::String& service, const juce::String& account) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
            return it->second.data.toString();
    return std::nullopt;
}

juce::StringArray InMemoryKeychain::calls() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

void InMemoryKeychain::failListing (int status)
{
    const std::lock_guard<std::mutex> lock (mutex);
    listingFailure = status;
}

void InMemoryKeychain::failReads (const juce::String& account, int status)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (status == success)
        readFailures.erase (account);
    else
        readFailures[account] = status;
}

// Stays in force from then on, as nothing clears updateFailure again.
void InMemoryKeychain::failUpdates (int status)
{
    const std::lock_guard<std::mutex> lock (mutex);
    updateFailure = status;
}

// One prefix is held at a time, so a second call replaces the first. An empty prefix holds
// nothing.
void InMemoryKeychain::hold (const juce::String& prefix)
{
    const std::lock_guard<std::mutex> lock (mutex);
    held = prefix;
}

void InMemoryKeychain::release()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        held.clear();
    }
    // Signalled after the lock is given up, so a woken thread can take the mutex at once.
    changed.notify_all();
}

// Searches the whole log, so a call made before the wait began counts too. The prefix "read k"
// also matches "read k2".
bool InMemoryKeychain::waitForCall (const juce::String& prefix, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                             [&]
                             {
                                 for (const auto& call : log)
                                     if (call.startsWith (prefix))
                                         return true;
                                 return false;
                             });
}

std::unique_lock<std::mutex> InMemoryKeychain::enter (const juce::String& call)
{
    std::unique_lock<std::mutex> lock (mutex);
    // Logged before the hold, so waitForCall can see a call that is still being held.
    log.add (call);
    changed.notify_all();
    // Waiting gives up the mutex, so other kinds of call and release can proceed meanwhile.
    changed.wait (lock, [&] { return held.isEmpty() || ! call.startsWith (held); });
    // The caller must keep this lock in a local until it is done; dropping it would unlock at
    // once.
    return lock;
}

int InMemoryKeychain::copyAllItems (const juce::String& service, std::vector<Account>& out)
{
    const auto lock = enter ("list");
    if (listingFailure.has_value())
        return *listingFailure;

    std::vector<Account> accounts;
    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        accounts.push_back (it->second.account);

    // A service without items answers itemNotFound, not success with an empty list, and leaves out
    // unchanged.
    if (accounts.empty())
        return itemNotFound;

    out = std::move (accounts);
    return success;
}

int InMemoryKeychain::copyItemData (const juce::String& service, const juce::String& account, juce::MemoryBlock& data)
{
    const auto lock = enter ("read " + account);
    // The account's own failure wins over the one set for the empty name: with both set, "k"
    // answers its own status and other accounts the general one.
    for (const auto& key : { account, juce::String() })
        if (const auto failure = readFailures.find (key); failure != readFailures.end())
            return failure->second;

    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
        {
            data = it->second.data;
            return success;
        }
    return itemNotFound;
}

int InMemoryKeychain::updateItem (const juce::String& service, const juce::String& account,
                                  const juce::MemoryBlock& data)
{
    const auto lock = enter ("update " + account);
    // Comes before the search, so even an update of a missing item answers this status.
    if (updateFailure.has_value())
        return *updateFailure;

    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
        {
            it->second.data = data;
            return success;
        }
    return itemNotFound;
}

// Never overwrites: an existing account answers duplicateItem and keeps its value, and changing it
// takes updateItem.
int InMemoryKeychain::addItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data)
{
    const auto lock = enter ("add " + account);
    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
            return duplicateItem;

    items.insert ({ service, { account, data } });
    return success;
}

int InMemoryKeychain::deleteItem (const juce::String& service, const juce::String& account)
{
    const auto lock = enter ("delete " + account);
    for (auto [it, end] = items.equal_range (service); it != end; ++it)
        if (it->second.account == account)
        {
            // Erasing makes the iterator invalid, so the loop must be left right here.
            items.erase (it);
            return success;
        }
    return itemNotFound;
}
