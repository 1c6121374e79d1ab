// The test hook as a client in another thread sees it, over real loopback
// sockets: switching on, its private file, the token, the line protocol and its
// limits, the rack commands against the simulated units, and ending while a
// client waits. The ports are fixed, so this program runs alone.

#include "HookClient.h"
#include "logic/LogicPresets.h"
#include "LogicSettingsFolders.h"
#include "TestSupport.h"
#include "platform/Paths.h"

#include "XErrorsLogged.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <fstream>
#include <future>

using namespace testing_support;

namespace
{
// Builds a request or its body from name and value pairs. A name given twice keeps the later
// value, and an empty juce::var becomes a null in the JSON text.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The raw pointer is owned only once the juce::var in the return statement takes it; from then
    // on reference counting frees it.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

// A hook looks for this file when its processor is built, so a test must create or delete it
// before constructing a TarvelProcessor.
juce::File marker()
{
    return TestHook::folder().getChildFile ("enabled");
}

/** Runs fn on another thread while this (the message) thread dispatches, so
    rack commands are answered; its result. */
template <typename Fn>
auto offThread (Fn&& fn, int timeoutMs = 30000)
{
    // The launch policy has to be async. A deferred task would never report ready to the poll
    // below, and would then run inside get() on the message thread, where a rack command it waits
    // for could not be dispatched.
    auto result = std::async (std::launch::async, std::forward<Fn> (fn));
    // The zero wait only polls, so dispatching goes on between looks. timeoutMs bounds the
    // dispatching, not fn: once it has passed, get() blocks without dispatching until fn returns,
    // so fn needs time limits of its own.
    runUntil ([&] { return result.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, timeoutMs);
    return result.get();
}

// Sends one request and reads one reply on the same worker thread. Capturing by reference is sound
// because offThread does not return before the worker has finished. Call it from the message
// thread only.
juce::var call (HookClient& client, const juce::String& token, const juce::var& request)
{
    return offThread ([&] {
        client.send (HookClient::line (token, request));
        return client.readReply();
    });
}

/** The information file's object. */
juce::var information (const TestHook& hook)
{
    return juce::JSON::parse (hook.getInformationFile());
}

// Reads the token from disk as a real client would, so the hook must still be alive; without its
// file the result is an empty string.
juce::String tokenOf (const TestHook& hook)
{
    return information (hook)["token"].toString();
}

/** The local address of the TCP listener on this port, from the kernel's table; empty when none. */
juce::String listeningAddress (int port)
{
    // The kernel's tables report no size, so they are read as a stream.
    std::ifstream table ("/proc/net/tcp");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string text ((std::istreambuf_iterator<char> (table)), std::istreambuf_iterator<char>());
    juce::StringArray rows;
    rows.addLines (juce::String (text));
    // The table writes ports as four upper-case hex digits, so 80 becomes "50", then "0050", and
    // 8080 becomes "1F90".
    const auto portHex = juce::String::toHexString (port).paddedLeft ('0', 4).toUpperCase();
    for (const auto& row : rows)
    {
        // Columns are padded with runs of spaces, which split into empty strings; these must go
        // before fields can be picked by position. The heading row passes through too, but its
        // second word does not end in a port.
        auto fields = juce::StringArray::fromTokens (row, " ", "");
        fields.removeEmptyStrings();
        if (fields.size() > 3 && fields[1].endsWith (":" + portHex) && fields[3] == "0A")
            return fields[1].upToFirstOccurrenceOf (":", false, false);
    }
    return {};
}

/** Holds a port on 127.0.0.1 as another program would. */
struct PortHolder
{
    // Tries to take the port at once and leaves the outcome in held, which a test must check
    // before relying on the port being taken.
    explicit PortHolder (int port)
    {
        // Close-on-exec keeps a child process from inheriting the socket and holding the port
        // after this object is gone.
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Earlier tests' closed connections may linger on the port; a listener still holds it alone.
        const int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Listening matters as much as binding: on Linux, sockets that both set SO_REUSEADDR may
        // bind the same port as long as none of them listens. The listen call is skipped when bind
        // fails.
        held = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (fd, 4) == 0;
    }
    ~PortHolder() { ::close (fd); }
    int fd = -1;
    bool held = false;
};

// Gives each test a hook folder with the marker in it and removes the whole folder afterwards.
// Processors declared inside a test body are destroyed before TearDown runs, so their hooks delete
// their own files first.
struct TestHookTest : ::testing::Test
{
    void SetUp() override
    {
        TestHook::folder().createDirectory();
        marker().create();
    }

    void TearDown() override
    {
        TestHook::folder().deleteRecursively();
    }

    // Counts information files only: the marker has no .json ending, and subfolders are not
    // searched.
    static juce::Array<juce::File> informationFiles()
    {
        return TestHook::folder().findChildFiles (juce::File::findFiles, false, "*.json");
    }
};

/** A processor with a listening hook and a connected client. */
struct ConnectedHookTest : TestHookTest
{
    void SetUp() override
    {
        // The base class comes first because it creates the marker, without which the processor's
        // hook would not listen.
        TestHookTest::SetUp();
        processor = std::make_unique<TarvelProcessor>();
        prepareProcessor (*processor);
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE (processor->getTestHook().isListening());
        token = tokenOf (processor->getTestHook());
        // Connecting needs no dispatching, so it is done straight from the message thread; only
        // commands answered by the rack need offThread.
        ASSERT_TRUE (client.connect (processor->getTestHook().getPort()));
    }

    void TearDown() override
    {
        // The client goes before the processor, so these tests end with no one connected; ending
        // with a waiting client has a test of its own. The folder is deleted last, after the hook
        // has removed its file.
        client.close();
        processor.reset();
        TestHookTest::TearDown();
    }

    juce::var ask (const juce::var& request) { return call (client, token, request); }

    // The same rack the hook's commands act on. Tests read it directly, on the message thread, to
    // compare its state with what a reply claims.
    Rack& rack() { return processor->getRack(); }

    std::unique_ptr<TarvelProcessor> processor;
    HookClient client;
    juce::String token;
};
} // namespace

//==============================================================================
TEST_F (TestHookTest, WithoutTheMarkerNothingListensAndNoFileIsWritten)
{
    // Must happen before the processor is built, as that is when the hook decides whether to
    // listen.
    marker().deleteFile();
    TarvelProcessor processor;
    EXPECT_FALSE (processor.getTestHook().isListening());
    EXPECT_EQ (processor.getTestHook().getInformationFile(), juce::File());
    EXPECT_TRUE (informationFiles().isEmpty());
    // Both ends of the range are included, so a listener on a fallback port would show as well.
    for (int port = TestHook::firstPort; port <= TestHook::lastPort; ++port)
        EXPECT_TRUE (listeningAddress (port).isEmpty()) << port;
}

TEST_F (TestHookTest, ThePrivateFileNamesPortTokenAndProcessAndGoesWithTheProcessor)
{
    // Two hooks in one process, held by pointers so that the first can be destroyed while the
    // second goes on.
    auto first = std::make_unique<TarvelProcessor>();
    auto second = std::make_unique<TarvelProcessor>();
    const auto& a = first->getTestHook();
    const auto& b = second->getTestHook();
    ASSERT_TRUE (a.isListening() && b.isListening());

    for (const auto* hook : { &a, &b })
    {
        const auto file = hook->getInformationFile();
        ASSERT_TRUE (file.existsAsFile());
        struct stat info {};
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type bits and leaves the permissions. 0600 lets only the owner
        // read or write the file, which matters because it holds the token.
        EXPECT_EQ (info.st_mode & 0777, 0600u) << file.getFileName();

        const auto text = file.loadFileAsString();
        // The only line feed allowed is the final one: trimEnd removes it, and none may be left
        // inside.
        EXPECT_TRUE (text.endsWith ("\n") && ! text.trimEnd().containsChar ('\n')) << "one line";
        const auto content = information (*hook);
        EXPECT_EQ ((int) content["port"], hook->getPort());
        EXPECT_EQ ((int) content["pid"], (int) ::getpid());
        const auto token = content["token"].toString();
        // Sixty-four hex digits carry 256 bits. The length is checked separately because
        // containsOnly is also true of an empty string.
        EXPECT_EQ (token.length(), 64);
        EXPECT_TRUE (token.containsOnly ("0123456789abcdef")) << token;

        // Loopback only: the kernel shows the listener on 127.0.0.1, not on any address.
        EXPECT_EQ (listeningAddress (hook->getPort()), "0100007F");
    }

    // The first hook already holds its port, so the second has to move on to another in the range.
    EXPECT_NE (a.getPort(), b.getPort());
    EXPECT_NE (tokenOf (a), tokenOf (b));
    // Named by process and by how many hooks listened before, this one included.
    const auto n = [] (const TestHook& h) { return h.getInformationFile().getFileNameWithoutExtension().fromFirstOccurrenceOf ("-", false, false).getIntValue(); };
    // For a file called 4711-3.json the prefix is the process id, 4711, and the lambda above takes
    // what follows the hyphen, 3.
    EXPECT_TRUE (a.getInformationFile().getFileName().startsWith (juce::String ((int) ::getpid()) + "-"));
    // Only the difference is compared: hooks made by earlier tests in this process have already
    // raised the count, so its absolute value depends on what ran before.
    EXPECT_EQ (n (b), n (a) + 1);

    // a refers into the first processor, so the file and port are copied out before it is
    // destroyed.
    const auto aFile = a.getInformationFile();
    const auto aPort = a.getPort();
    first.reset();
    // Checked straight after the reset, without dispatching: the file and the listener must be
    // gone by the time the destructor returns.
    EXPECT_FALSE (aFile.exists());
    EXPECT_TRUE (listeningAddress (aPort).isEmpty());
    EXPECT_TRUE (b.getInformationFile().existsAsFile());
    second.reset();
    EXPECT_TRUE (informationFiles().isEmpty());
}

TEST_F (TestHookTest, TakenPortsArePassedOver)
{
    // Held before the processor exists, since the hook picks its port while being built. With the
    // first two taken it must settle on firstPort + 2.
    const PortHolder first (TestHook::firstPort), second (TestHook::firstPort + 1);
    ASSERT_TRUE (first.held && second.held) << "another program holds the hook's ports";

    TarvelProcessor processor;
    EXPECT_EQ (processor.getTestHook().getPort(), TestHook::firstPort + 2);
    // The file must name the port really taken, not the first one tried, or clients would connect
    // to the other program.
    EXPECT_EQ ((int) information (processor.getTestHook())["port"], TestHook::firstPort + 2);
}

//==============================================================================
TEST_F (ConnectedHookTest, BadTokensAndUnreadableLinesAreRefusedAndTheConnectionStays)
{
    const auto shortened = token.dropLastCharacters (1);
    // Keeps the length right and changes only the last character: a token ending in "3f" becomes
    // "3a", and one ending in "3a" becomes "3b", so the result always differs from the real one.
    const auto wrongLast = shortened + (token.getLastCharacter() == 'a' ? "b" : "a");
    // Most malformed lines are written out by hand, because they cannot be made from a valid JSON
    // object. Many of them carry the right token, yet the expected answer is the same, so the
    // reply does not tell a client whether its token or its JSON was refused.
    const std::pair<const char*, std::string> cases[] = {
        { "no token", "{\"cmd\":\"state\"}\n" },
        { "empty token", "{\"token\":\"\",\"cmd\":\"state\"}\n" },
        { "one short", HookClient::line (shortened, object ({ { "cmd", "state" } })) },
        { "wrong last character", HookClient::line (wrongLast, object ({ { "cmd", "state" } })) },
        { "one too many", HookClient::line (token + "0", object ({ { "cmd", "state" } })) },
        { "upper case", HookClient::line (token.toUpperCase(), object ({ { "cmd", "state" } })) },
        { "a number", "{\"token\":12345,\"cmd\":\"state\"}\n" },
        { "not JSON", "state please\n" },
        { "an array", "[\"" + token.toStdString() + "\",\"state\"]\n" },
        { "cut off", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"sta\n" },
        { "not UTF-8", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"\xff\xfe\"}\n" },
        { "nested too deep", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":" + std::string (200, '[')
                                 + std::string (200, ']') + "}\n" },
        { "an endless integer", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":" + std::string (40, '9') + "}\n" },
        { "an endless exponent", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":1e3222222222}\n" },
        { "a number past a double", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":-1e999}\n" },
        { "a stray minus", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":-\"1\"}\n" },
        { "an empty key", "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":{ \"\" : 1}}\n" },
        { "an empty line", "\n" },
    };

    for (const auto& [name, line] : cases)
    {
        // All cases share one connection, so each reply also shows that the refusal before it did
        // not end it. The line is copied into the lambda because C++17 does not let a lambda
        // capture a structured binding.
        const auto reply = offThread ([&, l = line] { client.send (l); return client.readReply(); });
        EXPECT_FALSE ((bool) reply["ok"]) << name;
        EXPECT_EQ (reply["error"].toString(), "bad token") << name;
    }

    // After eighteen refusals a proper request on the same connection must still be served.
    const auto state = ask (object ({ { "cmd", "state" } }));
    EXPECT_TRUE (state["slots"].isArray()) << juce::JSON::toString (state);
}

TEST_F (ConnectedHookTest, RequestsInOnePacketAreAnsweredInOrder)
{
    // Four lines go out in one send, and the hook has to split them at the line feeds. The third
    // has the token but no command; the last is a state request without the token.
    const auto packet = HookClient::line (token, object ({ { "cmd", "first" } }))
                        + HookClient::line (token, object ({ { "cmd", "state" } }))
                        + HookClient::line (token, object ({})) + "{\"cmd\":\"state\"}\n";
    const auto replies = offThread ([&] {
        client.send (packet);
        std::vector<juce::var> got;
        for (int i = 0; i < 4; ++i)
            got.push_back (client.readReply());
        return got;
    });
    // Each answer differs from its neighbours, so a swapped, missing or extra reply would show up
    // at a fixed place in the list.
    EXPECT_EQ (replies[0]["error"].toString(), "unknown cmd: first");
    EXPECT_TRUE (replies[1]["slots"].isArray());
    EXPECT_EQ (replies[2]["error"].toString(), "unknown cmd: ");
    EXPECT_EQ (replies[3]["error"].toString(), "bad token");
}

TEST_F (ConnectedHookTest, TheRackCommandsActOnTheRackAndReportWhatItDid)
{
    // The settings are written to a scratch folder and the path is redirected there before any
    // command runs, so the presets of this test stay out of the real home folder.
    LogicSettingsFolders::writeFactory (scratchFolder().getChildFile ("Applications"));
    Paths::overrideApplications (scratchFolder().getChildFile ("Applications"));

    // By name, ignoring case; a maker narrows it; the first match otherwise.
    const auto missing = ask (object ({ { "cmd", "load" }, { "name", "  No Such Thing " } }));
    // The name was sent with blanks around it and comes back trimmed, which shows the search used
    // the trimmed form.
    EXPECT_EQ (missing["error"].toString(), "no installed effect called No Such Thing");
    // The name alone would match; the maker rules it out. The error is the same as for an unknown
    // name and does not mention the maker.
    const auto wrongMaker = ask (object ({ { "cmd", "load" }, { "name", "compressor" }, { "manufacturer", "Nobody" } }));
    EXPECT_EQ (wrongMaker["error"].toString(), "no installed effect called compressor");

    // An empty manufacturer counts as none given, so it does not narrow the search.
    const auto loaded = ask (object ({ { "cmd", "load" }, { "name", " channel eq " }, { "manufacturer", "" } }));
    ASSERT_TRUE ((bool) loaded["ok"]) << juce::JSON::toString (loaded);
    const int eq = loaded["key"];
    // The reply brings the key without promising that the slot is ready, so the test dispatches
    // until loading is over. The slot may not exist yet, hence has_value() before it is read.
    runUntil ([&] { return rack().getSlot (eq).has_value() && ! rack().getSlot (eq)->loading; });
    EXPECT_EQ (slotOf (rack(), eq).description.name, "Channel EQ");

    const auto state = ask (object ({ { "cmd", "state" } }));
    ASSERT_EQ (state["slots"].size(), 1);
    EXPECT_EQ ((int) state["slots"][0]["key"], eq);
    EXPECT_EQ (state["slots"][0]["status"].toString(), "ready");

    const auto params = ask (object ({ { "cmd", "params" }, { "key", eq } }));
    ASSERT_TRUE (params.isArray());
    // Compared as text because juce::var compares objects by identity, and the reply's objects are
    // separate copies of the rack's.
    EXPECT_EQ (juce::JSON::toString (params, true), juce::JSON::toString (rack().getParameters (eq), true));

    // By text and by value, as the rack sets them; each shows in "values" after.
    const auto byText = ask (object ({ { "cmd", "setbytext" }, { "key", eq }, { "index", 1 }, { "text", "+6.0 dB" } }));
    EXPECT_TRUE ((bool) byText["ok"]) << juce::JSON::toString (byText);
    EXPECT_EQ (rack().getParameterText (eq, 1), byText["text"].toString());
    const auto byValue = ask (object ({ { "cmd", "setbyvalue" }, { "key", eq }, { "index", 0 }, { "number", 2500 }, { "unit", "hz" } }));
    EXPECT_TRUE ((bool) byValue["ok"]) << juce::JSON::toString (byValue);
    EXPECT_EQ (rack().getParameterText (eq, 0), byValue["text"].toString());
    // The reply is a list with one row for each control, and position 1 of a row is the text
    // shown. Both earlier changes must appear here as their own replies gave them.
    const auto values = ask (object ({ { "cmd", "values" }, { "key", eq } }));
    EXPECT_EQ (values[0][1].toString(), byValue["text"].toString());
    EXPECT_EQ (values[1][1].toString(), byText["text"].toString());
    // What is refused here is the index, not the unit: the slot has no control 9. The explanation
    // comes under "reason", where other commands use "error".
    const auto unknownUnit = ask (object ({ { "cmd", "setbyvalue" }, { "key", eq }, { "index", 9 }, { "number", 1 }, { "unit", "db" } }));
    EXPECT_EQ (unknownUnit["reason"].toString(), "No such control.");

    const auto set = ask (object ({ { "cmd", "set" }, { "key", eq }, { "index", 2 }, { "value", 1.0 } }));
    EXPECT_TRUE ((bool) set["ok"]);
    EXPECT_EQ (set["text"].toString(), rack().getParameterText (eq, 2));
    EXPECT_EQ (ask (object ({ { "cmd", "set" }, { "key", eq }, { "index", 99 }, { "value", 0.5 } }))["error"].toString(), "no such control");

    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "trim" }, { "key", eq }, { "gain", 0.5 } }))["ok"]);
    EXPECT_FLOAT_EQ (slotOf (rack(), eq).trim, 0.5f);
    // No slot has key 77, so the command must report failure instead of quietly doing nothing.
    EXPECT_FALSE ((bool) ask (object ({ { "cmd", "trim" }, { "key", 77 }, { "gain", 0.5 } }))["ok"]);

    EXPECT_TRUE (ask (object ({ { "cmd", "preset" }, { "key", eq } })).isObject());
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "roundtrip" }, { "key", eq } }))["ok"]);
    // Switches the slot to its opening settings and then back, so the steps that follow start from
    // the current ones.
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "compare" }, { "key", eq }, { "opening", true } }))["ok"]);
    EXPECT_TRUE (slotOf (rack(), eq).onOpening);
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "compare" }, { "key", eq }, { "opening", false } }))["ok"]);

    // Undo goes back to the snapshot the page took, here before a removal; the
    // slot comes back under a new key. Without a snapshot there is nothing to undo.
    EXPECT_FALSE ((bool) ask (object ({ { "cmd", "undo" } }))["ok"]);
    rack().snapshot();
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "remove" }, { "key", eq } }))["ok"]);
    EXPECT_TRUE (rack().getKeys().isEmpty());
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "undo" } }))["ok"]);
    // The reply to undo can come before the slot is back, so the rack is given time to restore it.
    // The old key in eq must not be used from here on.
    runUntil ([&] { return rack().getKeys().size() == 1; });
    ASSERT_EQ (rack().getKeys().size(), 1);
    EXPECT_EQ (slotOf (rack(), rack().getKeys()[0]).description.name, "Channel EQ");

    // A Logic preset lands in the scratch home's settings folder.
    const auto preset = ask (object ({ { "cmd", "logicpreset" }, { "plugin", "Channel EQ" }, { "name", "Hooked" },
                                       { "values", juce::JSON::parse ("[[11, 12000], [0, 1]]") }, { "expect", juce::var() } }));
    EXPECT_TRUE ((bool) preset["ok"]) << juce::JSON::toString (preset);
    EXPECT_TRUE (LogicPresets::userFolder ("Channel EQ").getChildFile ("Tarvel/Hooked.pst").existsAsFile());
    // The plug-in name becomes part of a folder path, so a name that climbs out with ../ has to be
    // refused.
    const auto refused = ask (object ({ { "cmd", "logicpreset" }, { "plugin", "../Channel EQ" }, { "name", "x" }, { "values", juce::var (juce::Array<juce::var>()) } }));
    EXPECT_FALSE ((bool) refused["ok"]);

    // The override is not part of the fixture and TearDown does not reset it, so the test clears
    // it for those that follow.
    Paths::overrideApplications ({});
}

