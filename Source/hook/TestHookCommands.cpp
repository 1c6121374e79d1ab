// The test hook's rack commands, run on the message thread.

#include "hook/TestHook.h"

#include "logic/LogicPresets.h"
#include "page/NativeArguments.h"
#include "rack/Rack.h"

namespace
{
juce::var reply (bool ok, const juce::String& error = {})
{
    // The raw object is owned by the var it is wrapped in, which counts references and deletes it
    // with the last one, so nothing here frees it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", ok);
    // A failure with no text is sent without an "error" property, so a client has to go by "ok"
    // and treat the error as optional.
    if (error.isNotEmpty())
        o->setProperty ("error", error);
    return juce::var (o);
}

// Builds a success reply with extra properties. They are set after "ok", so a property of that
// same name would replace the true.
juce::var withOk (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", true);
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}
} // namespace

// Compares cmd with one name after another and returns at the first match. Absent properties read
// as void, so a request without a cmd arrives as an empty string, matches nothing and ends at the
// unknown-command reply. Key and index are read up front for all commands, though several ignore
// them.
juce::var TestHook::handle (const juce::var& request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto cmd = request["cmd"].toString();
    // Numbers from the client are held to int's range, as the page's are.
    const int key = NativeArguments::integerOf (request["key"], 0);
    const int index = NativeArguments::integerOf (request["index"], 0);

    if (cmd == "state")
        return rack.getState();
    if (cmd == "params")
        return rack.getParameters (key);
    if (cmd == "values")
        return rack.getParameterValues (key, false);
    if (cmd == "setbyvalue")
        return rack.setParameterByValue (key, index, (double) request["number"], request["unit"].toString());
    if (cmd == "setbytext")
        return rack.setParameterByText (key, index, request["text"].toString());
    if (cmd == "set")
    {
        // The value is applied before its text is read, so the reply shows what the control
        // displays after the change, not what the client sent.
        if (! rack.setParameter (key, index, NativeArguments::floatOf (request["value"])))
            return reply (false, "no such control");
        return withOk ({ { "text", rack.getParameterText (key, index) } });
    }
    // Only a failed open returns here. A successful one falls into the next block, which reports
    // the new editor's window just as "window" does for one already open, so the order of these
    // two tests matters.
    if (cmd == "open" && ! rack.openEditor (key))
        return reply (false, "no such slot, or it is not running");
    if (cmd == "open" || cmd == "window")
    {
        auto* window = rack.getEditorWindow (key);
        // Also reached after a successful open if the rack has no editor window to give for this
        // key.
        if (window == nullptr)
            return reply (false, "no window open for this slot");
        auto* peer = window->getPeer();
        const auto bounds = window->getScreenBounds();
        // A window without a peer is still reported with its bounds, but with window number 0, the
        // value that means there is none.
        return withOk ({ { "window", peer != nullptr ? testHookWindowNumber (peer->getNativeHandle()) : (juce::int64) 0 },
                         { "x", bounds.getX() }, { "y", bounds.getY() }, { "w", bounds.getWidth() }, { "h", bounds.getHeight() } });
    }
    if (cmd == "preset")
        return rack.getPresetInfo (key);
    // The rack's result becomes "ok" directly, here and in the similar commands below, so their
    // refusals carry no error text.
    if (cmd == "loadpreset")
        return reply (rack.loadPreset (key, index));
    if (cmd == "roundtrip")
        return reply (rack.roundTripState (key));
    if (cmd == "compare")
        return reply (rack.compareOpening (key, (bool) request["opening"]));
    // Loads the first library effect whose name matches, ignoring case and outer spaces. An empty
    // or absent manufacturer matches any maker, so a client needs to send one when two makers
    // share an effect name; otherwise library order decides.
    if (cmd == "load")
    {
        const auto name = request["name"].toString().trim();
        const auto manufacturer = request["manufacturer"].toString().trim();
        for (const auto& d : rack.getLibrary().getEffects())
            if (d.name.equalsIgnoreCase (name) && (manufacturer.isEmpty() || d.manufacturerName.equalsIgnoreCase (manufacturer)))
                return withOk ({ { "key", rack.load (d, -1) } });
        return reply (false, "no installed effect called " + name);
    }
    if (cmd == "remove")
        return reply (rack.remove (key));
    if (cmd == "undo")
        return reply (rack.undo());
    // The 4.0 seconds apply only when the property is absent; one that is present but null
    // converts to 0. Any signal other than exactly "bursts", including none, passes false.
    if (cmd == "probe")
        return rack.probe (key, request.hasProperty ("seconds") ? (double) request["seconds"] : 4.0,
                           request["signal"].toString() == "bursts");
    if (cmd == "trim")
        return reply (rack.setTrim (key, NativeArguments::floatOf (request["gain"])));
    if (cmd == "measuretrim")
        return rack.measureTrim (key, request["half"], request["full"]);
    if (cmd == "logicpreset")
        return LogicPresets::write (request["plugin"].toString(), request["name"].toString(), request["values"], request["expect"]);
    // Answers ok for any key, since nothing from closeEditor goes into the reply.
    if (cmd == "close")
    {
        rack.closeEditor (key);
        return reply (true);
    }

    return reply (false, "unknown cmd: " + cmd);
}
