/*
 * Lists, loads and saves presets for one AudioProcessorValueTreeState. Names come from the shared
 * library, to which the built-in Init preset and the presets this handler saved outside the
 * default folder are added. Loading turns a name into XML, then into a ValueTree that replaces the
 * state, with listeners told before and after. Saving writes the current state to a file, then
 * either tells the library or keeps the XML in savedElsewhere. That map and its change counter are
 * guarded by savedElsewhereLock.
 */
#include "settings/VnxPresetHandler.h"

#include "plugin/ParameterTable.h"
#include "settings/PresetFolderScan.h"

namespace
{
    // The integer a text begins with: white space skipped, an optional sign, then digits.
    int leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        int64_t value = 0;
        // Stops as soon as the value passes the range of int, so the 64-bit number cannot overflow
        // however many digits follow. "99999999999" stops after ten digits at 9999999999 and is
        // then held to 2147483647.
        while (p.isDigit() && value <= std::numeric_limits<int>::max())
            value = value * 10 + (int64_t) (p.getAndAdvance() - '0');

        value = std::min<int64_t> (value, std::numeric_limits<int>::max());
        return (int) (negative ? -value : value);
    }
} // namespace

// Puts Init before every other name and compares the rest without regard to case. Init against
// itself gives false, as a strict ordering for sorting requires.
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
        .getChildFile (JucePlugin_Manufacturer)
        .getChildFile (JucePlugin_Name);
}

juce::String VnxPresetHandler::initPresetText()
{
    // The parameters in the text order of their IDs ("0", "1", "10", ...), each at its default,
    // written with one decimal as the framework writes a whole number.
    juce::StringArray ids;
    for (int index = 0; index < GrovikParameters::Count; ++index)
        ids.add (juce::String (index));
    ids.sort (false);

    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Parameters>\n");
    for (const auto& id : ids)
    {
        // The ID is also the index into the table, so the sorted text is turned back into a
        // number. A default of 5 is written as "5.0", which leadingInteger reads back as 5.
        const auto defaultValue = GrovikParameters::Table[(size_t) id.getIntValue()].defaultValue;
        text << "  <PARAM id=\"" << id << "\" value=\"" << juce::String (defaultValue) << ".0\"/>\n";
    }
    return text + "</Parameters>\n";
}

void CheckAndCreateFolderIfNotExists()
{
    const auto folder = VnxPresetHandler::DefaultDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();
}

VnxPresetHandler::VnxPresetHandler (juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state)
    , library (VnxPresetLibrary::shared())
{
    CheckAndCreateFolderIfNotExists();
}

// Builds the name from the file upwards: for Bass/Deep/Sub.vpf below the default folder it goes
// from "Sub" to "Deep/Sub" to "Bass/Deep/Sub". The loop also ends where a folder is its own
// parent, the top of the file system, so a file outside the default folder cannot keep it running.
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

// Works on the path text alone. A file outside the default folder keeps its whole path in the
// name, which tells it apart from the library's presets.
juce::String VnxPresetHandler::presetNameForFile (const juce::File& file)
{
    return file.getFullPathName()
        .replace (DefaultDirectory().getFullPathName(), {})
        .replaceCharacter ('\\', '/')
        .replace (PresetFileExtension, {})
        .trimCharactersAtStart ("/");
}

juce::StringArray orderPresetNames (const juce::StringArray& names)
{
    // Keyed by the lower-case form, as comparePresetNames orders, and filled in the order given,
    // so that of names differing only in case the first stays.
    std::map<juce::String, juce::String> byLowerCase;
    // Init is kept out of the map, so it comes first whatever its letters and appears once even if
    // given twice.
    bool hasInit = false;
    for (const auto& name : names)
    {
        if (name == VnxPresetHandler::InitPresetName)
            hasInit = true;
        else
            byLowerCase.try_emplace (name.toLowerCase(), name);
    }

    juce::StringArray ordered;
    ordered.ensureStorageAllocated ((int) byLowerCase.size() + 1);
    if (hasInit)
        ordered.add (VnxPresetHandler::InitPresetName);
    for (const auto& [key, name] : byLowerCase)
        ordered.add (name);
    return ordered;
}