TEST_F (ConnectedHookTest, NumbersPastAnIntAreHeldToItsRangeAndAnswered)
{
    const auto loaded = ask (object ({ { "cmd", "load" }, { "name", "Channel EQ" } }));
    ASSERT_TRUE ((bool) loaded["ok"]) << juce::JSON::toString (loaded);
    const int eq = loaded["key"];
    ASSERT_TRUE (runUntil ([&] { return rack().getSlot (eq).has_value() && ! rack().getSlot (eq)->loading; }));
    // Remembered before the odd requests, to show later that none of them reached control 0.
    const auto textBefore = rack().getParameterText (eq, 0);

    // 2^32 past a key or an index wraps back onto that very slot or control
    // when cut to 32 bits; held to int's range it names nothing.
    const auto wrapped = (juce::int64) eq + ((juce::int64) 1 << 32);
    struct Case
    {
        const char* what;
        juce::var request;
    };
    // With key 3 the wrapped key is 4294967299, whose low 32 bits are 3 again; held to int's range
    // it becomes 2147483647 and matches no slot. 1.0e300 does not fit a 64-bit integer either, and
    // converting it directly would be undefined in C++, so it has to be limited while still a
    // double.
    const Case cases[] = {
        { "a key that wraps onto the slot", object ({ { "cmd", "set" }, { "key", wrapped }, { "index", 0 }, { "value", 1.0 } }) },
        { "an index that wraps onto control 0", object ({ { "cmd", "set" }, { "key", eq }, { "index", (juce::int64) 1 << 32 }, { "value", 1.0 } }) },
        { "a huge key", object ({ { "cmd", "set" }, { "key", 1.0e300 }, { "index", 0 }, { "value", 1.0 } }) },
        { "a huge negative index", object ({ { "cmd", "setbytext" }, { "key", eq }, { "index", -1.0e300 }, { "text", "1 kHz" } }) },
        { "a huge index by value", object ({ { "cmd", "setbyvalue" }, { "key", eq }, { "index", 1.0e300 }, { "number", 1.0e300 }, { "unit", "hz" } }) },
        { "a huge preset index", object ({ { "cmd", "loadpreset" }, { "key", eq }, { "index", 1.0e300 } }) },
        { "a huge key to remove", object ({ { "cmd", "remove" }, { "key", -1.0e300 } }) },
        { "a huge trim on a wrapping key", object ({ { "cmd", "trim" }, { "key", wrapped }, { "gain", 1.0e300 } }) },
        { "a huge key to probe", object ({ { "cmd", "probe" }, { "key", 1.0e300 }, { "seconds", 1.0e300 } }) },
    };
    for (const auto& c : cases)
    {
        const auto reply = ask (c.request);
        EXPECT_TRUE (reply.isObject() || reply.isArray() || reply.isVoid()) << c.what;
        // A reply that is an array or null has no properties, so reading "ok" from it gives an
        // empty value, which counts as false. The check therefore fits every shape allowed above.
        EXPECT_FALSE ((bool) reply["ok"]) << c.what << ": " << juce::JSON::toString (reply);
    }

    // Nothing was touched, and the slot and the hook still answer.
    EXPECT_EQ (rack().getParameterText (eq, 0), textBefore);
    EXPECT_FLOAT_EQ (slotOf (rack(), eq).trim, 1.0f);
    // The removal with a huge negative key must not have hit the only slot.
    EXPECT_EQ (rack().getKeys(), juce::Array<int> { eq });
    // A value is treated unlike a key or an index: out of range it is limited to what the control
    // allows and then applied, so this request succeeds.
    const auto set = ask (object ({ { "cmd", "set" }, { "key", eq }, { "index", 0 }, { "value", 1.0e300 } }));
    EXPECT_TRUE ((bool) set["ok"]) << "a huge value is held to the control's range";
    EXPECT_EQ (set["text"].toString(), rack().getParameterText (eq, 0));
}

