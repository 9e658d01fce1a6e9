/*
 * Keeps a verdict per preset file, good or broken, tied to the file's stamp, so that a walk parses
 * a file again only when its stamp differs. Two walks supply the published names, names() on the
 * caller's thread and readInBackground() on the worker. Both hand their result to publish(), which
 * merges what remember() and forget() noted meanwhile. find() does not use the published names: it
 * goes down the folders itself and leaves its verdict for the walks. reader.mutex guards this
 * state and is let go for disk reads and for calls to listeners.
 */
#include "settings/VnxPresetLibrary.h"

#include "settings/BoundedFileReader.h"
#include "settings/VnxPresetHandler.h"

#include <algorithm>
#include <cstring>
#include <string_view>

std::shared_ptr<VnxPresetLibrary> VnxPresetLibrary::shared()
{
    static std::mutex creationLock;
    // Weak, so that this static does not keep the library alive: the last holder's release
    // destroys it, and the next call makes a new one that knows no files yet.
    static std::weak_ptr<VnxPresetLibrary> current;

    // Held over both the check and the creation, so that two instances starting at once cannot
    // each make a library.
    const std::lock_guard guard (creationLock);
    auto library = current.lock();
    if (library == nullptr)
    {
        library = std::make_shared<VnxPresetLibrary> (VnxPresetHandler::DefaultDirectory());
        current = library;
    }
    return library;
}

VnxPresetLibrary::VnxPresetLibrary (const juce::File& folder)
    : root (folder)
{
}

VnxPresetLibrary::~VnxPresetLibrary()
{
    // The work uses the map, the listing and the listeners, so the worker is stopped while they
    // all still exist.
    reader.stop();
}

std::unique_ptr<juce::XmlElement> VnxPresetLibrary::parse (const juce::File& file)
{
    PresetFolderScan::countDiskVisit();
    const auto content = BoundedFileReader::read (file, PresetFolderScan::MaxPresetBytes);
    // A file that could not be read gives null just as bad XML does, so callers store it as broken
    // until its stamp changes.
    if (content.outcome != BoundedFileReader::Outcome::Read)
        return nullptr;
    return juce::parseXML (content.data.toString());
}

// Call with reader.mutex held. A stored verdict counts only for the stamp it was made with; with
// another stamp the file is Unknown again.
VnxPresetLibrary::Verdict VnxPresetLibrary::verdictFor (const juce::File& file, const PresetFolderScan::Stamp& stamp) const
{
    const auto it = known.find (file.getFullPathName());
    if (it == known.end() || ! (it->second.stamp == stamp))
        return Verdict::Unknown;
    return it->second.good ? Verdict::Good : Verdict::Broken;
}

// Takes reader.mutex itself, which is not recursive, so call it without holding it.
void VnxPresetLibrary::store (const juce::File& file, const PresetFolderScan::Stamp& stamp, bool good)
{
    const std::lock_guard guard (reader.mutex);
    known[file.getFullPathName()] = { stamp, good };
}

juce::StringArray VnxPresetLibrary::names()
{
    // Taken before the walk, so the walk counts against the budget too: if it alone takes 12 ms,
    // no file is parsed here and the unseen ones are left to the worker.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto entries = PresetFolderScan::walk (root);

    juce::StringArray result;
    result.ensureStorageAllocated ((int) entries.size());
    bool anyUnread = false;
    for (const auto& entry : entries)
    {
        Verdict verdict;
        {
            const std::lock_guard guard (reader.mutex);
            verdict = verdictFor (entry.file, entry.stamp);
        }

        // Files not seen before are read here while the time allows, so that a small folder
        // is listed exactly; what is left is read in the background.
        if (verdict == Verdict::Unknown && juce::Time::getMillisecondCounterHiRes() - started < ListingReadBudgetMs)
        {
            const bool good = parse (entry.file) != nullptr;
            store (entry.file, entry.stamp, good);
            verdict = good ? Verdict::Good : Verdict::Broken;
        }

        if (verdict == Verdict::Broken)
            continue;
        // Still Unknown means the time ran out: the name is listed unchecked, and the worker's
        // read leaves it out if the file does not parse.
        anyUnread = anyUnread || verdict == Verdict::Unknown;
        result.add (entry.name);
    }

    // Comes before refresh(), so that the read asked for there publishes after this provisional
    // list.
    publish (result);
    if (anyUnread)
        refresh();
    return result;
}

