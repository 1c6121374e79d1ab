/*
 * Registers named functions that let the page drive one rack and its plug-in library. A call
 * arrives as an array of vars, is wrapped in Arguments for conversion by position, runs one small
 * body and hands its var to the completion. Slots are addressed by key, not by place in the chain,
 * so a key the page holds still fits after a move.
 */
#include "rack/RackBridge.h"

#include "page/NativeArguments.h"
#include "rack/Rack.h"

int RackBridge::Arguments::integer (int position, int fallback) const
{
    // juce::Array yields a void var for a position past its end, so short argument lists need no
    // size check here.
    return NativeArguments::integerOf (args[position], fallback);
}

bool RackBridge::Arguments::flag (int position) const
{
    // A missing argument reads as false, so rackBypass with only a key switches the bypass off.
    return static_cast<bool> (args[position]);
}

double RackBridge::Arguments::number (int position) const
{
    return static_cast<double> (args[position]);
}

juce::String RackBridge::Arguments::text (int position) const
{
    return args[position].toString();
}

WebPageOptions RackBridge::addNativeFunctions (WebPageOptions options, Rack& rack)
{
    using Completion = WebPageOptions::NativeFunctionCompletion;
    using Args = const juce::Array<juce::var>&;

    // Each function runs on the message thread and answers at once.
    const auto add = [&options] (const char* name, std::function<juce::var (const Arguments&)> body)
    {
        // The body is moved into the stored callback because it must outlive this call, while
        // options is only borrowed during registration.
        options = options.withNativeFunction (name, [body = std::move (body)] (Args args, Completion complete)
        {
            // Arguments refers to the caller's array without copying it, so a body must not keep
            // it after returning.
            JUCE_ASSERT_MESSAGE_THREAD
            complete (body (Arguments { args }));
        });
    };

    add ("rackGetState", [&rack] (const Arguments&) { return rack.getState(); });

    add ("rackListPlugins", [&rack] (const Arguments&)
    {
        juce::Array<juce::var> list;
        for (const auto& description : rack.getLibrary().getEffects())
            list.add (PluginLibrary::describe (description));
        return juce::var (list);
    });

    add ("rackScan", [&rack] (const Arguments&)
    {
        rack.getLibrary().startScan();
        return rack.getLibrary().getScanState();
    });

    add ("rackLoad", [&rack] (const Arguments& a)
    {
        const auto description = rack.getLibrary().findById (a.text (0));
        // An unknown id answers 0, which cannot be mistaken for a slot, since keys start at 1.
        return juce::var (description.has_value() ? rack.load (*description, a.integer (1)) : 0);
    });

    add ("rackRemove", [&rack] (const Arguments& a) { return juce::var (rack.remove (a.integer (0))); });
    // A missing place means 0, the front of the chain, instead of the usual -1.
    add ("rackMove", [&rack] (const Arguments& a) { return juce::var (rack.move (a.integer (0), a.integer (1, 0))); });

    add ("rackBypassAll", [&rack] (const Arguments& a)
    {
        const bool on = a.flag (0);
        // Slots keep their own bypass flags, so switching this off brings back their individual
        // settings. The old value is ignored, and listeners are told even when nothing changed.
        rack.bypassAll.exchange (on);
        rack.sendChangeMessage();
        return juce::var (on);
    });

    add ("rackBypass", [&rack] (const Arguments& a) { return juce::var (rack.setBypassed (a.integer (0), a.flag (1))); });
    add ("rackCompareOpening", [&rack] (const Arguments& a) { return juce::var (rack.compareOpening (a.integer (0), a.flag (1))); });

    add ("rackSnapshot", [&rack] (const Arguments&)
    {
        // rackUndo returns to this moment, so the page must call this before the edit it may want
        // to reverse.
        rack.snapshot();
        return juce::var (true);
    });

    add ("rackUndo", [&rack] (const Arguments&) { return juce::var (rack.undo()); });
    add ("rackSend", [&rack] (const Arguments& a) { return juce::var (rack.setSend (a.integer (0), a.flag (1))); });
    add ("rackReturnLevel", [&rack] (const Arguments& a)
         { return juce::var (rack.setReturnLevel (a.integer (0), static_cast<float> (a.number (1)))); });
    // The gain is a linear factor, not decibels: 0.5 is about -6 dB.
    add ("rackTrim", [&rack] (const Arguments& a) { return juce::var (rack.setTrim (a.integer (0), static_cast<float> (a.number (1)))); });
    add ("rackSlotPreset", [&rack] (const Arguments& a) { return rack.slotPreset (a.integer (0)); });
    // The setting lists pass through unconverted. The measurement runs the message loop, so other
    // page calls can run before this one answers.
    add ("rackMeasureTrim", [&rack] (const Arguments& a) { return rack.measureTrim (a.integer (0), a.args[1], a.args[2]); });
    add ("rackOpenEditor", [&rack] (const Arguments& a) { return juce::var (rack.openEditor (a.integer (0))); });
    add ("rackParams", [&rack] (const Arguments& a) { return rack.getParameters (a.integer (0)); });
    // Without the flag every text is asked afresh. With it, 300 unmoved controls take three calls
    // to refresh, 128 at a time.
    add ("rackParamValues", [&rack] (const Arguments& a) { return rack.getParameterValues (a.integer (0), a.flag (1)); });
    add ("rackSetParamByText", [&rack] (const Arguments& a)
         { return rack.setParameterByText (a.integer (0), a.integer (1), a.text (2)); });
    // The rack clamps the position to 0 to 1, so 1.7 sets the control to its top.
    add ("rackSetParam", [&rack] (const Arguments& a)
         { return juce::var (rack.setParameter (a.integer (0), a.integer (1), static_cast<float> (a.number (2)))); });
    add ("rackSetParamByValue", [&rack] (const Arguments& a)
         { return rack.setParameterByValue (a.integer (0), a.integer (1), a.number (2), a.text (3)); });

    add ("rackSetGuides", [&rack] (const Arguments& a)
    {
        rack.setGuides (a.text (0));
        return juce::var (true);
    });

    // The functions were added to a by-value copy, so the caller must go on with the returned
    // options.
    return options;
}