TEST_F (ConnectedHookTest, EditorWindowsProbesAndTrimMeasurementsOfASlot)
{
    juce::PluginDescription eqDescription;
    // Takes the description from the listing, and the slot is loaded directly instead of through
    // the hook, so this test does not depend on the load command.
    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
        if (d.name == "Channel EQ")
            eqDescription = d;
    const int eq = loadAndWait (rack(), eqDescription);

    EXPECT_EQ (ask (object ({ { "cmd", "window" }, { "key", eq } }))["error"].toString(), "no window open for this slot");
    EXPECT_EQ (ask (object ({ { "cmd", "open" }, { "key", 99 } }))["error"].toString(), "no such slot, or it is not running");

    // The window a client finds on screen: its X window id and its bounds.
    const auto opened = ask (object ({ { "cmd", "open" }, { "key", eq } }));
    ASSERT_TRUE ((bool) opened["ok"]) << juce::JSON::toString (opened);
    auto* window = rack().getEditorWindow (eq);
    ASSERT_NE (window, nullptr);
    // A component has a peer only while it is on the desktop, and the native handle read next
    // comes from that peer.
    ASSERT_NE (window->getPeer(), nullptr);
    // The handle is a pointer type that holds the X window id as a number, so it goes through a
    // pointer-sized integer before it can be compared with the JSON value.
    EXPECT_EQ ((juce::int64) opened["window"], (juce::int64) (juce::pointer_sized_int) window->getPeer()->getNativeHandle());
    // The comparison above would also hold if both sides were zero.
    EXPECT_NE ((juce::int64) opened["window"], 0);
    const auto bounds = window->getScreenBounds();
    EXPECT_EQ (juce::Rectangle<int> ((int) opened["x"], (int) opened["y"], (int) opened["w"], (int) opened["h"]), bounds);
    // Asking for an open window must give the very same answer as opening it did.
    EXPECT_EQ (juce::JSON::toString (ask (object ({ { "cmd", "window" }, { "key", eq } })), true), juce::JSON::toString (opened, true));

    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "close" }, { "key", eq } }))["ok"]);
    EXPECT_EQ (rack().getEditorWindow (eq), nullptr);
    // Closing an unknown slot's window succeeds, so a client may send close without checking
    // first.
    EXPECT_TRUE ((bool) ask (object ({ { "cmd", "close" }, { "key", 99 } }))["ok"]);

    // Probes: of one slot and of the chain (no key), seconds clamped, the signal by name.
    const auto probe = ask (object ({ { "cmd", "probe" }, { "key", eq }, { "seconds", 0.1 }, { "signal", "bursts" } }));
    // The reply is cut to 300 characters in the failure message because probe results can be long.
    ASSERT_TRUE ((bool) probe["ok"]) << juce::JSON::toString (probe).substring (0, 300);
    // The request for 0.1 seconds is raised to the lower bound of 0.5, and the reply gives the
    // length really used.
    EXPECT_EQ ((double) probe["seconds"], 0.5);
    EXPECT_EQ (probe["signal"].toString(), "bursts");
    EXPECT_EQ (probe["plugins"][0].toString(), "Channel EQ");
    const auto chain = ask (object ({ { "cmd", "probe" }, { "seconds", 1 } }));
    EXPECT_TRUE ((bool) chain["ok"]);
    // Without a signal name the probe uses "steady".
    EXPECT_EQ (chain["signal"].toString(), "steady");
    // Probe and measuretrim word this error differently from open, with a capital and a full stop.
    // The texts are matched exactly, so changing either breaks a test.
    EXPECT_EQ (ask (object ({ { "cmd", "probe" }, { "key", 99 } }))["error"].toString(), "No such slot, or it is not running.");

    // A trim measured on a copy (its output level turned up): with no settings only mid and dry; the live slot is untouched.
    const auto before = rack().getParameterText (eq, 4);
    const auto plain = ask (object ({ { "cmd", "measuretrim" }, { "key", eq }, { "half", juce::var (juce::Array<juce::var>()) },
                                     { "full", juce::var (juce::Array<juce::var>()) } }));
    ASSERT_TRUE ((bool) plain["ok"]) << juce::JSON::toString (plain);
    // Empty lists for half and full mean there is nothing to measure there, so the half result is
    // left out altogether instead of being sent empty.
    EXPECT_TRUE (plain["mid"].isObject() && plain["dry"].isObject() && ! plain.hasProperty ("half"));
    const auto louder = ask (object ({ { "cmd", "measuretrim" }, { "key", eq }, { "half", juce::JSON::parse ("[[4, 0.9]]") },
                                      { "full", juce::JSON::parse ("[[4, 1.0]]") } }));
    ASSERT_TRUE ((bool) louder["ok"]);
    // Control 4 at its top must come out louder than the middle measurement, which shows that the
    // settings reached the measured copy.
    EXPECT_GT ((double) louder["full"]["db"], (double) louder["mid"]["db"]);
    EXPECT_EQ (rack().getParameterText (eq, 4), before);
    EXPECT_EQ (ask (object ({ { "cmd", "measuretrim" }, { "key", 99 } }))["error"].toString(), "No such slot, or it is not running.");
}

