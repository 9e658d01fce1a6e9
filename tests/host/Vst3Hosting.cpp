// JUCE's VST3 hosting, compiled on its own against the JUCE modules the product library already
// holds. The product is built without hosting (a plug-in has no use for it), so only this part of
// juce_audio_processors is compiled here; the rest of the framework comes from the library
// instead of a second copy of every module.
//
// The same switches as the module's own unity file, which is what this file's include of
// juce_VST3PluginFormat.cpp expects around it.

#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress
#endif

#if ! JUCE_PLUGINHOST_VST3
#error "The VST3 host is built with JUCE_PLUGINHOST_VST3=1"
#endif

namespace juce
{
    // As defined in juce_audio_processors.cpp, which the hosting code calls.
    template <typename Callback>
    void callOnMessageThread (Callback&& callback)
    {
        if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
        {
            callback();
            return;
        }

        WaitableEvent completionEvent;

        MessageManager::callAsync ([&callback, &completionEvent] {
            callback();
            completionEvent.signal();
        });

        completionEvent.wait();
    }
} // namespace juce

// The hosting code uses the flag cache, so it comes first.
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>

#include "tests/host/PluginHost.h"

// The framework's host lists programs only for plug-ins with a program-change parameter, which a
// plug-in with a single program has not; the format's own validator reads the program lists of
// the unit interface, as this does.
juce::StringArray PluginHost::programListNames (juce::AudioPluginInstance& instance)
{
    using namespace Steinberg;

    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);

    juce::StringArray names;
    auto* component = visitor.component;
    if (component == nullptr)
        return names;

    Vst::IUnitInfo* units = nullptr;
    if (component->queryInterface (Vst::IUnitInfo::iid, (void**) &units) != kResultOk || units == nullptr)
        return names;

    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        if (units->getProgramListInfo (list, info) != kResultOk)
            continue;

        for (int32 program = 0; program < info.programCount; ++program)
        {
            Vst::String128 name {};
            if (units->getProgramName (info.id, program, name) == kResultOk)
                names.add (juce::String (juce::CharPointer_UTF16 ((juce::CharPointer_UTF16::CharType*) name)));
        }
    }

    units->release();
    return names;
}
