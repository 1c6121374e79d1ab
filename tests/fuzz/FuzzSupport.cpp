#include "FuzzSupport.h"

namespace fuzz_support
{
const juce::File& scratch()
{
    static const struct Folder
    {
        Folder()
        {
            file = juce::File::createTempFile ("tarvel-fuzz");
            file.createDirectory();
        }
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    } folder;
    return folder.file;
}

bool jsonRoundTrips (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, true);
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).wasOk() && juce::JSON::toString (parsed, true) == text)
        return true;
    std::fprintf (stderr, "JSON that does not come back:\n%s\nbecame\n%s\n", text.toRawUTF8(),
                  juce::JSON::toString (parsed, true).toRawUTF8());
    return false;
}
} // namespace fuzz_support
