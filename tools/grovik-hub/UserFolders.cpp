/*
 * Works out two folders from a home path given as UTF-8, looking them up afresh on each call and
 * keeping nothing in between. presets() builds on documents(), which first tries the platform's
 * own record of the documents folder and falls through to a fixed subfolder of home when that
 * record is absent, unreadable or unusable. Neither creates a folder, so the result may name one
 * that does not exist.
 */
#include "tools/grovik-hub/UserFolders.h"

#include "settings/BoundedRead.h"
#include "settings/Utf8Path.h"

#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#endif

// The XDG user-dirs file is read on Linux (and other Unix systems) only.
#if ! defined(_WIN32) && ! defined(__APPLE__)
namespace
{
    // Far larger than any real user-dirs.dirs; anything larger is not one.
    constexpr size_t MaxUserDirsBytes = 64 * 1024;

    std::string trimmed (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
    }

    std::string unquoted (std::string text)
    {
        // The two ends are tested separately, so the quotes need not match; a lone quote leaves an
        // empty string, which is why the second test checks for empty again.
        if (! text.empty() && (text.front() == '"' || text.front() == '\''))
            text.erase (0, 1);
        if (! text.empty() && (text.back() == '"' || text.back() == '\''))
            text.pop_back();
        return text;
    }

    std::string replaceAll (std::string text, const std::string& from, const std::string& to)
    {
        // The search resumes after the inserted text: a home path that itself contained the
        // searched text would otherwise be replaced without end.
        for (auto p = text.find (from); p != std::string::npos; p = text.find (from, p + to.size()))
            text.replace (p, from.size(), to);
        return text;
    }
} // namespace
#endif

namespace UserFolders
{
    std::filesystem::path documents (const std::string& home)
    {
#if defined(_WIN32)
        // The user's own Documents folder as Windows names it (it may have been moved), as the
        // plug-in finds it; a home other than the user's profile has its Documents inside.
        const auto knownFolder = [] (const KNOWNFOLDERID& id) {
            PWSTR folder = nullptr;
            std::filesystem::path found;
            if (::SHGetKnownFolderPath (id, 0, nullptr, &folder) == S_OK)
                found = folder;
            ::CoTaskMemFree (folder);
            return found;
        };
        std::error_code error;
        // equivalent() compares the folders on disk, not their spelling. With the error code, a
        // home that does not exist counts as a different folder instead of throwing.
        if (const auto profile = knownFolder (FOLDERID_Profile); ! profile.empty() && std::filesystem::equivalent (profile, Utf8Path::fromUtf8 (home), error))
            if (const auto documents = knownFolder (FOLDERID_Documents); ! documents.empty())
                return documents;
#elif ! defined(__APPLE__)
        const auto file = BoundedRead::read (home + "/.config/user-dirs.dirs", MaxUserDirsBytes);

        if (file.outcome == BoundedRead::Outcome::Read)
        {
            std::istringstream lines (file.data);

            for (std::string line; std::getline (lines, line);)
            {
                line = trimmed (line);

                // Only a match at the very start counts, so a line commented out with # is passed
                // over.
                if (line.rfind ("XDG_DOCUMENTS_DIR", 0) != 0)
                    continue;

                // XDG_DOCUMENTS_DIR="$HOME/Documents"
                const auto resolved = replaceAll (line, "$HOME", home);
                const auto equals = resolved.find ('=');
                if (equals == std::string::npos)
                    continue;

                // With home /home/u, the value "$HOME/Docs" in quotes has become "/home/u/Docs" by
                // now and loses its quotes here.
                const std::filesystem::path folder = unquoted (trimmed (resolved.substr (equals + 1)));
                std::error_code error;

                // A line naming an empty path or a missing folder does not end the search; the
                // first usable line wins.
                if (! folder.empty() && std::filesystem::is_directory (folder, error))
                    return folder;
            }
        }
#endif
        return Utf8Path::fromUtf8 (home) / "Documents";
    }

    std::filesystem::path presets (const std::string& home)
    {
        return documents (home) / "Vinnex Pro Audio" / "Grovik Control";
    }
} // namespace UserFolders