TEST_F (ConnectedHookTest, PageCommandsWithoutAWindowSayThereIsNoPage)
{
    // Each of these is answered by the page in Tarvel's window. With no window the client must get
    // an error and not wait for a reply that cannot come.
    for (const auto* cmd : { "session", "diag", "windowsize", "chains" })
    {
        const auto reply = ask (object ({ { "cmd", cmd } }));
        EXPECT_FALSE ((bool) reply["ok"]) << cmd;
        EXPECT_EQ (reply["error"].toString(), "Tarvel's window is not open, so there is no page to ask") << cmd;
    }

    // The action is checked before the window, so these get the refusal although no window is
    // open. "names-and-more" shows that the whole word must match, not just its beginning.
    for (const auto* action : { "plan", "", "names-and-more" })
        EXPECT_EQ (ask (object ({ { "cmd", "rackplan" }, { "body", object ({ { "action", action } }) } }))["error"].toString(),
                   "only names and mapinfo go through the page") << action;
    // A body that is plain text has no action and is refused in the same way.
    EXPECT_EQ (ask (object ({ { "cmd", "rackplan" }, { "body", "names" } }))["error"].toString(),
               "only names and mapinfo go through the page");
    // An allowed action passes the first check and only then meets the missing window.
    EXPECT_EQ (ask (object ({ { "cmd", "rackplan" }, { "body", object ({ { "action", "names" } }) } }))["error"].toString(),
               "Tarvel's window is not open, so there is no page to ask");
}

