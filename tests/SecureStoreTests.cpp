/*
 * Checks which answers SecureStore gives from its cache, which need the keychain, and in what
 * order its calls reach an in-memory keychain. Each test starts with an empty store and a fake of
 * its own. ask records one getAsync answer together with its thread, and the two answers...
 * helpers judge whether it came from the cache or from the Keychain thread. To look at a moment in
 * between, a test holds one kind of keychain call, compares the cache with what is stored, and
 * then releases it. Draining the queue comes before the final look at the stored items or the call
 * log.
 */
#include "InMemoryKeychain.h"
#include "plugin/SecureStore.h"
#include "TestSupport.h"

#include <thread>

namespace
{
using Entry = std::optional<juce::String>;

constexpr auto service = SecureStore::serviceName;

/** What one getAsync answered, on which thread, and whether before it returned. */
struct Asked
{
    // Taken when the object is made, so it must be made on the thread that calls getAsync, as ask
    // does.
    juce::Thread::ThreadID caller = juce::Thread::getCurrentThreadId();
    bool atOnce = false;
    Entry value;
    juce::String threadName;
    // Manual reset: once signalled it stays so, and a second wait on the same answer succeeds too.
    juce::WaitableEvent done { true };

    // Bounded, so an answer that never comes fails the test instead of hanging it.
    bool wait() const { return done.wait (10000); }
};

// The callback shares ownership of the result, so an answer arriving after the caller has given up
// still writes to a live object.
std::shared_ptr<Asked> ask (const juce::String& key)
{
    auto asked = std::make_shared<Asked>();
    SecureStore::getAsync (key,
                           [asked] (Entry value)
                           {
                               // Compares threads, not times. Together with a wait of 0 after
                               // getAsync has returned, it shows that the callback ran inside the
                               // call.
                               asked->atOnce = juce::Thread::getCurrentThreadId() == asked->caller;
                               // Null on a thread that JUCE did not start, such as the test's main
                               // thread; the name then stays empty.
                               if (auto* thread = juce::Thread::getCurrentThread())
                                   asked->threadName = thread->getThreadName();
                               asked->value = std::move (value);
                               // Signalled last: the other fields are plain members, and a waiting
                               // thread may read them only after this.
                               asked->done.signal();
                           });
    return asked;
}

/** Answered synchronously, on the caller's thread. */
testing::AssertionResult answersAtOnce (const juce::String& key, const Entry& expected)
{
    const auto asked = ask (key);
    // The event alone is not enough, since a quick Keychain thread could have signalled it by now;
    // atOnce rules that out.
    if (! asked->done.wait (0) || ! asked->atOnce)
        return testing::AssertionFailure() << key << " was not answered at once";
    // Compared as optionals, so empty text and no value count as different answers.
    if (asked->value != expected)
        return testing::AssertionFailure() << key << " answered " << asked->value.value_or ("<no value>")
                                            << ", expected " << expected.value_or ("<no value>");
    return testing::AssertionSuccess();
}

/** Answered later, on the Keychain thread. */
testing::AssertionResult answersFromTheKeychainThread (const std::shared_ptr<Asked>& asked, const Entry& expected)
{
    if (! asked->wait())
        return testing::AssertionFailure() << "no answer";
    if (asked->atOnce || asked->threadName != "Tarvel Keychain")
        return testing::AssertionFailure()
               << "answered on " << (asked->atOnce ? "the caller's thread" : asked->threadName);
    if (asked->value != expected)
        return testing::AssertionFailure() << "answered " << asked->value.value_or ("<no value>") << ", expected "
                                            << expected.value_or ("<no value>");
    return testing::AssertionSuccess();
}

/** Every test starts as a new process would: nothing cached, no warm-up yet, and
    an in-memory keychain of its own. */
class SecureStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The store's state is static and outlives a test, so both the keychain and the cache have
        // to be replaced here.
        Keychain::install (keychain);
        SecureStore::resetForTests();
    }

    void TearDown() override
    {
        // A failed ASSERT can leave a test while a call is still held; without the release the
        // Keychain thread would stay blocked in it.
        keychain->release();
        SecureStore::resetForTests();
    }

    void warmUpAndWait()
    {
        SecureStore::warmUp();
        // A failing ASSERT returns only from this helper; the test that called it goes on.
        ASSERT_TRUE (SecureStore::waitForWarmUp (10000));
    }

    /** Waits until the Keychain thread has made every call queued so far. */
    static void drain() { SecureStore::waitUntilIdleForTests(); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
};
} // namespace

