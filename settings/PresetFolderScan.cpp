/*
 * Finds the preset files below a folder and stamps them with change time and size. walk starts a
 * Walker at the root; its visit identifies a folder, records it as visited and goes through its
 * entries, calling itself for subfolders and appending presets to found. Outside Windows the
 * entries are examined through the open folder's descriptor, while on Windows the walk is built
 * from listFolder and presetFileStamp. The sole state kept between calls is a per-thread count of
 * disk visits.
 */
#include "settings/PresetFolderScan.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace PresetFolderScan
{
    namespace
    {
        const juce::String Extension { ".vpf" };
        thread_local int diskVisits = 0;

#if ! JUCE_WINDOWS
        // Puts seconds and nanoseconds into one number, so 2 s and 5 ns give 2000000005. Changes
        // within the same second thus still produce different stamps where the file system records
        // them.
        Stamp stampOf (const struct stat& info)
        {
#if JUCE_MAC
            const auto& modified = info.st_mtimespec;
#else
            const auto& modified = info.st_mtim;
#endif
            return { (int64_t) modified.tv_sec * 1000000000 + modified.tv_nsec, (int64_t) info.st_size };
        }

        // Pipes, devices and folders fail the regular-file test. A file of exactly MaxPresetBytes
        // still passes.
        bool isPresetSized (const struct stat& info)
        {
            return S_ISREG (info.st_mode) && info.st_size >= 0 && (size_t) info.st_size <= MaxPresetBytes;
        }

        // readdir promises no order, so the names are sorted to make a walk repeatable; by bytes,
        // "B" comes before "a". The caller keeps ownership of dir and closes it.
        std::vector<std::string> sortedNames (DIR* dir)
        {
            std::vector<std::string> names;
            while (const auto* entry = ::readdir (dir))
            {
                std::string name (entry->d_name);
                if (name != "." && name != "..")
                    names.push_back (std::move (name));
            }
            std::sort (names.begin(), names.end());
            return names;
        }

        // Looks at each entry relative to its open folder, which spares the kernel a walk of
        // the whole path for every file.
        class Walker
        {
        public:
            // The function is held by reference and must outlive the walker. An empty one is
            // allowed, as it is tested before being called.
            explicit Walker (const std::function<bool()>& stop)
                : shouldStop (stop)
            {
            }

            // The folder stays open while its subfolders are visited, because fstatat needs its
            // descriptor. With depths 0 to 16 at most 17 folders are open at once. One that cannot
            // be opened is passed over and the walk goes on.
            void visit (const std::string& path, const juce::String& prefix, int depth)
            {
                auto* dir = ::opendir (path.c_str());
                if (dir == nullptr)
                    return;

                struct stat info;
                // fstat asks about the folder actually opened, whatever path led to it. A device
                // and inode pair already in the set fails the insert, which ends link loops.
                // Insertion precedes the size test, so folder 4096 is entered and folder 4097 is
                // not.
                if (::fstat (::dirfd (dir), &info) == 0 && visited.insert ({ (uint64_t) info.st_dev, (uint64_t) info.st_ino }).second && (int) visited.size() <= MaxFolders)
                {
                    visitEntries (dir, path, prefix, depth);
                }
                ::closedir (dir);
            }

            std::vector<Entry> found;

        private:
            void visitEntries (DIR* dir, const std::string& path, const juce::String& prefix, int depth)
            {
                for (const auto& name : sortedNames (dir))
                {
                    // The count runs over the whole walk and includes entries that are not
                    // presets. Returning leaves this folder only; the folders above repeat the
                    // test at their next entry, so shouldStop must go on answering true to end the
                    // walk.
                    if (++entriesSeen > MaxEntries || (shouldStop && shouldStop()))
                        return;

                    struct stat info;
                    // Flag 0 makes fstatat follow links, so a link is judged by its target. A
                    // dangling link, or an entry deleted since the listing, fails here and is
                    // skipped.
                    if (::fstatat (::dirfd (dir), name.c_str(), &info, 0) != 0)
                        continue;

                    const auto childPath = path + "/" + name;
                    const auto childName = juce::String::fromUTF8 (name.c_str());
                    if (S_ISDIR (info.st_mode))
                    {
                        if (depth < MaxDepth)
                            visit (childPath, prefix + childName + "/", depth + 1);
                    }
                    else if (isPresetSized (info) && isPresetFileName (childName))
                    {
                        // Prefix "Bass/" and file "Deep.vpf" give the name "Bass/Deep".
                        found.push_back ({ prefix + childName.dropLastCharacters (Extension.length()),
                                           juce::File (juce::String::fromUTF8 (childPath.c_str())), stampOf (info) });
                    }
                }
            }

            const std::function<bool()>& shouldStop;
            std::set<std::pair<uint64_t, uint64_t>> visited; // device, inode
            int entriesSeen = 0;
        };
#else
        // Keeps the same limits and order of checks as the other Walker, but recognises folders by
        // path instead of device and inode.
        class Walker
        {
        public:
            explicit Walker (const std::function<bool()>& stop)
                : shouldStop (stop)
            {
            }

            void visit (const std::string& path, const juce::String& prefix, int depth)
            {
                const juce::File folder (juce::String::fromUTF8 (path.c_str()));
                // The link target's full path in lower case is the folder's identity, since two
                // spellings differing only in case name the same folder on Windows.
                if (! folder.isDirectory() || ! visited.insert (folder.getLinkedTarget().getFullPathName().toLowerCase()).second || (int) visited.size() > MaxFolders)
                    return;

                for (const auto& childName : listFolder (folder))
                {
                    if (++entriesSeen > MaxEntries || (shouldStop && shouldStop()))
                        return;

                    const auto child = folder.getChildFile (childName);
                    if (child.isDirectory())
                    {
                        if (depth < MaxDepth)
                            visit (child.getFullPathName().toStdString(), prefix + childName + "/", depth + 1);
                    }
                    else if (isPresetFileName (childName))
                    {
                        // A file that is too large or has vanished yields no stamp and is left
                        // out.
                        if (const auto stamp = presetFileStamp (child))
                            found.push_back ({ prefix + childName.dropLastCharacters (Extension.length()), child, *stamp });
                    }
                }
            }

            std::vector<Entry> found;

        private:
            const std::function<bool()>& shouldStop;
            std::set<juce::String> visited;
            int entriesSeen = 0;
        };
#endif
    } // namespace

    bool isPresetFileName (const juce::String& fileName)
    {
        // A file called just ".vpf" is refused, so removing the extension never leaves an empty
        // name.
        if (fileName.length() <= Extension.length())
            return false;
        return juce::File::areFileNamesCaseSensitive() ? fileName.endsWith (Extension)
                                                       : fileName.endsWithIgnoreCase (Extension);
    }

    int diskVisitsOnThisThread()
    {
        return diskVisits;
    }

    void countDiskVisit()
    {
        ++diskVisits;
    }

    // Counts as one disk visit itself; on Windows the listings and stamps made on the way add
    // their own.
    std::vector<Entry> walk (const juce::File& root, const std::function<bool()>& shouldStop)
    {
        countDiskVisit();
        Walker walker (shouldStop);
        walker.visit (root.getFullPathName().toStdString(), {}, 0);
        // found is a member, which a plain return would copy, hence the explicit move.
        return std::move (walker.found);
    }

#if JUCE_WINDOWS
    juce::StringArray listFolder (const juce::File& folder)
    {
        countDiskVisit();
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    std::optional<Stamp> presetFileStamp (const juce::File& file)
    {
        countDiskVisit();
        if (! file.existsAsFile() || (size_t) file.getSize() > MaxPresetBytes)
            return std::nullopt;
        // JUCE gives milliseconds, scaled here to the stamp's nanoseconds: 1500 ms become
        // 1500000000.
        return Stamp { file.getLastModificationTime().toMilliseconds() * 1000000, file.getSize() };
    }
#else
    juce::StringArray listFolder (const juce::File& folder)
    {
        countDiskVisit();
        juce::StringArray result;
        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            for (const auto& name : sortedNames (dir))
                result.add (juce::String::fromUTF8 (name.c_str()));
            ::closedir (dir);
        }
        return result;
    }

    // stat follows links, so the stamp is that of the target and changes with it, matching what
    // the walk records.
    std::optional<Stamp> presetFileStamp (const juce::File& file)
    {
        countDiskVisit();
        struct stat info;
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! isPresetSized (info))
            return std::nullopt;
        return stampOf (info);
    }
#endif
} // namespace PresetFolderScan