//==============================================================================
namespace
{
/** A rack and a hook of its own with short limits, so their rules show in a second. */
struct ShortLimitsTest : TestHookTest
{
    void SetUp() override
    {
        TestHookTest::SetUp();
        owner = std::make_unique<TarvelProcessor>(); // its own hook is another port; unused
        // The limits are handed over when the hook is built, so they are set first. 600 ms is long
        // enough for ordinary replies and short enough to wait out in a test.
        TestHook::Limits limits;
        limits.idleMs = 600;
        limits.writeStallMs = 600;
        limits.rackCommandMs = 600;
        hook = std::make_unique<TestHook> (owner->getRack(), limits);
        ASSERT_TRUE (hook->isListening());
        token = tokenOf (*hook);
    }

    void TearDown() override
    {
        // The hook works on the owner's rack, so it has to be destroyed before the owner.
        hook.reset();
        owner.reset();
        TestHookTest::TearDown();
    }

    // Opens a new connection each time, which shows that the hook has finished with earlier
    // clients, accepts again and still gets answers from the message thread. If connecting fails,
    // nothing is sent.
    bool answersState()
    {
        HookClient fresh;
        return fresh.connect (hook->getPort()) && call (fresh, token, object ({ { "cmd", "state" } }))["slots"].isArray();
    }