TEST_F (SecureStoreTest, SetAndRemoveAnswerFromTheCacheBeforeTheKeychainIsWritten)
{
    keychain->put (service, "k", "old");
    warmUpAndWait();
    EXPECT_TRUE (answersAtOnce ("k", "old"));

    keychain->hold ("update");
    EXPECT_TRUE (SecureStore::set ("k", "new"));
    // Once the held update has been reached, the cache must already say "new" while the keychain
    // still has "old".
    ASSERT_TRUE (keychain->waitForCall ("update k"));
    EXPECT_TRUE (answersAtOnce ("k", "new"));
    EXPECT_EQ (keychain->stored (service, "k"), "old");
    keychain->release();

    keychain->hold ("delete");
    EXPECT_TRUE (SecureStore::remove ("k"));
    ASSERT_TRUE (keychain->waitForCall ("delete k"));
    EXPECT_TRUE (answersAtOnce ("k", std::nullopt));
    // "new" here also shows that the earlier update was finished before the delete began.
    EXPECT_EQ (keychain->stored (service, "k"), "new");
    keychain->release();

    drain();
    EXPECT_EQ (keychain->stored (service, "k"), std::nullopt);
}

TEST_F (SecureStoreTest, EmptyKeychainAnswersNoValueAtOnceWithoutReading)
{
    warmUpAndWait();
    EXPECT_TRUE (SecureStore::hasLoadedAll());

    for (const auto* key : { "session", "disabled-plugins", "" })
        EXPECT_TRUE (answersAtOnce (key, std::nullopt));

    // One listing that finds nothing settles every key, so none of the three questions led to a
    // read.
    EXPECT_EQ (keychain->calls(), juce::StringArray ("list"));
}

TEST_F (SecureStoreTest, EmptyValueIsEmptyTextNotNoValue)
{
    // Found by the warm-up, read item by item, and set in this process.
    keychain->put (service, "listed", "");
    warmUpAndWait();
    EXPECT_TRUE (SecureStore::hasLoadedAll());
    EXPECT_TRUE (answersAtOnce ("listed", juce::String()));

    SecureStore::resetForTests();
    // With the listing refused, the warm-up learns nothing, and the next value has to come through
    // a single read.
    keychain->failListing (Keychain::interactionNotAllowed);
    keychain->put (service, "single", "");
    warmUpAndWait();
    EXPECT_TRUE (answersFromTheKeychainThread (ask ("single"), juce::String()));
    EXPECT_TRUE (answersAtOnce ("single", juce::String()));

    SecureStore::set ("set", "");
    EXPECT_TRUE (answersAtOnce ("set", juce::String()));
    drain();
    EXPECT_EQ (keychain->stored (service, "set"), juce::String());
}

TEST_F (SecureStoreTest, SecondProcessorInTheProcessDoesNotReadTheKeychainAgain)
{
    keychain->put (service, "session", "token");

    auto first = std::make_unique<TarvelProcessor>();
    ASSERT_TRUE (SecureStore::waitForWarmUp (10000));
    const TarvelProcessor second;
    // Destroyed while the second processor lives, and the third is made after that, so the cache
    // has to outlast the processor that filled it.
    first.reset();
    const TarvelProcessor third;

    // A write queued now runs after anything the later processors might have queued.
    SecureStore::set ("marker", "x");
    drain();

    // Three processors cause one listing and one read. The last two calls belong to the marker,
    // which is not stored yet: its update finds nothing and an add follows.
    EXPECT_EQ (keychain->calls(), juce::StringArray ({ "list", "read session", "update marker", "add marker" }));
    EXPECT_TRUE (answersAtOnce ("session", "token"));
}