std::unique_ptr<juce::XmlElement> VnxPresetLibrary::find (const juce::String& name)
{
    // Names come from saved states too, where any bytes can be: the framework's text
    // functions are not safe on broken UTF-8.
    const auto* raw = name.toRawUTF8();
    const auto rawLength = std::strlen (raw);
    if (! juce::CharPointer_UTF8::isValidString (raw, (int) rawLength))
        return nullptr;

    // Empty pieces are dropped: "/Bass//Deep/" gives "Bass" and "Deep". After the last piece start
    // becomes rawLength + 1, which ends the loop.
    juce::StringArray parts;
    for (size_t start = 0; start <= rawLength;)
    {
        const auto slash = std::string_view (raw, rawLength).find ('/', start);
        const auto end = slash == std::string_view::npos ? rawLength : slash;
        if (end > start)
            parts.add (juce::String::fromUTF8 (raw + start, (int) (end - start)));
        start = end + 1;
    }
    // At most MaxDepth folders plus the file itself, which also bounds the recursion of findIn().
    if (parts.isEmpty() || parts.size() > PresetFolderScan::MaxDepth + 1)
        return nullptr;
    return findIn (root, parts, 0);
}

// Matches parts[index] against the folder's children: preset files for the last part, folders to
// descend into for the others.
std::unique_ptr<juce::XmlElement> VnxPresetLibrary::findIn (const juce::File& folder, const juce::StringArray& parts, int index)
{
    const auto& wanted = parts[index];
    const bool isLast = index == parts.size() - 1;
    const auto children = PresetFolderScan::listFolder (folder);

    // Names differing only in case are one preset; the menu shows names trimmed, so a name
    // that only matches trimmed is tried after all exact ones.
    for (const bool trimmed : { false, true })
    {
        for (const auto& childName : children)
        {
            if (isLast && ! PresetFolderScan::isPresetFileName (childName))
                continue;

            const auto stem = isLast ? childName.dropLastCharacters (VnxPresetHandler::PresetFileExtension.length()) : childName;
            const bool exact = stem.equalsIgnoreCase (wanted);
            // The second pass skips what the first has tried. For "Lead", "lead.vpf" matches in
            // the first pass and " Lead .vpf" only in the second.
            if (trimmed ? (exact || ! stem.trim().equalsIgnoreCase (wanted.trim())) : ! exact)
                continue;

            const auto child = folder.getChildFile (childName);
            if (! isLast)
            {
                // Several folders can match one part, such as "Bass" and "bass" where the file
                // system tells them apart, so a miss in one goes on to the next.
                if (auto found = findIn (child, parts, index + 1))
                    return found;
                continue;
            }

            // Taken before the read: if the stamp changes meanwhile, the verdict is stored under
            // the old one and no longer counts.
            const auto stamp = PresetFolderScan::presetFileStamp (child);
            if (! stamp)
                continue;
            {
                const std::lock_guard guard (reader.mutex);
                // Only a broken verdict saves the read; a good file is parsed anyway, since its
                // tree is not kept.
                if (verdictFor (child, *stamp) == Verdict::Broken)
                    continue;
            }
            auto element = parse (child);
            store (child, *stamp, element != nullptr);
            if (element != nullptr)
                return element;
        }
    }
    return nullptr;
}

// Cuts the extension by length without checking it, so callers test isPresetFileName() first:
// "Bass\Deep.vpf" becomes "Bass/Deep".
juce::String VnxPresetLibrary::nameOfFileInside (const juce::File& file) const
{
    // The name the folder walk gives it.
    return file.getRelativePathFrom (root).replaceCharacter ('\\', '/').dropLastCharacters (VnxPresetHandler::PresetFileExtension.length());
}

void VnxPresetLibrary::remember (const juce::File& file)
{
    const auto stamp = PresetFolderScan::presetFileStamp (file);
    if (! stamp || ! file.isAChildOf (root) || ! PresetFolderScan::isPresetFileName (file.getFileName()))
        return;
    store (file, *stamp, true);

    // Listed at once, so that the menu shows a saved preset before the next read of the folder.
    const auto name = nameOfFileInside (file);
    bool added = false;
    {
        const std::lock_guard guard (reader.mutex);

        // A walk under way may have passed the file's place before it existed: its result
        // must not drop the preset again.
        if (reading)
        {
            rememberedWhileReading.add (name);
            forgottenWhileReading.removeString (name);
        }

        auto names = published.names;
        names.add (name);
        // Drops a name that differs only in case from a listed one, so saving over a listed preset
        // leaves the list and its version as they were.
        names = orderPresetNames (names);
        if (names != published.names)
        {
            published = { names, published.version + 1 };
            added = true;
        }
    }
    // Told after reader.mutex is released, so that a listener can call listing().
    if (added)
        tellListeners();
}