    std::unique_ptr<TarvelProcessor> owner;
    std::unique_ptr<TestHook> hook;
    juce::String token;
};
} // namespace

TEST_F (ShortLimitsTest, LinesUpToTheCapAreReadAndLongerOnesEndTheConnection)
{
    // A request of exactly the cap, padded inside a string.
    const auto head = "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"pad\":\"";
    // The 2 stands for the closing quote and brace. With a cap of 100 and a head of 90 bytes there
    // would be 8 padding characters: 90 + 8 + 2 = 100. The line feed does not count towards the
    // cap.
    const auto atCap = head + std::string (TestHook::maxLineBytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ (atCap.size(), TestHook::maxLineBytes);

    HookClient client;
    ASSERT_TRUE (client.connect (hook->getPort()));
    const auto reply = offThread ([&] { client.send (atCap + "\n"); return client.readReply(); });
    EXPECT_TRUE (reply["slots"].isArray()) << "a line of exactly the cap is answered";

    // Both are two bytes over the cap in all. The first ends in a line feed; the second does not,
    // so the hook must act on the length alone and not wait for the end of the line.
    for (const auto& overLong : { atCap + "x\n", atCap + "xx" /* no line feed yet */ })
    {
        HookClient c;
        ASSERT_TRUE (c.connect (hook->getPort()));
        // Connections are served in turn and the first client is still open, so this wait may
        // include the 600 ms until that one is closed for being idle.
        const auto ended = offThread ([&] { c.send (overLong); return c.waitForEnd (5000); });
        EXPECT_TRUE (ended) << overLong.size() << " bytes";
        // The connection ends without any reply, so nothing may be left to read.
        EXPECT_FALSE (c.readLine (100).has_value());
    }
    EXPECT_TRUE (answersState());
}

TEST_F (ShortLimitsTest, AnIdleConnectionIsClosed)
{
    HookClient client;
    ASSERT_TRUE (client.connect (hook->getPort()));
    const auto started = juce::Time::getMillisecondCounter();
    // The client sends nothing at all. The time taken is only printed; what is checked is that the
    // end comes within ten seconds.
    EXPECT_TRUE (offThread ([&] { return client.waitForEnd (10000); }));
    std::cout << "idle connection closed after " << juce::Time::getMillisecondCounter() - started << " ms (limit 600)" << std::endl;
    EXPECT_TRUE (answersState());
}

TEST_F (ShortLimitsTest, AClientThatTakesNoRepliesIsDropped)
{
    // It sends requests and never reads: once the kernel's buffers are full the
    // reply stalls, and the hook gives up on it instead of waiting for ever.
    // Each short request asks for a long control list.
    juce::PluginDescription eq;
    for (const auto& d : PluginLibrary::listAudioUnitsWithoutOpening())
        if (d.name == "Channel EQ")
            eq = d;
    const int key = loadAndWait (owner->getRack(), eq);
    const auto one = HookClient::line (token, object ({ { "cmd", "params" }, { "key", key } }));
    std::string many;
    // Adds whole requests until there are at least 4 MiB of them, so the text ends on a complete
    // line.
    while (many.size() < 4 * 1024 * 1024)
        many += one;

    HookClient client;
    ASSERT_TRUE (client.connect (hook->getPort(), 4096));
    // Sending blocks once the hook stops reading, so it needs a thread of its own while this one
    // dispatches the params commands.
    std::thread writer ([&] { client.send (many); });
    const auto served = offThread ([&] {
        // The hook must be free again: the next client is served.
        HookClient other;
        if (! other.connect (hook->getPort()))
            return false;
        other.send (HookClient::line (token, object ({ { "cmd", "nothing" } })));
        // This client is served only after the hook has given up on the first, so its answer is
        // the proof. An unknown command needs nothing from the rack.
        return other.readReply (30000)["error"].toString() == "unknown cmd: nothing";
    }, 60000);
    EXPECT_TRUE (served);
    client.abort(); // ends the writer should the hook not have
    // The thread must be joined before it goes out of scope, or the program would be terminated;
    // the abort above makes sure that send returns.
    writer.join();
}

TEST_F (ShortLimitsTest, ARackCommandTheMessageThreadDoesNotAnswerInTimeEndsTheConnection)
{
    HookClient client;
    ASSERT_TRUE (client.connect (hook->getPort()));
    // The message thread is held up (this thread does not dispatch) well past the limit.
    auto waiting = std::async (std::launch::async, [&] {
        client.send (HookClient::line (token, object ({ { "cmd", "state" } })));
        const bool gotReply = client.readLine (10000).has_value();
        return std::make_pair (gotReply, client.isOpen());
    });
    // A plain sleep instead of offThread, which would dispatch and let the command be answered.
    // 1500 ms is well over the 600 ms limit, so the hook has given up by the time dispatching
    // resumes.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    const auto [replied, open] = waiting.get();
    EXPECT_FALSE (replied);
    EXPECT_FALSE (open);
    runFor (50); // the late command runs and finds no one waiting
    EXPECT_TRUE (answersState());
}

//==============================================================================
TEST_F (TestHookTest, EndingWhileAClientWaitsClosesItsConnection)
{
    auto processor = std::make_unique<TarvelProcessor>();
    // The file and token are read now because the hook that knows them is gone when they are
    // checked.
    const auto file = processor->getTestHook().getInformationFile();
    const auto token = tokenOf (processor->getTestHook());
    HookClient client;
    ASSERT_TRUE (client.connect (processor->getTestHook().getPort()));

    // The command is posted to the message thread, which is busy destroying the processor.
    auto waiting = std::async (std::launch::async, [&] {
        client.send (HookClient::line (token, object ({ { "cmd", "state" } })));
        return client.readLine (20000).has_value();
    });
    // Leaves time for the request to reach the hook and be posted. Nothing is dispatched
    // meanwhile, so it stays unanswered.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // This is the message thread, the one the client's command is waiting for. The hook therefore
    // has to abandon that wait when it ends; waiting here for an answer would never finish.
    processor.reset();
    std::cout << "the processor with a waiting client went in "
              << juce::Time::getMillisecondCounterHiRes() - started << " ms" << std::endl;
    EXPECT_FALSE (waiting.get());
    EXPECT_FALSE (client.isOpen());
    EXPECT_FALSE (file.exists());
    runFor (50); // the posted command finds the hook gone and does nothing
}

//==============================================================================
namespace
{
/** Request lines a careless or hostile client might send. */
class LineFuzzer
{
public:
    // The same seed gives the same sequence of lines, which is why the test prints it.
    LineFuzzer (juce::int64 seed, juce::String t) : random (seed), token (std::move (t)) {}

    // Returns one line without its line feed. No kind may contain a raw one, or a single item
    // would count as two requests and the replies would no longer match. Cases 4 and 5 share the
    // default, so about a third are well-formed commands left unchanged.
    std::string next()
    {
        switch (random.nextInt (6))
        {
            case 0: return bytes (random.nextInt (300));
            case 1: return "{\"token\":\"" + token.toStdString() + "\",\"cmd\":\"state\",\"x\":" + nesting() + "}";
            case 2: return mutated (command());
            // The token and the start of the object are right and the rest is noise, so the parser
            // is reached with a valid beginning.
            case 3: return "{\"token\":\"" + token.toStdString() + "\"," + bytes (random.nextInt (60)) + "}";
            default: return command();
        }
    }

    /** A well-formed request of any command, with arguments of any type. */
    std::string command()
    {
        // Probes and trim measurements take the message thread for seconds, longer
        // than these short limits allow, and opening windows is for the display tests.
        static const char* const names[] = { "state", "params", "values", "setbyvalue", "setbytext", "set", "window",
                                             "preset", "loadpreset", "roundtrip", "compare", "load", "remove", "undo",
                                             "trim", "logicpreset", "close", "session", "diag", "rackplan",
                                             "windowsize", "chains", "apply", "generate", "", "STATE", "state\n" };
        auto* o = new juce::DynamicObject();
        o->setProperty ("token", token);
        // The last name holds a line feed, which JSON writes as an escape, so the request still
        // takes one line.
        o->setProperty ("cmd", names[random.nextInt ((int) std::size (names))]);
        // Each of the nineteen names is included one time in three, about six to a request, with
        // no regard to which command uses it or what type it expects.
        for (const auto* key : { "key", "index", "number", "unit", "text", "value", "name", "manufacturer", "gain",
                                 "half", "full", "plugin", "values", "expect", "body", "size", "id", "args", "opening" })
            if (random.nextInt (3) == 0)
                o->setProperty (key, anyValue (2));
        // The second argument puts everything on one line; the usual layout over several lines
        // would be read as several requests.
        return juce::JSON::toString (juce::var (o), true).toStdString();
    }

private:
    juce::var anyValue (int depth)
    {
        // The last two kinds hold further values and are offered only while depth is above 0.
        // Starting from 2, nesting stops after two levels.
        switch (random.nextInt (depth > 0 ? 9 : 7))
        {
            case 0: return random.nextInt (2000) - 1000;
            // Lies between -5e11 and 5e11, mostly far outside an int, so the range limits on keys
            // and indexes are exercised.
            case 1: return random.nextDouble() * 1e12 - 5e11;
            case 2: return text (random.nextInt (20));
            case 3: return random.nextBool();
            case 4: return {};
            case 5: return juce::String ("Channel EQ");
            case 6: return std::numeric_limits<int>::max();
            case 7:
            {
                juce::Array<juce::var> a;
                // Runs as often as the number drawn: a 3 gives passes with i at 2, 1 and 0, and a
                // 0 gives an empty list.
                for (int i = random.nextInt (4); --i >= 0;)
                    a.add (anyValue (depth - 1));
                return a;
            }
            default:
            {
                auto* o = new juce::DynamicObject();
                // Both are actions that rackplan accepts, so when this object lands in "body" the
                // request gets past that check.
                o->setProperty ("action", random.nextBool() ? "names" : "mapinfo");
                o->setProperty ("x", anyValue (depth - 1));
                return juce::var (o);
            }
        }
    }

    juce::String text (int n)
    {
        juce::String t;
        // Characters run from 1 to 0xd7ff: zero would end the string, and 0xd800 is where the
        // surrogates begin, which are not characters by themselves.
        for (int i = 0; i < n; ++i)
            t += juce::String::charToString ((juce::juce_wchar) (1 + random.nextInt (0xd7ff)));
        return t;
    }

    std::string bytes (int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
        {
            // Any byte may come up, including zero and broken UTF-8. Line feeds are dropped, so
            // the result can be shorter than n, or empty.
            const auto c = (char) random.nextInt (256);
            if (c != '\n')
                s += c;
        }
        return s;
    }

    std::string nesting()
    {
        // One time in three the depth goes up to 29999, otherwise up to 79. The brackets are never
        // closed, so any depth above 0 is invalid JSON, while depth 0 leaves a plain 1 and a valid
        // request.
        const int depth = random.nextInt (3) == 0 ? random.nextInt (30000) : random.nextInt (80);
        return std::string ((size_t) depth, random.nextBool() ? '[' : '{') + "1";
    }

    std::string mutated (std::string s)
    {
        // Overwrites up to three bytes in place and may change none. The length stays the same,
        // and a line feed becomes a space to keep the request on one line.
        for (int i = random.nextInt (4); --i >= 0 && ! s.empty();)
        {
            const auto at = (size_t) random.nextInt ((int) s.size());
            const auto c = (char) random.nextInt (256);
            s[at] = c == '\n' ? ' ' : c;
        }
        return s;
    }

    juce::Random random;
    juce::String token;
};

int fuzzSeconds()
{
    const auto given = juce::SystemStats::getEnvironmentVariable ("TARVEL_HOOK_FUZZ_SECONDS", {});
    // Text that does not start with a number reads as 0, and the test then does no rounds.
    return given.isNotEmpty() ? given.getIntValue() : 3;
}
} // namespace

TEST_F (ShortLimitsTest, FuzzedRequestsGetOneReplyEachAndTheHookStaysUsable)
{
    const auto seed = juce::Time::currentTimeMillis();
    std::cout << "fuzz seed " << seed << ", " << fuzzSeconds() << " s (TARVEL_HOOK_FUZZ_SECONDS)" << std::endl;
    LineFuzzer fuzzer (seed, token);
    // Separate from the fuzzer's generator, though with the same seed. The worker lambdas below
    // use it too, which is sound because offThread keeps this thread from drawing numbers until
    // they finish.
    juce::Random random (seed);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) fuzzSeconds() * 1000;
    int lines = 0, rounds = 0;

    while (juce::Time::getMillisecondCounter() < end)
    {
        ++rounds;
        // Seven rounds in ten are bursts; the other three kinds get one in ten each.
        const int kind = random.nextInt (10);
        if (kind < 7)
        {
            // A burst of lines in one write, some split across writes: one reply each, in order.
            std::vector<std::string> burst;
            // Between 1 and 12 lines, all made before the worker starts.
            for (int i = 1 + random.nextInt (12); --i >= 0;)
                burst.push_back (fuzzer.next());
            HookClient client;
            ASSERT_TRUE (client.connect (hook->getPort()));
            const auto replies = offThread ([&] {
                std::string all;
                for (const auto& l : burst)
                    all += l + "\n";
                for (size_t at = 0; at < all.size();)
                {
                    // Pieces of 1 to 4000 bytes, but never more than is left. Cuts can fall inside
                    // a line or a character, so the hook has to put lines together across reads.
                    const auto piece = std::min (all.size() - at, (size_t) 1 + (size_t) random.nextInt (4000));
                    client.send (all.substr (at, piece));
                    at += piece;
                }
                int good = 0;
                // Reads exactly as many replies as lines were sent. A failure is recorded without
                // leaving the loop, so the remaining replies are still looked at.
                for (size_t i = 0; i < burst.size(); ++i)
                {
                    const auto reply = client.readLine (15000);
                    juce::var parsed;
                    // Objects and arrays, or null for a slot that has nothing to show.
                    if (reply.has_value()
                        && (*reply == "null" || juce::JSON::parse (juce::String::fromUTF8 (reply->data(), (int) reply->size()), parsed).wasOk()))
                        ++good;
                    else
                        ADD_FAILURE() << "line " << i << ": " << burst[i].substr (0, 300) << "\nreply: "
                                      << (reply.has_value() ? reply->substr (0, 300) : std::string ("none"));
                }
                return good;
            });
            EXPECT_EQ (replies, (int) burst.size()) << "seed " << seed;
            lines += (int) burst.size();
        }
        else if (kind == 7)
        {
            // Longer than a line may be: the connection ends.
            HookClient client;
            ASSERT_TRUE (client.connect (hook->getPort()));
            const auto ended = offThread ([&] {
                // From one byte over the cap to 200000 over, without a token: the length alone has
                // to end the connection.
                client.send (std::string (TestHook::maxLineBytes + 1 + (size_t) random.nextInt (200000), 'a') + "\n");
                return client.waitForEnd (10000);
            });
            EXPECT_TRUE (ended) << "seed " << seed;
        }
        else if (kind == 8)
        {
            // A slow writer, one byte at a time, still within the idle limit between bytes.
            HookClient client;
            ASSERT_TRUE (client.connect (hook->getPort()));
            const auto request = HookClient::line (token, object ({ { "cmd", "state" } }));
            const auto reply = offThread ([&] {
                for (const auto c : request)
                {
                    client.send (std::string (1, c));
                    // Pauses of 0 to 2 ms, far below the 600 ms idle limit.
                    std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (3)));
                }
                return client.readReply();
            });
            EXPECT_TRUE (reply["slots"].isArray()) << "seed " << seed;
        }
        else
        {
            // Many connections at once: each waits its turn and is answered.
            std::vector<std::unique_ptr<HookClient>> clients;
            // All 24 connect and send before any reply is read, so their requests lie waiting
            // until the hook comes to them.
            for (int i = 0; i < 24; ++i)
            {
                clients.push_back (std::make_unique<HookClient>());
                ASSERT_TRUE (clients.back()->connect (hook->getPort()));
                clients.back()->send (HookClient::line (token, object ({ { "cmd", "nothing" } })));
            }
            const auto answered = offThread ([&] {
                int n = 0;
                for (auto& c : clients)
                {
                    // Replies are read in the order of connecting, the order in which the clients
                    // are let in. Reading a later one first would wait on a client whose turn has
                    // not come.
                    n += c->readReply (15000)["error"].toString() == "unknown cmd: nothing" ? 1 : 0;
                    c->close(); // lets the next one in
                }
                return n;
            }, 60000);
            EXPECT_EQ (answered, 24) << "seed " << seed;
        }
        // Stops after the first failing round, so its messages are the last ones printed.
        if (HasFailure())
            break;
    }
    EXPECT_TRUE (answersState());
    std::cout << rounds << " rounds, " << lines << " fuzzed lines" << std::endl;
}
