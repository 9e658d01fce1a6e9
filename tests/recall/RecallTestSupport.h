#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace RecallTestSupport
{
    // A fresh folder under the system's temporary folder, removed with everything in it.
    class TempFolder
    {
    public:
        TempFolder();
        ~TempFolder();
        TempFolder (const TempFolder&) = delete;
        TempFolder& operator= (const TempFolder&) = delete;

        const std::filesystem::path& path() const { return folder; }
        std::filesystem::path operator/ (const std::string& name) const { return folder / name; }

    private:
        std::filesystem::path folder;
    };

    // What can sit where a recall file should be.
    enum class Hostile
    {
        Fifo,
        HugeSparseFile,
        JustOverTheBound,
        LinkToDevZero,
        LinkToItself,
        LinkToGoodFile, // a link to a valid file elsewhere: still a link, never followed
        Folder,
        Garbled,
        Unreadable
    };

    inline constexpr Hostile AllHostileKinds[] = { Hostile::Fifo, Hostile::HugeSparseFile, Hostile::JustOverTheBound,
                                                   Hostile::LinkToDevZero, Hostile::LinkToItself, Hostile::LinkToGoodFile,
                                                   Hostile::Folder, Hostile::Garbled, Hostile::Unreadable };

    const char* describe (Hostile kind);

    // Puts the hostile thing at path; validText is what a good file there would hold. False when
    // it cannot be made here (an unreadable file, as root).
    bool make (Hostile kind, const std::filesystem::path& path, size_t bound, const std::string& validText);

    // What the entry is (type, size, inode, and the bytes of a small regular file), not following
    // a link, to tell that nothing was written over it.
    std::string fingerprint (const std::filesystem::path& path);

    // Every entry below folder, links not followed, as paths relative to it.
    std::string listTree (const std::filesystem::path& folder);

    std::string readFile (const std::filesystem::path& path);
    void writeFile (const std::filesystem::path& path, const std::string& text);
} // namespace RecallTestSupport
