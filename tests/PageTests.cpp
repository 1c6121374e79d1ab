// Serving the page's files, the page options, and the native bridge's own functions.
#include "plugin/NativeBridge.h"
#include "TestSupport.h"
#include "plugin/WebZip.h"
#include "page/JsonText.h"
#include "page/PageSession.h"
#include "platform/Workspace.h"

namespace
{
juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, name,
                          juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::String textOf (const WebPageOptions::Resource& resource)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (resource.data.data()), (int) resource.data.size());
}

struct RecordingWorkspace final : Workspace
{
    std::optional<Application> frontmostApplication() const override { return std::nullopt; }
    int currentProcessId() const override { return 1; }
    void setActivationListener (ActivationListener) override {}
    void openInDefaultBrowser (const juce::String& address) override { opened.add (address); }
    juce::StringArray opened;
};

struct WorkspaceInstalled
{
    explicit WorkspaceInstalled (std::shared_ptr<Workspace> w) { Workspace::install (std::move (w)); }
    ~WorkspaceInstalled() { Workspace::install (nullptr); }
};
} // namespace

TEST (WebZip, RequestPathsFindEntriesOrThePage)
{
    const auto bytes = makeZip ({ { "index.html", "the page" },
                                  { "bridge.js", "bridge" },
                                  { "plugin/rack.js", "rack" },
                                  { "Media/A.PNG", "png" },
                                  { "LICENSE", "licence" },
                                  { "./legacy.css", "legacy" } });
    const WebZip zip (bytes.getData(), bytes.getSize());

    struct Case
    {
        const char* path;
        const char* text; // nullptr: no resource
        const char* mime;
    };
    const Case cases[] = {
        { "/", "the page", "text/html" },
        { "", "the page", "text/html" },
        { "/?x=1", "the page", "text/html" },
        { "/plugin/rack.js?v=3", "rack", "text/javascript" },
        { "/settings", "the page", "text/html" },
        { "/chains/abc", "the page", "text/html" },
        { "/chains/abc?tab=2", "the page", "text/html" },
        { "/missing.js", nullptr, nullptr },
        { "/plugin/missing.css?v=1", nullptr, nullptr },
        { "//bridge.js", "bridge", "text/javascript" },
        { "///plugin/rack.js", "rack", "text/javascript" },
        { "/Media/A.PNG", "png", "image/png" },
        { "/media/a.png", nullptr, nullptr }, // names are case-sensitive
        { "/LICENSE", "licence", "application/octet-stream" },
        { "/legacy.css", "legacy", "text/css" }, // found under "./"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto resource = zip.getWebResource (c.path);
        if (c.text == nullptr)
        {
            EXPECT_FALSE (resource.has_value());
            continue;
        }
        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (textOf (*resource), c.text);
        EXPECT_EQ (resource->mimeType, c.mime);
    }
}

TEST (WebZip, RoutesFailWithoutAPageAndDamagedEntriesServeNothing)
{
    const auto noPage = makeZip ({ { "bridge.js", "bridge" } });
    EXPECT_FALSE (WebZip (noPage.getData(), noPage.getSize()).getWebResource ("/settings").has_value());

    const auto fallback = makeZip ({ { "./index.html", "dotted page" } });
    const auto route = WebZip (fallback.getData(), fallback.getSize()).getWebResource ("/chains/x");
    ASSERT_TRUE (route.has_value());
    EXPECT_EQ (textOf (*route), "dotted page");

    // Scramble the compressed bytes of one entry: it yields nothing, its neighbour still serves.
    juce::String long1;
    juce::Random random (7);
    for (int i = 0; i < 3000; ++i)
        long1 += (juce::juce_wchar) ('a' + random.nextInt (26)); // incompressible enough to span the damage
    auto damaged = makeZip ({ { "a.js", long1 }, { "b.js", "second" } });
    auto* data = static_cast<char*> (damaged.getData());
    const auto at = damaged.toString().indexOf ("a.js") + 4; // just past the local header's name
    for (int i = at + 20; i < at + 200; ++i)
        data[i] = (char) (data[i] ^ 0x5a);
    const WebZip zip (damaged.getData(), damaged.getSize());
    EXPECT_FALSE (zip.getWebResource ("/a.js").has_value());
    ASSERT_TRUE (zip.getWebResource ("/b.js").has_value());
    EXPECT_EQ (textOf (*zip.getWebResource ("/b.js")), "second");
}