void VnxPresetLibrary::forget (const juce::File& file)
{
    if (! file.isAChildOf (root) || ! PresetFolderScan::isPresetFileName (file.getFileName()))
        return;

    const auto name = nameOfFileInside (file);
    bool removed = false;
    {
        const std::lock_guard guard (reader.mutex);
        known.erase (file.getFullPathName());
        rememberedWhileReading.removeString (name);
        // A walk under way may have seen the file before it went.
        if (reading)
            forgottenWhileReading.add (name);

        auto names = published.names;
        names.removeString (name);
        if (names != published.names)
        {
            published = { names, published.version + 1 };
            removed = true;
        }
    }
    if (removed)
        tellListeners();
}

VnxPresetLibrary::Listing VnxPresetLibrary::listing() const
{
    const std::lock_guard guard (reader.mutex);
    return published;
}

uint64_t VnxPresetLibrary::listingVersion() const
{
    const std::lock_guard guard (reader.mutex);
    return published.version;
}

void VnxPresetLibrary::publish (const juce::StringArray& namesInWalkOrder)
{
    auto walked = namesInWalkOrder;
    {
        const std::lock_guard guard (reader.mutex);
        walked.addArray (rememberedWhileReading);
        rememberedWhileReading.clear();
        // Removal comes after the remembered names are added, so a name on both lists would end up
        // unlisted; remember() and forget() keep each name on the list of the later call.
        for (const auto& name : forgottenWhileReading)
            walked.removeString (name);
        forgottenWhileReading.clear();
    }

    auto names = orderPresetNames (walked);
    {
        const std::lock_guard guard (reader.mutex);
        // An unchanged list keeps its version and calls no listener.
        if (names == published.names)
            return;
        published = { std::move (names), published.version + 1 };
    }
    tellListeners();
}

void VnxPresetLibrary::addListener (Listener* listener)
{
    const std::lock_guard guard (listenerLock);
    listeners.push_back (listener);
}

void VnxPresetLibrary::removeListener (Listener* listener)
{
    const std::lock_guard guard (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void VnxPresetLibrary::tellListeners()
{
    // Holding this during the calls is what makes removeListener() wait for them. A listener must
    // therefore not add or remove listeners from presetListChanged().
    const std::lock_guard guard (listenerLock);
    for (auto* listener : listeners)
        listener->presetListChanged();
}

void VnxPresetLibrary::refresh()
{
    {
        const std::lock_guard guard (reader.mutex);
        // A flag and not a count: several requests made before the worker takes them up lead to
        // one read.
        readRequested = true;
    }
    reader.poke();
}

bool VnxPresetLibrary::waitUntilIdle (int timeoutMs)
{
    return reader.waitFor ([this] { return ! readRequested && ! reading; }, timeoutMs);
}

void VnxPresetLibrary::readInBackground (VnxWorkerThread::Lock& lock)
{
    // Cleared at the start, so that a refresh() during this walk sets it again and another read
    // follows.
    readRequested = false;
    reading = true;
    rememberedWhileReading.clear();
    forgottenWhileReading.clear();
    lock.unlock();

    // Locks the mutex itself, so it may be called only after the unlock above.
    const auto shouldStop = [this] {
        const std::lock_guard guard (reader.mutex);
        return reader.stopRequested();
    };

    juce::StringArray found;
    bool stopped = false;
    for (const auto& entry : PresetFolderScan::walk (root, shouldStop))
    {
        if ((stopped = shouldStop()))
            break;

        Verdict verdict;
        {
            const std::lock_guard guard (reader.mutex);
            verdict = verdictFor (entry.file, entry.stamp);
        }
        // No time limit applies here, unlike in names(), so no entry stays Unknown.
        if (verdict == Verdict::Unknown)
        {
            const bool good = parse (entry.file) != nullptr;
            store (entry.file, entry.stamp, good);
            verdict = good ? Verdict::Good : Verdict::Broken;
        }
        if (verdict == Verdict::Good)
            found.add (entry.name);
    }

    // A walk cut short by the library going publishes nothing.
    if (! stopped && ! shouldStop())
        publish (found);

    // The caller expects the lock held again. reading falls only after publish(), so
    // waitUntilIdle() does not return before the new list is out.
    lock.lock();
    reading = false;
}
