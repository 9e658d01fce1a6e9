#include "settings/VnxPresetHandler.h"

namespace
{
    // The built-in preset: every parameter at its default.
    const char* const InitPreset = R"(<?xml version="1.0" encoding="UTF-8"?>

<Parameters>
  <PARAM id="0" value="0.0"/>
  <PARAM id="1" value="0.0"/>
  <PARAM id="10" value="0.0"/>
  <PARAM id="11" value="0.0"/>
  <PARAM id="12" value="0.0"/>
  <PARAM id="13" value="5.0"/>
  <PARAM id="14" value="6.0"/>
  <PARAM id="15" value="3.0"/>
  <PARAM id="16" value="2.0"/>
  <PARAM id="17" value="2.0"/>
  <PARAM id="18" value="0.0"/>
  <PARAM id="19" value="0.0"/>
  <PARAM id="2" value="0.0"/>
  <PARAM id="20" value="0.0"/>
  <PARAM id="21" value="127.0"/>
  <PARAM id="3" value="0.0"/>
  <PARAM id="4" value="0.0"/>
  <PARAM id="5" value="0.0"/>
  <PARAM id="6" value="0.0"/>
  <PARAM id="7" value="0.0"/>
  <PARAM id="8" value="0.0"/>
  <PARAM id="9" value="0.0"/>
</Parameters>
)";

    // The integer a text begins with: white space skipped, an optional sign, then digits.
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        int64_t value = 0;
        while (p.isDigit() && value <= std::numeric_limits<int>::max())
            value = value * 10 + (int64_t) (p.getAndAdvance() - '0');

        value = std::min<int64_t> (value, std::numeric_limits<int>::max());
        return (int) (negative ? -value : value);
    }
} // namespace

bool comparePresetNames (const juce::String& a, const juce::String& b)
{
    if (a == VnxPresetHandler::InitPresetName)
        return b != VnxPresetHandler::InitPresetName;
    if (b == VnxPresetHandler::InitPresetName)
        return false;
    return a.toLowerCase().compare (b.toLowerCase()) < 0;
}

juce::File VnxPresetHandler::DefaultDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Vinnex Pro Audio")
        .getChildFile ("Grovik Control");
}

void CheckAndCreateFolderIfNotExists()
{
    const auto folder = VnxPresetHandler::DefaultDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();
}

VnxPresetHandler::VnxPresetHandler (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
{
    if (auto init = juce::XmlDocument (InitPreset).getDocumentElement())
        registerPreset (InitPresetName, *init);

    CheckAndCreateFolderIfNotExists();

    for (const auto& file : DefaultDirectory().findChildFiles (juce::File::findFiles, true, "*" + PresetFileExtension))
    {
        auto element = juce::XmlDocument (file).getDocumentElement();
        if (element == nullptr)
            continue; // not a preset we can read

        const auto name = presetNameForScannedFile (file);
        if (presets.find (name) == presets.end())
            registerPreset (name, *element);
    }
}

juce::String VnxPresetHandler::presetNameForScannedFile (const juce::File& file)
{
    const auto root = DefaultDirectory().getFullPathName();
    auto name = file.getFileNameWithoutExtension();

    for (auto folder = file.getParentDirectory();
         ! folder.getFullPathName().equalsIgnoreCase (root) && folder != folder.getParentDirectory();
         folder = folder.getParentDirectory())
    {
        name = folder.getFileName() + "/" + name;
    }
    return name;
}

juce::String VnxPresetHandler::presetNameForFile (const juce::File& file)
{
    return file.getFullPathName()
        .replace (DefaultDirectory().getFullPathName(), {})
        .replaceCharacter ('\\', '/')
        .replace (PresetFileExtension, {})
        .trimCharactersAtStart ("/");
}

void VnxPresetHandler::registerPreset (const juce::String& name, const juce::XmlElement& element)
{
    presets[name] = std::make_shared<juce::XmlElement> (element);
}

void VnxPresetHandler::addListener (VnxPresetHandlerListener* listener)
{
    listeners.push_back (listener);
}

void VnxPresetHandler::removeListener (VnxPresetHandlerListener* listener)
{
    if (auto it = std::find (listeners.begin(), listeners.end(), listener); it != listeners.end())
        listeners.erase (it);
}

PresetLookupResult VnxPresetHandler::tryGetValuesForPresetFromName (const juce::String& name) const
{
    const auto it = presets.find (name);
    if (it == presets.end() || it->second == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*it->second);
    if (! tree.isValid())
        return {};

    PresetLookupResult result { true, {}, tree };
    for (auto* child : it->second->getChildIterator())
        result.values.emplace (child->getStringAttribute ("id"), leadingInteger (child->getStringAttribute ("value")));
    return result;
}

void VnxPresetHandler::loadPreset (const juce::String& name)
{
    auto preset = tryGetValuesForPresetFromName (name);
    if (! preset.found)
        return;

    for (auto* listener : listeners)
        listener->BeforeStateUpdate();

    valueTreeState.replaceState (preset.presetState);

    for (auto* listener : listeners)
        listener->AfterStateUpdate();
    for (auto* listener : listeners)
        listener->PresetChanged (name, preset.values);
}

bool VnxPresetHandler::savePreset (const juce::File& file)
{
    CheckAndCreateFolderIfNotExists();

    // copyState() writes the parameters' latest values into the tree first; the tree alone can
    // lag a knob turned a moment before the save.
    const auto element = valueTreeState.copyState().createXml();
    if (element == nullptr || ! element->writeTo (file))
        return false;

    const auto name = presetNameForFile (file);
    presets.erase (name);
    registerPreset (name, *element);

    for (auto* listener : listeners)
        listener->AfterPresetSaved (name);
    return true;
}
