#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace RecallTestSupport
{
    // Whether the run was started with RC_PARAMS of its own (the suite fixes the seed otherwise).
    bool propertyParamsGiven();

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
        LinkToDevice, // /dev/zero; NUL on Windows
        LinkToItself,
        LinkToGoodFile, // a link to a valid file elsewhere: still a link, never followed
        Folder,
        Garbled,
        Unreadable
    };

    inline constexpr Hostile AllHostileKinds[] = { Hostile::Fifo, Hostile::HugeSparseFile, Hostile::JustOverTheBound,
                                                   Hostile::LinkToDevice, Hostile::LinkToItself, Hostile::LinkToGoodFile,
                                                   Hostile::Folder, Hostile::Garbled, Hostile::Unreadable };

    const char* describe (Hostile kind);

    // Puts the hostile thing at path; validText is what a good file there would hold. False when
    // it cannot be made here (an unreadable file as root; on Windows a fifo, an unreadable file,
    // and a link where links may not be made).
    bool make (Hostile kind, const std::filesystem::path& path, size_t bound, const std::string& validText);

    // A symbolic link at path to target (relative to path's folder, or absolute); false when this
    // system or user cannot make one, which on Windows is common.
    bool makeLink (const std::filesystem::path& target, const std::filesystem::path& path);

#if defined(_WIN32)
    inline constexpr bool MayLackLinks = true;
#else
    inline constexpr bool MayLackLinks = false;
#endif

    // What the entry is (type, size, file ID, and the bytes of a small regular file), not
    // following a link, to tell that nothing was written over it.
    std::string fingerprint (const std::filesystem::path& path);

    // Every entry below folder, links not followed, as "/"-separated UTF-8 paths relative to it.
    std::string listTree (const std::filesystem::path& folder);

    std::string readFile (const std::filesystem::path& path);
    void writeFile (const std::filesystem::path& path, const std::string& text);

    // A job for another process of this test program: works on folder, and its result is the
    // process's exit code.
    struct ProcessJob
    {
        const char* name;
        int (*run) (const std::filesystem::path& folder);
    };

    // Runs a job in another process beside this one. POSIX systems fork; Windows starts this
    // program again with the job's name, and the program runs it from runJobIfAsked.
    class OtherProcess
    {
    public:
        OtherProcess (const ProcessJob& job, const std::filesystem::path& folder);
        ~OtherProcess(); // waits for it
        OtherProcess (const OtherProcess&) = delete;
        OtherProcess& operator= (const OtherProcess&) = delete;

        // Its exit code; -1 when it did not end by itself within a minute.
        int wait();

    private:
        std::intptr_t process = -1; // a process ID, or a Windows handle
        int exitCode = -1;
    };

    // For Windows, called at start-up with every job a test may start: in a program started by
    // OtherProcess, runs its job and ends the process. Does nothing otherwise.
    bool runJobIfAsked (std::initializer_list<ProcessJob> jobs);
} // namespace RecallTestSupport
