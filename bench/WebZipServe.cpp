// Serving the page's largest file: a 420 kB "index.html" inflated from the
// zip on every request, read directly and fetched over the page server.
#include "BenchSupport.h"
#include "plugin/WebZip.h"
#include "page/PageSession.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace
{
/** Markup shaped like a built web application page: varied, so it compresses as such pages do. */
juce::String makePage (int targetBytes)
{
    juce::Random random (3);
    const char* words[] = { "chain", "studio", "compressor", "threshold", "reverb", "plugin", "control", "display",
                            "signal", "flow", "button", "pane", "account", "pricing", "question", "filter" };
    juce::String page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tarvel</title></head><body>\n";
    while (page.getNumBytesAsUTF8() < (size_t) targetBytes)
    {
        page << "<div class=\"" << words[random.nextInt (16)] << "-" << random.nextInt (500) << "\" data-id=\""
             << juce::String::toHexString (random.nextInt64()) << "\"><span>" << words[random.nextInt (16)] << " "
             << words[random.nextInt (16)] << " " << random.nextInt (100000) << "</span></div>\n";
        if (random.nextInt (20) == 0)
            page << "<script>window.v" << random.nextInt (9999) << " = " << random.nextDouble() << ";</script>\n";
    }
    return page << "</body></html>\n";
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto page = makePage (420 * 1024);
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (page.toRawUTF8(), page.getNumBytesAsUTF8(), true), 9, "index.html",
                      juce::Time::getCurrentTime());
    juce::MemoryOutputStream zipped;
    builder.writeToStream (zipped, nullptr);
    const auto archive = zipped.getMemoryBlock();
    const WebZip zip (archive.getData(), archive.getSize());

    constexpr int runs = 300;
    std::vector<double> direct;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = nowMs();
        const auto resource = zip.getWebResource ("/");
        direct.push_back (nowMs() - start);
        if (! resource.has_value() || resource->data.size() != page.getNumBytesAsUTF8())
            return 1;
    }

    // The same file through the loopback server, as the window's browser asks for it.
    auto session = PageSession::create (WebPageOptions().withResourceProvider ([&zip] (const juce::String& path)
                                                                                { return zip.getWebResource (path); }));
    const auto root = juce::URL (session->getRootUrl());
    const auto port = session->getRootUrl().fromLastOccurrenceOf (":", false, false).getIntValue();
    std::vector<double> served;
    std::atomic<bool> done { false };
    std::atomic<bool> failed { false };

    juce::Thread::launch ([&]
    {
        juce::StreamingSocket socket;
        if (! socket.connect ("127.0.0.1", port, 2000))
        {
            std::printf ("could not connect to port %d\n", port);
            failed = true;
            done = true;
            return;
        }
        const auto request = ("GET /" + root.getSubPath() + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port) + "\r\n\r\n").toStdString();
        std::vector<char> buffer (1 << 20);
        for (int i = 0; i < runs && ! failed; ++i)
        {
            const auto start = nowMs();
            socket.write (request.data(), (int) request.size());
            size_t got = 0, expected = 0;
            while (expected == 0 || got < expected)
            {
                if (socket.waitUntilReady (true, 5000) != 1)
                {
                    std::printf ("no answer after %d bytes: %s\n", (int) got, juce::String (buffer.data(), std::min<size_t> (got, 200)).toRawUTF8());
                    failed = true;
                    break;
                }
                const auto n = socket.read (buffer.data() + got, (int) (buffer.size() - got), false);
                if (n <= 0)
                {
                    std::printf ("closed after %d bytes: %s\n", (int) got, juce::String (buffer.data(), std::min<size_t> (got, 300)).toRawUTF8());
                    failed = true;
                    break;
                }
                got += (size_t) n;
                const juce::String head (buffer.data(), std::min<size_t> (got, 1024));
                const auto headerEnd = head.indexOf ("\r\n\r\n");
                if (headerEnd > 0 && expected == 0)
                    expected = (size_t) headerEnd + 4
                               + (size_t) head.fromFirstOccurrenceOf ("Content-Length: ", false, true).getLargeIntValue();
            }
            served.push_back (nowMs() - start);
        }
        done = true;
    });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    if (failed)
    {
        std::printf ("serving over the page server failed\n");
        return 1;
    }


    std::printf ("web zip: index.html of %d kB (%d kB compressed), inflated on every request, %d requests\n",
                 (int) (page.getNumBytesAsUTF8() / 1024), (int) (archive.getSize() / 1024), runs);
    std::printf ("  read from the zip:          median %.3f ms, p90 %.3f ms\n", bench::median (direct),
                 bench::percentile (direct, 0.9));
    std::printf ("  fetched over the server:    median %.3f ms, p90 %.3f ms\n", bench::median (served),
                 bench::percentile (served, 0.9));
    return 0;
}
