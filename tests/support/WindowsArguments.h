#pragma once

#include <string>

namespace WindowsArguments
{
    // An argument for a Windows command line, as the C runtime splits the line again: quoted,
    // with the backslashes before a quote doubled.
    inline std::wstring quoted (const std::wstring& argument)
    {
        std::wstring text = L"\"";
        size_t backslashes = 0;
        for (const auto c : argument)
        {
            if (c == L'\\')
            {
                ++backslashes;
                continue;
            }
            text.append (c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            text += c;
        }
        text.append (backslashes * 2, L'\\');
        return text + L"\"";
    }
} // namespace WindowsArguments