TEST_F (SecureStoreTest, WritesReachTheKeychainInCallOrderAfterTheWarmUp)
{
    keychain->put (service, "b", "kept");
    // Keeps the warm-up in its first call, so all six changes below are queued behind it.
    keychain->hold ("list");

    // No warmUp yet: the first write still queues the warm-up ahead of itself.
    SecureStore::set ("a", "1");
    SecureStore::remove ("b");
    SecureStore::set ("c", "2");
    SecureStore::set ("a", "3");
    SecureStore::remove ("missing");
    SecureStore::set ("c", "4");
    keychain->release();
    drain();

    // An update of an item that is not there yet falls back to adding it.
    EXPECT_EQ (keychain->calls(), juce::StringArray ({ "list", "read b", "update a", "add a", "delete b", "update c",
                                                        "add c", "update a", "delete missing", "update c" }));
    EXPECT_EQ (keychain->stored (service, "a"), "3");
    EXPECT_EQ (keychain->stored (service, "b"), std::nullopt);
    EXPECT_EQ (keychain->stored (service, "c"), "4");
}

TEST_F (SecureStoreTest, OnlyItemNotFoundMakesAnUpdateFallBackToAdding)
{
    for (const int status : { Keychain::interactionNotAllowed, Keychain::notAvailable, Keychain::duplicateItem })
    {
        SCOPED_TRACE (status);
        // The previous round left "v" cached for k, so each status starts with an empty store and
        // a new fake.
        SecureStore::resetForTests();
        auto failing = std::make_shared<InMemoryKeychain>();
        failing->failUpdates (status);
        Keychain::install (failing);

        EXPECT_TRUE (SecureStore::set ("k", "v"));
        drain();

        // No "add k" after the update: a refused or unreachable keychain is not tried a second
        // time with an add.
        EXPECT_EQ (failing->calls(), juce::StringArray ({ "list", "update k" }));
        EXPECT_TRUE (answersAtOnce ("k", "v")); // the cache keeps what was asked for
    }
}

