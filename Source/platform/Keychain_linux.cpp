// The Linux secret service (gnome-keyring, KeePassXC and others) through libsecret:
// one generic secret per item, in the default collection, found by the attributes
// "service" and "account".
//
// Two choices keep the Keychain thread from hanging. No call ever asks the user to
// unlock anything: a locked item or collection answers interactionNotAllowed, as a
// locked Keychain does when no interface may be shown. And every call runs
// libsecret's asynchronous API on a private main context with a deadline, after
// which it is cancelled and answers notAvailable. With no session bus at all,
// libsecret fails at once.

#include "platform/Keychain.h"

#include <libsecret/secret.h>

#include <chrono>
#include <functional>

namespace
{
constexpr auto schemaName = "com.dorsk.tarvel.Secret";
constexpr auto serviceAttribute = "service";
constexpr auto accountAttribute = "account";

using Clock = std::chrono::steady_clock;

// Each call to the store (a few D-Bus round trips) must be done by then.
constexpr auto callTimeout = std::chrono::milliseconds (5000);

// A cancelled operation normally answers at once; this long is waited for it.
constexpr auto cancelGrace = std::chrono::milliseconds (1000);

const SecretSchema& schema()
{
    static const SecretSchema s = []
    {
        SecretSchema made {};
        made.name = schemaName;
        // Matching by attributes only, so items written by other tools under the
        // same service are found too.
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = { serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
        made.attributes[1] = { accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return made;
    }();
    return s;
}

struct ObjectUnref
{
    void operator() (gpointer object) const { g_object_unref (object); }
};

template <typename Type> using ObjectPtr = std::unique_ptr<Type, ObjectUnref>;

struct HashTableUnref
{
    void operator() (GHashTable* table) const { g_hash_table_unref (table); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref
{
    void operator() (SecretValue* value) const { secret_value_unref (value); }
};

using Value = std::unique_ptr<SecretValue, ValueUnref>;

/** Receives a GError and frees it. */
struct ErrorHolder
{
    ~ErrorHolder() { g_clear_error (&error); }
    GError* error = nullptr;
};

/** The items a search found, each owned. */
using Items = std::vector<ObjectPtr<SecretItem>>;

Attributes attributesOf (const juce::String& service)
{
    return Attributes (secret_attributes_build (&schema(), serviceAttribute, service.toRawUTF8(), nullptr));
}

Attributes attributesOf (const juce::String& service, const juce::String& account)
{
    return Attributes (secret_attributes_build (&schema(), serviceAttribute, service.toRawUTF8(), accountAttribute,
                                                account.toRawUTF8(), nullptr));
}

Value valueOf (const juce::MemoryBlock& data)
{
    return Value (secret_value_new (static_cast<const gchar*> (data.getData()), static_cast<gssize> (data.getSize()),
                                    "text/plain"));
}

/** One call into the secret service: its operations run on a main context of
    their own on the calling thread, and all of them together must finish before
    one deadline. After it they are cancelled; an operation that still does not
    answer is abandoned. */
class Call
{
public:
    Call() { g_main_context_push_thread_default (context); }

    ~Call()
    {
        secrets.reset();
        g_main_context_pop_thread_default (context);
        g_object_unref (cancellable);
        g_main_context_unref (context);
    }

    /** Connects and finds every item with these attributes, locked ones included. */
    int find (GHashTable* attributes, SecretSearchFlags flags, Items& items)
    {
        auto connected = run ([this] (GAsyncReadyCallback ready, gpointer data)
                              { secret_service_get (SECRET_SERVICE_NONE, cancellable, ready, data); });
        if (connected == nullptr)
            return Keychain::notAvailable;

        ErrorHolder connectError;
        secrets.reset (secret_service_get_finish (connected.get(), &connectError.error));
        if (secrets == nullptr)
            return Keychain::notAvailable;

        const auto allFlags = static_cast<SecretSearchFlags> (SECRET_SEARCH_ALL | flags);
        auto found = run (
            [&] (GAsyncReadyCallback ready, gpointer data)
            { secret_service_search (secrets.get(), &schema(), attributes, allFlags, cancellable, ready, data); });
        if (found == nullptr)
            return Keychain::notAvailable;

        ErrorHolder searchError;
        auto* list = secret_service_search_finish (secrets.get(), found.get(), &searchError.error);
        if (searchError.error != nullptr)
            return Keychain::notAvailable;

        for (auto* node = list; node != nullptr; node = node->next)
            items.emplace_back (static_cast<SecretItem*> (node->data));
        g_list_free (list);
        return items.empty() ? Keychain::itemNotFound : Keychain::success;
    }

    /** Changes every unlocked item; interactionNotAllowed when all are locked. */
    int changeUnlocked (const Items& items,
                        const std::function<void (SecretItem*, GAsyncReadyCallback, gpointer)>& start,
                        gboolean (*finish) (SecretItem*, GAsyncResult*, GError**))
    {
        int status = Keychain::interactionNotAllowed;

        for (const auto& item : items)
        {
            if (secret_item_get_locked (item.get()))
                continue;

            auto result = run ([&] (GAsyncReadyCallback ready, gpointer data) { start (item.get(), ready, data); });
            ErrorHolder error;
            if (result == nullptr || ! finish (item.get(), result.get(), &error.error))
                return Keychain::notAvailable;
            status = Keychain::success;
        }

        return status;
    }

    /** Starts an operation (given the ready callback and its data) and waits for
        its result; nullptr when it did not answer in time. */
    ObjectPtr<GAsyncResult> run (const std::function<void (GAsyncReadyCallback, gpointer)>& start)
    {
        auto* pending = new Pending();
        start (&Pending::ready, pending);

        while (pending->result == nullptr)
        {
            const auto now = Clock::now();

            if (now >= deadline)
            {
                if (g_cancellable_is_cancelled (cancellable))
                {
                    // Its callback, should it ever come, frees what it was given.
                    pending->abandoned = true;
                    return nullptr;
                }

                g_cancellable_cancel (cancellable);
                deadline = now + cancelGrace;
                continue;
            }

            // Wakes the loop at the deadline if nothing else does.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds> (deadline - now);
            auto* timer = g_timeout_source_new (static_cast<guint> (wait.count()));
            g_source_set_callback (
                timer, [] (gpointer) { return static_cast<gboolean> (G_SOURCE_REMOVE); }, nullptr, nullptr);
            g_source_attach (timer, context);
            g_main_context_iteration (context, TRUE);
            g_source_destroy (timer);
            g_source_unref (timer);
        }

        ObjectPtr<GAsyncResult> result (pending->result);
        delete pending;
        return result;
    }

    GCancellable* const cancellable = g_cancellable_new();
    ObjectPtr<SecretService> secrets;

private:
    struct Pending
    {
        GAsyncResult* result = nullptr;
        bool abandoned = false;

        static void ready (GObject*, GAsyncResult* r, gpointer data)
        {
            auto* self = static_cast<Pending*> (data);
            if (self->abandoned)
                delete self;
            else
                self->result = G_ASYNC_RESULT (g_object_ref (r));
        }
    };

    GMainContext* const context = g_main_context_new();
    Clock::time_point deadline = Clock::now() + callTimeout;
};

class LinuxKeychain final : public Keychain
{
public:
    int copyAllItems (const juce::String& service, std::vector<Account>& out) override
    {
        Call call;
        Items items;
        if (const auto status = call.find (attributesOf (service).get(), SECRET_SEARCH_NONE, items); status != success)
            return status;

        std::vector<Account> accounts;
        for (const auto& item : items)
        {
            // A locked item hides its attributes, so the list would not be whole.
            if (secret_item_get_locked (item.get()))
                return interactionNotAllowed;

            const Attributes attributes (secret_item_get_attributes (item.get()));
            const auto* account = static_cast<const char*> (g_hash_table_lookup (attributes.get(), accountAttribute));
            accounts.push_back (account != nullptr ? Account (juce::String::fromUTF8 (account)) : Account());
        }

        out = std::move (accounts);
        return success;
    }

    int copyItemData (const juce::String& service, const juce::String& account, juce::MemoryBlock& data) override
    {
        Call call;
        Items items;
        if (const auto status = call.find (attributesOf (service, account).get(), SECRET_SEARCH_LOAD_SECRETS, items);
            status != success)
            return status;

        for (const auto& item : items)
        {
            if (secret_item_get_locked (item.get()))
                continue;

            const Value value (secret_item_get_secret (item.get()));
            if (value == nullptr)
                return notAvailable;

            gsize length = 0;
            const auto* bytes = secret_value_get (value.get(), &length);
            data.replaceAll (bytes, length);
            return success;
        }

        return interactionNotAllowed;
    }

    int updateItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data) override
    {
        Call call;
        Items items;
        if (const auto status = call.find (attributesOf (service, account).get(), SECRET_SEARCH_NONE, items);
            status != success)
            return status;

        const auto value = valueOf (data);
        return call.changeUnlocked (
            items,
            [&] (SecretItem* item, GAsyncReadyCallback ready, gpointer userData)
            { secret_item_set_secret (item, value.get(), call.cancellable, ready, userData); },
            secret_item_set_secret_finish);
    }

    int addItem (const juce::String& service, const juce::String& account, const juce::MemoryBlock& data) override
    {
        Call call;
        const auto attributes = attributesOf (service, account);
        Items items;
        if (const auto status = call.find (attributes.get(), SECRET_SEARCH_NONE, items); status != itemNotFound)
            return status == success ? duplicateItem : status;

        auto found = call.run (
            [&] (GAsyncReadyCallback ready, gpointer userData)
            {
                secret_collection_for_alias (call.secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                             call.cancellable, ready, userData);
            });
        if (found == nullptr)
            return notAvailable;

        ErrorHolder aliasError;
        const ObjectPtr<SecretCollection> collection (
            secret_collection_for_alias_finish (found.get(), &aliasError.error));
        if (collection == nullptr)
            return notAvailable; // no default collection, and making one would ask the user

        if (secret_collection_get_locked (collection.get()))
            return interactionNotAllowed;

        const auto label = "Tarvel session: " + account;
        const auto value = valueOf (data);
        auto created = call.run (
            [&] (GAsyncReadyCallback ready, gpointer userData)
            {
                secret_item_create (collection.get(), &schema(), attributes.get(), label.toRawUTF8(), value.get(),
                                    SECRET_ITEM_CREATE_NONE, call.cancellable, ready, userData);
            });
        if (created == nullptr)
            return notAvailable;

        ErrorHolder createError;
        const ObjectPtr<SecretItem> item (secret_item_create_finish (created.get(), &createError.error));
        return item != nullptr ? success : notAvailable;
    }

    int deleteItem (const juce::String& service, const juce::String& account) override
    {
        Call call;
        Items items;
        if (const auto status = call.find (attributesOf (service, account).get(), SECRET_SEARCH_NONE, items);
            status != success)
            return status;

        return call.changeUnlocked (
            items,
            [&] (SecretItem* item, GAsyncReadyCallback ready, gpointer userData)
            { secret_item_delete (item, call.cancellable, ready, userData); },
            secret_item_delete_finish);
    }
};
} // namespace

std::shared_ptr<Keychain> Keychain::createSystemKeychain()
{
    return std::make_shared<LinuxKeychain>();
}
