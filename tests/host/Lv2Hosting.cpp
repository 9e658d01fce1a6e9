// JUCE's LV2 hosting, compiled on its own against the JUCE modules the product library already
// holds (as Vst3Hosting.cpp does for VST3); the LV2 libraries it reads bundles with are compiled
// from the module's own file beside it (CMakeLists.txt).

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress

#if ! JUCE_PLUGINHOST_LV2
#error "The LV2 host is built with JUCE_PLUGINHOST_LV2=1"
#endif

// The hosting code uses the flag cache, so it comes first.
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>

#include "tests/host/Lv2PluginHost.h"

namespace Lv2PluginHost
{
    juce::File bundle()
    {
        return juce::File (GROVIK_LV2_BUNDLE);
    }

    juce::String uri()
    {
        return GROVIK_LV2_URI;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstanceOf (const juce::File& bundleFolder, const juce::String& pluginUri,
                                                               juce::String& error, double sampleRate, int blockSize)
    {
        // One format (and so one set of bundles read) for the process, as a DAW keeps.
        static juce::LV2PluginFormat format;
        static std::map<juce::String, juce::StringArray> foundIn;
        const auto folder = bundleFolder.getParentDirectory().getFullPathName();
        if (foundIn.count (folder) == 0)
            foundIn[folder] = format.searchPathsForPlugins (juce::FileSearchPath (folder), false, false);
        const auto& found = foundIn[folder];

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, pluginUri);
        if (types.isEmpty())
        {
            error = pluginUri + " not found in " + folder + " (found: " + found.joinIntoString (", ") + ")";
            return nullptr;
        }
        return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::String& error, double sampleRate, int blockSize)
    {
        return loadInstanceOf (bundle(), uri(), error, sampleRate, blockSize);
    }

    namespace
    {
        // The host keeps a state as Turtle; the plug-in's own bytes are the base64 text of its
        // state property: <URI:StateString> "...".
        juce::Range<int> ownStateText (const juce::String& turtle)
        {
            const auto property = turtle.indexOf (uri() + ":StateString>");
            const auto open = property < 0 ? -1 : turtle.indexOfChar (property, '"');
            const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
            if (close < 0)
                return {};
            return { open + 1, close };
        }
    } // namespace

    juce::MemoryBlock pluginOwnState (const juce::MemoryBlock& hostState)
    {
        const auto turtle = hostState.toString();
        const auto text = ownStateText (turtle);
        juce::MemoryBlock own;
        if (! text.isEmpty())
            own.fromBase64Encoding (turtle.substring (text.getStart(), text.getEnd()));
        return own;
    }

    juce::MemoryBlock withPluginOwnState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& own)
    {
        const auto turtle = hostState.toString();
        const auto text = ownStateText (turtle);
        if (text.isEmpty())
            return {};
        const auto replaced = turtle.replaceSection (text.getStart(), text.getLength(), own.toBase64Encoding());
        return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
    }
} // namespace Lv2PluginHost