TEST_F (SecureStoreTest, WarmUpKnowsEverythingOnlyWhenItReadEveryItem)
{
    struct Case
    {
        const char* name;
        std::function<void (InMemoryKeychain&)> prepare;
        bool loadedAll;
        // Where loadedAll is true this can include a key that is not stored, answered with no
        // value. Where it is false, only keys whose value was read are listed.
        std::vector<std::pair<juce::String, Entry>> cached; // answered at once afterwards
    };

    const std::vector<Case> cases{
        { "nothing stored", [] (InMemoryKeychain&) {}, true, { { "a", std::nullopt } } },
        { "every item read",
          [] (InMemoryKeychain& k)
          {
              k.put (service, "a", "1");
              k.put (service, "b", "2");
          },
          true,
          { { "a", "1" }, { "b", "2" }, { "c", std::nullopt } } },
        { "item without an account is skipped",
          [] (InMemoryKeychain& k)
          {
              k.put (service, "a", "1");
              // Such an item has no key anyone could ask for, so it does not stop the warm-up from
              // counting as complete.
              k.putWithoutAccount (service);
          },
          true,
          { { "a", "1" }, { "c", std::nullopt } } },
        { "other services are not listed",
          [] (InMemoryKeychain& k) { k.put ("com.example.other", "a", "1"); },
          true,
          { { "a", std::nullopt } } },
        { "one item unreadable",
          [] (InMemoryKeychain& k)
          {
              k.put (service, "a", "1");
              k.put (service, "b", "2");
              // One failed read is enough to make loadedAll false, yet the value read for a is
              // still used.
              k.failReads ("b", Keychain::interactionNotAllowed);
          },
          false,
          { { "a", "1" } } },
        { "listing refused",
          [] (InMemoryKeychain& k)
          {
              k.put (service, "a", "1");
              k.failListing (Keychain::interactionNotAllowed);
          },
          false,
          {} },
        { "no keychain reachable", [] (InMemoryKeychain& k) { k.failListing (Keychain::notAvailable); }, false, {} },
        { "listing answers success with nothing",
          [] (InMemoryKeychain& k) { k.failListing (Keychain::success); },
          false,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this, "a" cached as "1" by one case would answer in the next, where "other
        // services are not listed" expects no value.
        SecureStore::resetForTests();
        auto prepared = std::make_shared<InMemoryKeychain>();
        c.prepare (*prepared);
        Keychain::install (prepared);

        // The wait must succeed in the failing cases too: a warm-up that could not read everything
        // still finishes.
        warmUpAndWait();
        EXPECT_EQ (SecureStore::hasLoadedAll(), c.loadedAll);
        for (const auto& [key, value] : c.cached)
            EXPECT_TRUE (answersAtOnce (key, value));
    }
}

TEST_F (SecureStoreTest, UnreadableKeychainIsReadItemByItemAndFailuresAreCachedAsNoValue)
{
    keychain->put (service, "a", "1");
    keychain->put (service, "b", "2");
    keychain->failListing (Keychain::interactionNotAllowed);
    keychain->failReads ("b", Keychain::interactionNotAllowed);
    warmUpAndWait();
    EXPECT_FALSE (SecureStore::hasLoadedAll());

    EXPECT_TRUE (answersFromTheKeychainThread (ask ("a"), "1"));
    EXPECT_TRUE (answersFromTheKeychainThread (ask ("b"), std::nullopt));
    EXPECT_TRUE (answersFromTheKeychainThread (ask ("never-stored"), std::nullopt));

    // Known now, even though the keychain would answer differently for b.
    keychain->failReads ("b", Keychain::success);
    keychain->put (service, "never-stored", "late");
    EXPECT_TRUE (answersAtOnce ("a", "1"));
    EXPECT_TRUE (answersAtOnce ("b", std::nullopt));
    EXPECT_TRUE (answersAtOnce ("never-stored", std::nullopt));

    // Each key was read once; the second round of questions added no calls.
    EXPECT_EQ (keychain->calls(), juce::StringArray ({ "list", "read a", "read b", "read never-stored" }));
}

TEST_F (SecureStoreTest, ChangesMadeWhileTheWarmUpRunsWinOverWhatItRead)
{
    keychain->put (service, "k", "old");
    keychain->put (service, "gone", "old");
    keychain->hold ("list");
    SecureStore::warmUp();
    // Makes sure the warm-up is inside its listing, so that both changes below fall in the middle
    // of it.
    ASSERT_TRUE (keychain->waitForCall ("list"));

    SecureStore::set ("k", "new");
    SecureStore::remove ("gone");

    // Until the warm-up is done, reads wait for it on the Keychain thread.
    const auto during = ask ("k");
    // Even a key set a moment ago in this process is not answered while the warm-up is held.
    EXPECT_FALSE (during->done.wait (50));
    keychain->release();

    EXPECT_TRUE (answersFromTheKeychainThread (during, "new"));
    EXPECT_TRUE (answersAtOnce ("k", "new"));
    EXPECT_TRUE (answersAtOnce ("gone", std::nullopt));
    // Changes made during the warm-up do not keep it from counting as complete.
    EXPECT_TRUE (SecureStore::hasLoadedAll());

    drain();
    EXPECT_EQ (keychain->stored (service, "k"), "new");
    EXPECT_EQ (keychain->stored (service, "gone"), std::nullopt);
}

TEST_F (SecureStoreTest, BlockingReadGoesOnWithoutAWarmUpThatDoesNotFinish)
{
    keychain->put (service, "k", "v");
    keychain->hold ("list");
    SecureStore::warmUp();
    ASSERT_TRUE (keychain->waitForCall ("list"));

    // get is meant for the Keychain thread, which is stuck here; another thread
    // shows what it does after its wait.
    Entry answer;
    std::thread reader ([&] { answer = SecureStore::get ("k"); });
    // The listing is still held, so the join returns only because get stops waiting for the
    // warm-up after a time and reads the item itself.
    reader.join();
    EXPECT_EQ (answer, "v");
    EXPECT_FALSE (SecureStore::waitForWarmUp (0));

    keychain->release();
    ASSERT_TRUE (SecureStore::waitForWarmUp (10000));
    EXPECT_TRUE (answersAtOnce ("k", "v"));
    // The first read comes from get, the second from the warm-up once its listing is released.
    EXPECT_EQ (keychain->calls(), juce::StringArray ({ "list", "read k", "read k" }));
}