juce::StringArray VnxPresetHandler::withInitAndSavedElsewhere (const juce::StringArray& orderedNames) const
{
    // The library's names are in order already (a file named "-Init-.vpf" first among them).
    auto names = orderedNames;
    // Indexing an empty StringArray gives an empty string, so an empty library also gets Init
    // here.
    if (names[0] != InitPresetName)
        names.insert (0, InitPresetName);

    const std::lock_guard guard (savedElsewhereLock);
    if (savedElsewhere.empty())
        return names;
    // The added names land at the end, out of order, and may repeat a library name, so the list is
    // ordered again below.
    for (const auto& [name, element] : savedElsewhere)
        names.add (name);
    return orderPresetNames (names);
}

juce::StringArray VnxPresetHandler::getPresetNames() const
{
    return withInitAndSavedElsewhere (library->listing().names);
}

uint64_t VnxPresetHandler::presetNamesVersion() const
{
    // Both only grow, so their sum changes whenever either does.
    const std::lock_guard guard (savedElsewhereLock);
    // savePreset raises the counter under this same lock, after changing the map.
    return library->listingVersion() + savedElsewhereChanges;
}

void VnxPresetHandler::refreshPresetNames()
{
    library->refresh();
}

// Takes the names from the library's names() instead of its listing, and orders them here because
// withInitAndSavedElsewhere expects ordered input.
juce::StringArray VnxPresetHandler::readPresetNames() const
{
    return withInitAndSavedElsewhere (orderPresetNames (library->names()));
}

juce::File VnxPresetHandler::fileToSaveAs (const juce::File& file)
{
    if (file.getFileName().isEmpty() || PresetFolderScan::isPresetFileName (file.getFileName()))
        return file;
    // The extension is appended, not exchanged, so "Lead.v2" keeps its ".v2".
    return file.getSiblingFile (file.getFileName() + PresetFileExtension);
}

void VnxPresetHandler::addListener (VnxPresetHandlerListener* listener)
{
    listeners.push_back (listener);
}

void VnxPresetHandler::removeListener (VnxPresetHandlerListener* listener)
{
    // An unknown listener is ignored. One added twice has to be removed twice.
    if (auto it = std::find (listeners.begin(), listeners.end(), listener); it != listeners.end())
        listeners.erase (it);
}

// Init is built from text, so a file of that name is never consulted. For other names a preset
// saved elsewhere wins over the library.
PresetLookupResult VnxPresetHandler::tryGetValuesForPresetFromName (const juce::String& name) const
{
    std::unique_ptr<juce::XmlElement> element;
    if (name == InitPresetName)
    {
        element = juce::parseXML (initPresetText());
    }
    else
    {
        {
            const std::lock_guard guard (savedElsewhereLock);
            if (const auto it = savedElsewhere.find (name); it != savedElsewhere.end())
                element = std::make_unique<juce::XmlElement> (*it->second);
        }
        if (element == nullptr)
            element = library->find (name);
    }
    if (element == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*element);
    if (! tree.isValid())
        return {};

    PresetLookupResult result { true, {}, tree };
    // emplace keeps the first value when an ID occurs twice. Each child counts, whatever its tag.
    for (auto* child : element->getChildIterator())
        result.values.emplace (child->getStringAttribute ("id"), leadingInteger (child->getStringAttribute ("value")));
    return result;
}

// An unknown name returns before any listener is called, so each BeforeStateUpdate is followed by
// an AfterStateUpdate. PresetChanged comes last, once every listener has seen the new state.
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

bool VnxPresetHandler::savePreset (const juce::File& chosenFile)
{
    CheckAndCreateFolderIfNotExists();
    const auto file = fileToSaveAs (chosenFile);

    // copyState() writes the parameters' latest values into the tree first; the tree alone can
    // lag a knob turned a moment before the save.
    const std::shared_ptr<const juce::XmlElement> element = valueTreeState.copyState().createXml();
    // After a failed write neither the name lists nor the listeners learn of the preset.
    if (element == nullptr || ! element->writeTo (file))
        return false;

    const auto name = presetNameForFile (file);
    {
        const std::lock_guard guard (savedElsewhereLock);
        // Erasing first lets emplace store the new content when the same file is saved again,
        // since emplace would keep an existing entry.
        savedElsewhere.erase (name);
        if (file.isAChildOf (DefaultDirectory()))
            library->remember (file);
        else
            savedElsewhere.emplace (name, element);
        // Raised for saves inside the folder too, so presetNamesVersion changes after every
        // successful save.
        ++savedElsewhereChanges;
    }

    // Called after the lock is released, so a listener can ask for the preset names without
    // deadlocking.
    for (auto* listener : listeners)
        listener->AfterPresetSaved (name);
    return true;
}
