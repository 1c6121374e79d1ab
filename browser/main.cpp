// Tarvel's browser helper on Linux: the plug-in window's web view, as a program
// of its own. The plug-in starts it afresh for each window (never a copy of the
// host made by fork, whose other threads may hold locks the copy then waits on
// for ever) and shows its GtkPlug in the window through XEmbed.
//
// It talks to the plug-in in lines of UTF-8 on standard input and output:
//   it says   "window <id>"          first: the X window to embed
//             "load <n> <url>"       the page wants to go there; waits for a decision
//             "finished <url>"       a page finished loading
//             "newwindow <url>"      the page asked for a new window (none opens)
//             "failed <text>"        a page could not load
//   it hears  "go <url>", "decide <n> 1|0", "quit"
// Its input ending (the plug-in or its process gone, however) ends it too.

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
WebKitWebView* view = nullptr;
std::map<unsigned long long, WebKitPolicyDecision*> decisions;
unsigned long long lastDecision = 0;

/** One line to the plug-in; a plug-in that is gone ends the helper. */
void say (const std::string& word, const std::string& text = {})
{
    std::string line = word;
    if (! text.empty())
    {
        line += ' ';
        for (const char c : text)
            line += c == '\n' || c == '\r' ? ' ' : c;
    }
    line += '\n';

    for (size_t written = 0; written < line.size();)
    {
        const auto n = ::write (STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n > 0)
            written += (size_t) n;
        else if (n < 0 && errno != EINTR)
        {
            gtk_main_quit();
            return;
        }
    }
}

void decide (unsigned long long number, bool allow)
{
    const auto found = decisions.find (number);
    if (found == decisions.end())
        return;
    if (allow)
        webkit_policy_decision_use (found->second);
    else
        webkit_policy_decision_ignore (found->second);
    g_object_unref (found->second);
    decisions.erase (found);
}

void hear (const std::string& line)
{
    const auto space = line.find (' ');
    const auto word = line.substr (0, space);
    const auto rest = space == std::string::npos ? std::string() : line.substr (space + 1);

    if (word == "go")
        webkit_web_view_load_uri (view, rest.c_str());
    else if (word == "decide")
    {
        const auto gap = rest.find (' ');
        decide (std::strtoull (rest.c_str(), nullptr, 10), gap != std::string::npos && rest.substr (gap + 1) == "1");
    }
    else if (word == "quit")
        gtk_main_quit();
}

gboolean inputReady (GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* text = nullptr;
    gsize length = 0;
    const auto status = g_io_channel_read_line (channel, &text, &length, nullptr, nullptr);

    if (status == G_IO_STATUS_NORMAL && text != nullptr)
    {
        std::string line (text, length);
        while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        hear (line);
    }
    g_free (text);

    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR)
    {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

std::string uriOf (WebKitNavigationAction* action)
{
    const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    return uri != nullptr ? uri : "";
}

gboolean decidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
        const auto* frame = webkit_navigation_policy_decision_get_frame_name (navigation);
        if (frame != nullptr && *frame != 0)
            return FALSE; // a frame inside the page: WebKit's own default

        const auto number = ++lastDecision;
        decisions[number] = WEBKIT_POLICY_DECISION (g_object_ref (decision));
        say ("load", std::to_string (number) + " " + uriOf (webkit_navigation_policy_decision_get_navigation_action (navigation)));
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
        say ("newwindow", uriOf (webkit_navigation_policy_decision_get_navigation_action (navigation)));
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    webkit_policy_decision_use (decision);
    return TRUE;
}

void loadChanged (WebKitWebView* v, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED)
    {
        const auto* uri = webkit_web_view_get_uri (v);
        say ("finished", uri != nullptr ? uri : "");
    }
}

gboolean loadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer)
{
    say ("failed", error != nullptr && error->message != nullptr ? error->message : "unknown error");
    return FALSE;
}
} // namespace

int main (int argc, char** argv)
{
    // Ends with the plug-in's process even when that is killed (given its
    // process id, it checks it did not go before this took hold).
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && ::getppid() != (pid_t) std::atoi (argv[1]))
        return 1;
    std::signal (SIGPIPE, SIG_IGN);

    // WebKitGTK crashes when Wayland windows are embedded into an X11 one.
    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (nullptr, nullptr))
        return 1;

    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto* plug = gtk_plug_new (0);
    auto* scrolled = gtk_scrolled_window_new (nullptr, nullptr);
    view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_settings (settings));
    gtk_container_add (GTK_CONTAINER (scrolled), GTK_WIDGET (view));
    gtk_container_add (GTK_CONTAINER (plug), scrolled);
    webkit_web_view_load_uri (view, "about:blank");

    g_signal_connect (view, "decide-policy", G_CALLBACK (decidePolicy), nullptr);
    g_signal_connect (view, "load-changed", G_CALLBACK (loadChanged), nullptr);
    g_signal_connect (view, "load-failed", G_CALLBACK (loadFailed), nullptr);

    gtk_widget_show_all (plug);
    say ("window", std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug))));

    auto* input = g_io_channel_unix_new (STDIN_FILENO);
    g_io_channel_set_encoding (input, nullptr, nullptr);
    g_io_add_watch (input, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR), inputReady, nullptr);

    gtk_main();

    for (auto& [number, decision] : decisions)
        g_object_unref (decision);
    return 0;
}
