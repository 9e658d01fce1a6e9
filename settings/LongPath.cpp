/*
 * Rewrites long absolute Windows paths by text alone, without asking the file system. windowsForm
 * sorts the path by its opening characters, copies a drive or server root behind the prefix and
 * gives the rest to resolvedNames. Paths matching no rewriting case come back unchanged.
 */
#include "settings/LongPath.h"

#include <vector>

namespace LongPath
{
    namespace
    {
        bool isSeparator (wchar_t c) { return c == L'\\' || c == L'/'; }

        bool isDriveLetter (wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

        // The names after the root, with "." dropped and ".." taking the name before it away
        // (never the root itself).
        std::wstring resolvedNames (std::wstring_view rest)
        {
            // These are views into the caller's text; they are copied only when joined below.
            std::vector<std::wstring_view> names;
            size_t start = 0;
            // The last name ends at rest.size(), so start then passes it and ends the loop. For
            // "a/./b/../c" the list grows to a, b, loses b, and ends as a, c, giving "\a\c".
            while (start <= rest.size())
            {
                size_t end = start;
                while (end < rest.size() && ! isSeparator (rest[end]))
                    ++end;
                const auto name = rest.substr (start, end - start);
                if (name == L"..")
                {
                    if (! names.empty())
                        names.pop_back();
                }
                else if (! name.empty() && name != L".")
                    names.push_back (name);
                start = end + 1;
            }

            std::wstring joined;
            for (const auto name : names)
                (joined += L'\\') += name;
            return joined;
        }
    } // namespace

    std::wstring windowsForm (std::wstring_view path)
    {
        if (path.size() < ShortLimit)
            return std::wstring (path);

        // "\\?\" and "\\.\" (and their "/" spellings) are forms already.
        const bool twoSeparators = path.size() > 2 && isSeparator (path[0]) && isSeparator (path[1]);
        // Must be tested before the server case, which also begins with two separators.
        if (twoSeparators && path.size() > 3 && (path[2] == L'?' || path[2] == L'.') && isSeparator (path[3]))
            return std::wstring (path);

        if (path.size() > 2 && isDriveLetter (path[0]) && path[1] == L':' && isSeparator (path[2]))
            return L"\\\\?\\" + std::wstring (path.substr (0, 2)) + resolvedNames (path.substr (3));

        if (twoSeparators)
        {
            // "\\server\share\rest": the server and share are the root.
            auto rootEnd = path.find_first_of (L"\\/", 2);
            // The second search finds the end of the share. In "\\server\share\x" the separators
            // are at 8 and 14, so root is the 12 characters "server\share" and "x" is left to
            // resolve.
            if (rootEnd != std::wstring_view::npos)
                rootEnd = path.find_first_of (L"\\/", rootEnd + 1);
            const auto root = path.substr (2, rootEnd == std::wstring_view::npos ? std::wstring_view::npos : rootEnd - 2);
            std::wstring result = L"\\\\?\\UNC\\";
            for (const auto c : root)
                result += isSeparator (c) ? L'\\' : c;
            return result + (rootEnd == std::wstring_view::npos ? std::wstring() : resolvedNames (path.substr (rootEnd + 1)));
        }

        return std::wstring (path); // relative: Windows resolves it against the current folder
    }
} // namespace LongPath
