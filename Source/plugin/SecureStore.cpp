#include "plugin/SecureStore.h"

#include "platform/Keychain.h"

#include <deque>
#include <unistd.h>
#include <map>

namespace
{
/** The one thread that touches the keychain: runs its jobs one at a time, in the
    order they were queued. */
class KeychainThread final : private juce::Thread
{
public:
    using Job = std::function<void()>;

    KeychainThread() : juce::Thread ("Tarvel Keychain") { startThread(); }

    void add (Job job)
    {
        {
            const juce::ScopedLock sl (queueLock);
            jobs.push_back (std::move (job));
        }
        wakeUp.signal();
    }

    /** Lets the jobs queued so far run, then ends the thread; waits at most this long.
        Never joins without a bound: the thread may be stuck in the keychain. */
    void stop (int timeoutMs)
    {
        signalThreadShouldExit();
        wakeUp.signal();
        waitForThreadToExit (timeoutMs);
    }

    /** Returns once every job queued before the call has run. Not on this thread. */
    void waitUntilIdle()
    {
        jassert (juce::Thread::getCurrentThread() != this);
        juce::WaitableEvent done;
        add ([&done] { done.signal(); });
        done.wait();
    }

private:
    void run() override
    {
        for (;;)
        {
            Job job;
            {
                const juce::ScopedLock sl (queueLock);
                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                }
            }

            if (job != nullptr)
                job();
            else if (threadShouldExit())
                return;
            else
                wakeUp.wait (-1);
        }
    }

    juce::CriticalSection queueLock;
    std::deque<Job> jobs;
    juce::WaitableEvent wakeUp;
};

using Entry = std::optional<juce::String>;

struct State
{
    // The keychain's own process-wide objects are made first, so that they are
    // still there while the last writes are made at exit.
    State() { Keychain::current(); }

    juce::CriticalSection lock; // guards cache, loadedAll and warmUpQueued
    std::map<juce::String, Entry> cache;
    bool loadedAll = false;
    bool warmUpQueued = false;
    juce::WaitableEvent loaded { true };

    KeychainThread thread;
};

/** When the process ends or the plug-in's library is unloaded, writes the store
    has already answered true for still reach the keychain, and the thread ends
    before its code goes, if it can within a moment. */
struct StopAtExit
{
    explicit StopAtExit (KeychainThread& t) : thread (t) {}

    ~StopAtExit()
    {
        // A forked copy of the process (the browser's helper on Linux) has no
        // Keychain thread and must leave at once.
        if (::getpid() == owner)
            thread.stop (exitStopMs);
    }

    static constexpr int exitStopMs = 2000;
    KeychainThread& thread;
    const pid_t owner = ::getpid();
};

State& state()
{
    // Never destroyed: the thread object's own destructor would join without a
    // bound, and the thread may be stuck in the keychain when a host ends.
    static State* const instance = new State();
    static StopAtExit stopAtExit (instance->thread); // after the keychain's own statics, so it ends before them
    return *instance;
}

void runWarmUp();

/** Queues a job behind the warm-up, which is always the thread's first job. Any thread. */
void queue (KeychainThread::Job job)
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);

    if (! s.warmUpQueued)
    {
        s.warmUpQueued = true;
        s.thread.add (runWarmUp);
    }

    if (job != nullptr)
        s.thread.add (std::move (job));
}

/** Keychain thread. */
Entry readItem (Keychain& keychain, const juce::String& key)
{
    juce::MemoryBlock data;
    if (keychain.copyItemData (SecureStore::serviceName, key, data) != Keychain::success)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), static_cast<int> (data.getSize()));
}

/** Keychain thread. */
void runWarmUp()
{
    auto& s = state();
    const auto keychain = Keychain::current();

    std::vector<Keychain::Account> items;
    const auto status = keychain->copyAllItems (SecureStore::serviceName, items);

    bool allRead = true;
    std::map<juce::String, juce::String> found;

    if (status == Keychain::itemNotFound)
    {
        // Nothing is stored: every key is known to have no value.
    }
    else if (status != Keychain::success || items.empty())
    {
        allRead = false;
    }
    else
    {
        for (const auto& account : items)
        {
            if (! account.has_value())
                continue;

            if (auto value = readItem (*keychain, *account))
                found[*account] = std::move (*value);
            else
                allRead = false;
        }
    }

    {
        const juce::ScopedLock sl (s.lock);

        // A set or remove made while the warm-up ran is newer than what it read.
        for (auto& [key, value] : found)
            s.cache.emplace (key, std::move (value));

        s.loadedAll = allRead;
    }

    s.loaded.signal();
}

/** Keychain thread. */
void write (const juce::String& key, const juce::String& value)
{
    const auto keychain = Keychain::current();
    const juce::MemoryBlock data (value.toRawUTF8(), value.getNumBytesAsUTF8());

    if (keychain->updateItem (SecureStore::serviceName, key, data) == Keychain::itemNotFound)
        keychain->addItem (SecureStore::serviceName, key, data);
}
} // namespace

void SecureStore::warmUp()
{
    queue ({});
}

void SecureStore::getAsync (const juce::String& key, Callback callback)
{
    auto& s = state();
    warmUp();

    if (s.loaded.wait (0))
    {
        std::optional<Entry> answer;
        {
            const juce::ScopedLock sl (s.lock);
            if (const auto it = s.cache.find (key); it != s.cache.end())
                answer = it->second;
            else if (s.loadedAll)
                answer = Entry();
        }

        if (answer.has_value())
        {
            callback (std::move (*answer));
            return;
        }
    }

    queue ([key, callback = std::move (callback)] { callback (get (key)); });
}

std::optional<juce::String> SecureStore::get (const juce::String& key)
{
    auto& s = state();
    warmUp();
    s.loaded.wait (warmUpWaitMs);

    {
        const juce::ScopedLock sl (s.lock);
        if (const auto it = s.cache.find (key); it != s.cache.end())
            return it->second;
        if (s.loadedAll)
            return {};
    }

    auto value = readItem (*Keychain::current(), key);

    const juce::ScopedLock sl (s.lock);
    return s.cache.emplace (key, std::move (value)).first->second;
}

bool SecureStore::set (const juce::String& key, const juce::String& value)
{
    auto& s = state();

    // Cache and queue change together, so the keychain ends with the value the
    // cache holds even when two threads set the same key.
    const juce::ScopedLock sl (s.lock);
    s.cache[key] = value;
    queue ([key, value] { write (key, value); });
    return true;
}

bool SecureStore::remove (const juce::String& key)
{
    auto& s = state();

    const juce::ScopedLock sl (s.lock);
    s.cache[key] = std::nullopt;
    queue ([key] { Keychain::current()->deleteItem (serviceName, key); });
    return true;
}

bool SecureStore::hasLoadedAll()
{
    auto& s = state();
    const juce::ScopedLock sl (s.lock);
    return s.loaded.wait (0) && s.loadedAll;
}

bool SecureStore::waitForWarmUp (int timeoutMs)
{
    return state().loaded.wait (timeoutMs);
}

void SecureStore::waitUntilIdleForTests()
{
    state().thread.waitUntilIdle();
}

void SecureStore::resetForTests()
{
    auto& s = state();
    s.thread.waitUntilIdle();

    const juce::ScopedLock sl (s.lock);
    s.cache.clear();
    s.loadedAll = false;
    s.warmUpQueued = false;
    s.loaded.reset();
}
