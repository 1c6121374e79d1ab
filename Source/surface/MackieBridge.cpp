/*
 * Gives the page its calls into MackieControl, one named function for each action. Each handler
 * reads its arguments by position, calls the matching method and hands the result back to the
 * page. Opening and closing answer with the whole state, while the button, knob and fader calls
 * answer with a bool that tells whether a message could be handed to an open connection.
 */
#include "surface/MackieBridge.h"

#include "surface/MackieControl.h"
#include "page/NativeArguments.h"

namespace
{
using NativeArguments::integer;
using NativeArguments::text;

} // namespace

WebPageOptions MackieBridge::addNativeFunctions (WebPageOptions options)
{
    // The options are passed through the chain and returned, so the caller must go on with the
    // returned value. Function names and argument positions are what the page relies on and have
    // to change together with it.
    return options
        .withNativeFunction ("mcuOpen", NativeArguments::holding<MackieControl> (
                                            [] (MackieControl& s, const juce::Array<juce::var>& args)
                                            {
                                                // The first text names the output to Logic, the
                                                // second the input from it. Two empty texts choose
                                                // the helper link instead.
                                                s.open (text (args, 0), text (args, 1));
                                                // open returns nothing; a failure shows in the state
                                                // as ok false with an error text.
                                                return s.state();
                                            }))
        .withNativeFunction ("mcuClose", NativeArguments::holding<MackieControl> (
                                             [] (MackieControl& s, const juce::Array<juce::var>&)
                                             {
                                                 s.close();
                                                 // After closing, the state still carries the last
                                                 // display text, lights and log, which are cleared by
                                                 // the next open.
                                                 return s.state();
                                             }))
        .withNativeFunction ("mcuState",
                             NativeArguments::holding<MackieControl> (
                                 [] (MackieControl& s, const juce::Array<juce::var>&) { return s.state(); }))
        .withNativeFunction ("mcuInputs",
                             NativeArguments::holding<MackieControl> ([] (MackieControl&, const juce::Array<juce::var>&)
                                                                      { return MackieControl::inputs(); }))
        .withNativeFunction ("mcuButton", NativeArguments::holding<MackieControl> (
                                              [] (MackieControl& s, const juce::Array<juce::var>& args)
                                              { return (s.button (integer (args, 0, 0), integer (args, 1, 1) != 0)); }))
        .withNativeFunction ("mcuPress", NativeArguments::holding<MackieControl> (
                                             [] (MackieControl& s, const juce::Array<juce::var>& args)
                                             { return (s.press (integer (args, 0, 0))); }))
        .withNativeFunction ("mcuVpot", NativeArguments::holding<MackieControl> (
                                            [] (MackieControl& s, const juce::Array<juce::var>& args)
                                            { return (s.vpot (integer (args, 0, 0), integer (args, 1, 1))); }))
        .withNativeFunction ("mcuFader", NativeArguments::holding<MackieControl> (
                                             [] (MackieControl& s, const juce::Array<juce::var>& args)
                                             { return (s.fader (integer (args, 0, 0), integer (args, 1, 0))); }));
}