// What JSON from outside may hand the reader: strings are passed over whole,
// escapes and all, so brackets, quotes and colons inside them count for nothing.
TEST (JsonText, StringsAsideNestingNumbersAndKeys)
{
    struct Case
    {
        const char* text;
        bool nesting, numbers, keys;
    };
    const Case cases[] = {
        { R"({"a":[1,2,{"b":3}]})", true, true, true },
        { R"([[[[1]]]])", false, true, true },
        { R"(["[[[[[[", "\"[[[["])", true, true, true },
        { R"({"":1})", true, true, false },
        { R"({ ""  : 1})", true, true, false },
        { R"({"k":""})", true, true, true },
        { R"({"k":"", "":2})", true, true, false },
        { R"({"\"":"\\", "x":":"})", true, true, true },
        { R"([123456789012345678])", true, true, true },
        { R"([1234567890123456789])", true, false, true },
        { R"([1234567890123456789.5])", true, false, true },
        { R"([0.12345678901234567890123])", true, true, true },
        { R"([1e300, 2E-0007, 3e+9999])", true, true, true },
        { R"([1e10000])", true, false, true },
        { R"([- 1, -2])", true, true, true },
        { R"([-"1"])", true, false, true },
        { R"([1, -])", true, false, true },
        { R"(["12345678901234567890", "-", "1e99999"])", true, true, true },
        { R"(["unclosed [[[[[[)", true, true, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (JsonText::nestingWithin (c.text, 3), c.nesting) << c.text;
        EXPECT_EQ (JsonText::numbersFit (c.text), c.numbers) << c.text;
        EXPECT_EQ (JsonText::keysNamed (c.text), c.keys) << c.text;
    }
    EXPECT_FALSE (JsonText::readable ("[\"\xff\"]"));
    EXPECT_TRUE (JsonText::readable ("[\"\xc3\xa9\"]"));
}

TEST (WebZip, MimeTable)
{
    const std::pair<const char*, const char*> table[] = {
        { "a.html", "text/html" },           { "a.js", "text/javascript" },     { "a.mjs", "text/javascript" },
        { "a.css", "text/css" },             { "a.json", "application/json" },  { "a.svg", "image/svg+xml" },
        { "a.png", "image/png" },            { "a.jpg", "image/jpeg" },         { "a.jpeg", "image/jpeg" },
        { "a.gif", "image/gif" },            { "a.webp", "image/webp" },        { "a.ico", "image/x-icon" },
        { "a.woff", "font/woff" },           { "a.woff2", "font/woff2" },       { "a.ttf", "font/ttf" },
        { "a.otf", "font/otf" },             { "a.wav", "audio/wav" },          { "a.mp3", "audio/mpeg" },
        { "a.map", "application/json" },     { "a.txt", "text/plain" },         { "a.wasm", "application/wasm" },
        { "Media/BIG.JPEG", "image/jpeg" },  { "x.tar.gz", "application/octet-stream" },
        { "noext", "application/octet-stream" }, { "html", "text/html" }, // no ".": the whole name is the key
        { "a.", "application/octet-stream" },
    };
    for (const auto& [name, mime] : table)
        EXPECT_EQ (WebZip::mimeTypeFor (name), mime) << name;
}

TEST (WebZip, TheEmbeddedPageHasItsEntriesUnderRelativeNames)
{
    for (const auto* name : { "index.html", "juce/check_native_interop.js", "juce/index.js" })
    {
        const auto resource = WebZip::embedded().readEntry (name);
        ASSERT_TRUE (resource.has_value()) << name;
        EXPECT_GT (resource->data.size(), 0u);
    }
    EXPECT_FALSE (WebZip::embedded().readEntry ("/index.html").has_value());
    EXPECT_FALSE (WebZip::embedded().readEntry ("./index.html").has_value());
    EXPECT_EQ (NativeBridge::getWebResource ("/")->mimeType, "text/html");
}

TEST (NativeBridge, OpensOnlyWebAndMailAddresses)
{
    auto workspace = std::make_shared<RecordingWorkspace>();
    const WorkspaceInstalled installed (workspace);
    const auto options = NativeBridge::addNativeFunctions ({}, std::make_shared<bool> (true));
    const auto* openExternal = options.findNativeFunction ("openExternal");
    ASSERT_NE (openExternal, nullptr);

    const char* addresses[] = { "  HTTPS://Example.com/a b  ", "http://x.test", "MailTo:me@x.test", "ftp://x.test/f",
                                "file:///etc/passwd", "javascript:alert(1)", "", "https:/half", "  mailto:" };
    for (const auto* address : addresses)
    {
        juce::var answer;
        int answers = 0;
        (*openExternal) ({ juce::var (address) }, [&] (juce::var v) { answer = v; ++answers; });
        EXPECT_EQ (answers, 1) << address;
        EXPECT_TRUE ((bool) answer) << address;
    }
    EXPECT_EQ (workspace->opened, juce::StringArray ({ "HTTPS://Example.com/a b", "http://x.test", "MailTo:me@x.test", "mailto:" }));
}

TEST (NativeBridge, HostInfoAndFunctionNames)
{
    const auto info = NativeBridge::hostInfo();
    const auto& properties = info.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 4);
    const char* keys[] = { "isPlugin", "version", "host", "format" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (properties.getName (i).toString(), keys[i]);
    EXPECT_TRUE ((bool) info["isPlugin"]);
    EXPECT_EQ (info["version"].toString(), "3.0.80");
    EXPECT_EQ (info["format"].toString(),
               juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs()));

    const auto options = NativeBridge::addNativeFunctions ({}, std::make_shared<bool> (true));
    juce::StringArray names;
    for (const auto& [name, fn] : options.getNativeFunctions())
        names.add (name);
    EXPECT_EQ (names, juce::StringArray ({ "getHostInfo", "openExternal", "storageGet", "storageRemove", "storageSet" }));

    juce::var answer;
    (*options.findNativeFunction ("getHostInfo")) ({}, [&] (juce::var v) { answer = v; });
    EXPECT_EQ (juce::JSON::toString (answer), juce::JSON::toString (info));
}

TEST (NativeBridge, StorageAnswersOnTheMessageThreadOnlyWhileTheWindowLives)
{
    auto alive = std::make_shared<bool> (true);
    const auto options = NativeBridge::addNativeFunctions ({}, alive);
    const auto call = [&] (const char* name, juce::Array<juce::var> args)
    {
        auto answer = std::make_shared<std::optional<juce::var>>();
        (*options.findNativeFunction (name)) (args, [answer] (juce::var v)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            *answer = v;
        });
        return answer;
    };

    EXPECT_TRUE ((bool) call ("storageSet", { "page.test", "value" })->value());
    auto got = call ("storageGet", { "page.test" });
    ASSERT_TRUE (testing_support::runUntil ([&] { return got->has_value(); }));
    EXPECT_EQ ((*got)->toString(), "value");

    EXPECT_TRUE ((bool) call ("storageRemove", { "page.test" })->value());
    got = call ("storageGet", { "page.test" });
    ASSERT_TRUE (testing_support::runUntil ([&] { return got->has_value(); }));
    EXPECT_TRUE ((*got)->isVoid());

    // Once the window is gone the late answer is dropped.
    *alive = false;
    got = call ("storageGet", { "page.test" });
    testing_support::runFor (200);
    EXPECT_FALSE (got->has_value());
}

TEST (WebPageOptions, InitialisationDataCollectsValuesPerKey)
{
    const auto options = WebPageOptions().withInitialisationData ("tarvel", 1).withInitialisationData ("other", "x")
                             .withInitialisationData ("tarvel", 2);
    EXPECT_EQ (juce::JSON::toString (options.getInitialisationData(), true), R"({"tarvel": [1, 2], "other": ["x"]})");
    EXPECT_FALSE (options.getNativeIntegrationEnabled());
    EXPECT_TRUE (options.withNativeIntegrationEnabled().getNativeIntegrationEnabled());
}

TEST (PageServer, LargeFilesArriveWholeAndOnlyForTheirOwnHost)
{
    // Larger than any socket buffer, so the server must keep writing as the client reads.
    std::string big (3 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 997)
        big[i] = (char) ('a' + (i % 26));

    auto session = PageSession::create (WebPageOptions().withResourceProvider ([&big] (const juce::String& path)
    {
        WebPageOptions::Resource resource;
        if (path != "/big.bin")
            return std::optional<WebPageOptions::Resource>();
        resource.data.resize (big.size());
        std::memcpy (resource.data.data(), big.data(), big.size());
        resource.mimeType = "application/octet-stream";
        return std::optional<WebPageOptions::Resource> (std::move (resource));
    }));
    ASSERT_TRUE (session->isServing());

    const juce::URL root (session->getRootUrl());
    const auto port = root.getPort();
    const auto fetch = [&] (const juce::String& host)
    {
        auto response = std::make_shared<std::string>();
        auto done = std::make_shared<std::atomic<bool>> (false);
        juce::Thread::launch ([=]
        {
            juce::StreamingSocket socket;
            if (socket.connect ("127.0.0.1", port, 2000))
            {
                const auto request = ("GET /" + root.getSubPath() + "big.bin HTTP/1.1\r\nHost: " + host
                                      + "\r\nConnection: close\r\n\r\n").toStdString();
                socket.write (request.data(), (int) request.size());
                char chunk[65536];
                while (socket.waitUntilReady (true, 5000) == 1)
                {
                    const auto n = socket.read (chunk, (int) sizeof (chunk), false);
                    if (n <= 0)
                        break;
                    response->append (chunk, (size_t) n);
                }
            }
            *done = true;
        });
        EXPECT_TRUE (testing_support::runUntil ([&] { return done->load(); }, 20000));
        return *response;
    };

    const auto own = fetch ("127.0.0.1:" + juce::String (port));
    const auto headerEnd = own.find ("\r\n\r\n");
    ASSERT_NE (headerEnd, std::string::npos);
    EXPECT_EQ (own.substr (0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE (own.substr (headerEnd + 4) == big) << "got " << own.size() - headerEnd - 4 << " of " << big.size() << " bytes";

    EXPECT_EQ (fetch ("localhost:" + juce::String (port)).substr (0, 12), "HTTP/1.1 403");
}
