// Drives SecureStore in a process of its own, against this system's keychain, so
// that a script can check what one process leaves for the next.
//
//   secure_store_probe set KEY VALUE | get KEY | remove KEY | loaded-all ...
//
// Commands run in order in one process. get prints `KEY = "VALUE"` or
// `KEY: no value`; loaded-all prints whether the warm-up read every item.

#include "plugin/SecureStore.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: secure_store_probe (set KEY VALUE | get KEY | remove KEY | loaded-all)...\n";
    return 2;
}

bool printValue (const juce::String& key)
{
    juce::WaitableEvent answered;
    std::optional<juce::String> value;
    SecureStore::getAsync (key,
                           [&] (std::optional<juce::String> v)
                           {
                               value = std::move (v);
                               answered.signal();
                           });
    if (! answered.wait (60000))
    {
        std::cout << key << ": no answer" << std::endl;
        return false;
    }

    if (value.has_value())
        std::cout << key << " = \"" << *value << "\"" << std::endl;
    else
        std::cout << key << ": no value" << std::endl;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return usage();

    // As every plug-in instance does when it is made.
    SecureStore::warmUp();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& command = args[i];
        const int operands = command == "set" ? 2 : (command == "get" || command == "remove") ? 1 : 0;
        if (i + operands >= args.size() && operands > 0)
            return usage();

        if (command == "set")
            SecureStore::set (args[i + 1], args[i + 2]);
        else if (command == "get")
        {
            if (! printValue (args[i + 1]))
                return 1;
        }
        else if (command == "remove")
            SecureStore::remove (args[i + 1]);
        else if (command == "loaded-all")
        {
            SecureStore::waitForWarmUp (60000);
            std::cout << "loaded-all: " << (SecureStore::hasLoadedAll() ? "true" : "false") << std::endl;
        }
        else
            return usage();

        i += operands;
    }

    // Queued writes are made as the process ends.
    return 0;
}
