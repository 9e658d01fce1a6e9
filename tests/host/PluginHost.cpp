/*
 * Creates plug-in instances from a bundle whose path is fixed at compile time, writes the per-user
 * settings file, and edits saved states. A state has three layers: the host's XML, the base64 text
 * of its IComponent element, and in that the plug-in's own bytes followed by the wrapper's
 * section. pluginOwnState unpacks the layers, stateWithPluginOwnState packs new bytes into a fresh
 * state, and stateNaming uses both in turn. The state functions return a new blob and leave
 * loading it to the caller.
 */
#include "tests/host/PluginHost.h"

namespace PluginHost
{
    juce::File bundle()
    {
        return juce::File (GROVIK_VST3_BUNDLE);
    }

    juce::File loadableFile()
    {
#if JUCE_WINDOWS
        // The framework's Windows loader takes the module inside the bundle.
        return bundle().getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle().getFileName());
#else
        return bundle();
#endif
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::String& error, double sampleRate, int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        // Only the first type found is instantiated below, so a bundle holding several plug-ins
        // would always yield the same one.
        format.findAllTypesForFile (types, loadableFile().getFullPathName());
        if (types.isEmpty())
        {
            error = "no plug-in found in " + loadableFile().getFullPathName();
            return nullptr;
        }
        return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        // The match is exact and case-sensitive, and the first of several equal names wins.
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    void storeSettings (const std::map<juce::String, juce::String>& values)
    {
        // This is the XML layout of juce::PropertiesFile. The file is replaced as a whole, so a
        // setting missing from the map is gone afterwards.
        juce::XmlElement properties ("PROPERTIES");
        for (const auto& [key, value] : values)
        {
            auto* element = properties.createNewChildElement ("VALUE");
            element->setAttribute ("name", key);
            element->setAttribute ("val", value);
        }
        const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Vinnex Pro Audio/Grovik Control.xml");
        // The folder has to exist before the file can be written, and a fresh home folder has
        // none.
        file.getParentDirectory().createDirectory();
        properties.writeTo (file);
    }

    void storeHubAddress (const std::string& address)
    {
        storeSettings ({ { "MasterIpAddress", juce::String (address) } });
    }

    namespace
    {
        // The VST3 wrapper appends a private section to the plug-in's own blob: 8 zero bytes, the
        // private data, its size (8 bytes) and this identifier.
        const std::string WrapperIdentifier = "JUCEPrivateData";

        // Works back from the end of the blob, so the length of the plug-in's own part need not be
        // known. The identifier is 15 bytes, so 20 bytes of private data give 15 + 8 + 20 + 8 =
        // 51. Needs at least 31 bytes, the size of a section without private data.
        size_t wrapperSectionSize (const juce::MemoryBlock& component)
        {
            const auto* bytes = static_cast<const char*> (component.getData());
            uint64_t privateSize = 0;
            // The size field starts 23 bytes before the end. It is copied out because that
            // position need not be aligned for a 64-bit read.
            std::memcpy (&privateSize, bytes + component.getSize() - WrapperIdentifier.size() - sizeof (uint64_t), sizeof (uint64_t));
            return WrapperIdentifier.size() + sizeof (uint64_t) + (size_t) privateSize + sizeof (uint64_t);
        }
    } // namespace

    juce::MemoryBlock pluginOwnState (const juce::MemoryBlock& hostState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* componentElement = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (componentElement == nullptr)
            return {};
        juce::MemoryBlock component;
        component.fromBase64Encoding (componentElement->getAllSubText());
        // Below these 31 bytes there is no room for a wrapper section, and reading its size field
        // could start before the block.
        if (component.getSize() < WrapperIdentifier.size() + 2 * sizeof (uint64_t))
            return {};
        // The own bytes come first, so cutting the section off the end leaves them: 200 bytes with
        // a 51-byte section give 149.
        return { component.getData(), component.getSize() - wrapperSectionSize (component) };
    }

    juce::MemoryBlock stateWithPluginOwnState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& pluginOwn)
    {
        // JUCE's VST3 host keeps the component's state base64-encoded in a small XML document.
        juce::MemoryBlock hostState;
        // Starting from the instance's current state keeps the other parts of the host's XML as
        // they are.
        instance.getStateInformation (hostState);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* componentElement = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (componentElement == nullptr)
            return {};

        juce::MemoryBlock component;
        component.fromBase64Encoding (componentElement->getAllSubText());
        const auto wrapperSize = wrapperSectionSize (component);
        const auto* bytes = static_cast<const char*> (component.getData());

        // The wrapper's section must stay last, as it is found from the end. Its size field counts
        // only the private data, so it stays right when the own bytes change length.
        juce::MemoryOutputStream stream;
        stream.write (pluginOwn.getData(), pluginOwn.getSize());
        stream.write (bytes + component.getSize() - wrapperSize, wrapperSize);

        // The old text has to go first, because getAllSubText would join it with the new one.
        componentElement->deleteAllTextElements();
        // MemoryBlock's base64 is JUCE's own variant with the size in front, so fromBase64Encoding
        // has to be the reader.
        componentElement->addTextElement (stream.getMemoryBlock().toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    juce::MemoryBlock stateNaming (juce::AudioPluginInstance& instance, const std::string& hardwareId, bool presetModified, const std::string& presetName)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto own = pluginOwnState (hostState);
        // Also covers the empty block of a failed unpacking, where size minus three would wrap
        // around.
        if (own.getSize() < 3)
            return {};

        // The plug-in's own blob ends with the three zero bytes of "no unit, clear, no preset".
        juce::MemoryOutputStream stream;
        // Id "A1", a modified preset and the name "Pop" turn the last three bytes into eight: A 1
        // 0 1 P o p 0. With both texts empty and the flag clear, the same three zero bytes come
        // out again.
        stream.write (own.getData(), own.getSize() - 3);
        stream.write (hardwareId.data(), hardwareId.size());
        stream.writeByte (0);
        stream.writeByte (presetModified ? 1 : 0);
        stream.write (presetName.data(), presetName.size());
        stream.writeByte (0);
        return stateWithPluginOwnState (instance, stream.getMemoryBlock());
    }
} // namespace PluginHost
