/*
 * Gives the web page its functions for the MIDI control output and forwards each call to
 * MidiControl. Arguments arrive as an array and are read by position. Opening, closing and asking
 * for the status all answer with the status object, while the two send functions answer with a
 * bool.
 */
#include "surface/MidiBridge.h"

#include "surface/MidiControl.h"
#include "page/NativeArguments.h"

namespace
{
using NativeArguments::integer;
} // namespace

WebPageOptions MidiBridge::addNativeFunctions (WebPageOptions options)
{
    // The parameter is a copy, so the caller has to go on with the returned options.
    return options
        .withNativeFunction (
            "midiOpen", NativeArguments::holding<MidiControl> ([] (MidiControl& p, const juce::Array<juce::var>& args)
                                                               { return p.open (NativeArguments::text (args, 0)); }))
        .withNativeFunction ("midiOutputs",
                             NativeArguments::holding<MidiControl> ([] (MidiControl&, const juce::Array<juce::var>&)
                                                                    { return MidiControl::outputs(); }))
        .withNativeFunction ("midiClose", NativeArguments::holding<MidiControl> (
                                              [] (MidiControl& p, const juce::Array<juce::var>&)
                                              {
                                                  // The status is taken after closing, so the page
                                                  // sees open as false.
                                                  p.close();
                                                  return p.status();
                                              }))
        .withNativeFunction ("midiStatus",
                             NativeArguments::holding<MidiControl> ([] (MidiControl& p, const juce::Array<juce::var>&)
                                                                    { return p.status(); }))
        .withNativeFunction ("midiSend", NativeArguments::holding<MidiControl> (
                                             [] (MidiControl& p, const juce::Array<juce::var>& args) {
                                                 // The order is channel, controller, value. Nothing
                                                 // is checked for range here, because MidiControl
                                                 // limits the numbers itself: a value of 200 goes out
                                                 // as 127.
                                                 return (p.sendController (integer (args, 0, 1), integer (args, 1, 20),
                                                                           integer (args, 2, 0)));
                                             }))
        .withNativeFunction (
            "midiSend14",
            NativeArguments::holding<MidiControl> (
                [] (MidiControl& p, const juce::Array<juce::var>& args)
                { return (p.sendController14 (integer (args, 0, 1), integer (args, 1, 20), integer (args, 2, 0))); }));
}
