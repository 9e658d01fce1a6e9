#include "plugin/GrovikRecallSheet.h"
#include "settings/VnxWorkerThread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace
{
    // An owner whose worker runs duringWork, without the lock, as its work.
    struct Owner
    {
        bool workWaiting = true; // under worker.mutex
        std::function<void()> duringWork;
        VnxWorkerThread worker { "Own-thread stop", [this] { return workWaiting; }, [this] (VnxWorkerThread::Lock& lock) { work (lock); } };

        void work (VnxWorkerThread::Lock& lock)
        {
            workWaiting = false;
            const auto during = duringWork;
            lock.unlock();
            during();
            // This owner may be gone now; the lock belongs to the worker's thread and lives on.
            lock.lock();
        }
    };
} // namespace

// An owner may go from within its worker's own work (the last user closes from there): the
// worker is let go, and once the work returns its thread ends without touching the destroyed
// worker. The sanitizer builds see any touch.
TEST (VnxWorkerThread, AnOwnerDestroyedFromItsOwnWorkLetsTheThreadEndOnItsOwn)
{
    auto owner = std::make_unique<Owner>();
    std::promise<void> destroyed;
    owner->duringWork = [&] {
        owner.reset();
        destroyed.set_value();
    };
    owner->worker.poke();

    EXPECT_EQ (destroyed.get_future().wait_for (5s), std::future_status::ready);
}

// Linux only: the test makes a file immutable, which no rename can replace.
#if defined(__linux__)
namespace
{
    bool setImmutable (const juce::File& file, bool immutable)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }
} // namespace

// The new picture replaces the old one before the notes follow; notes that cannot replace
// theirs must not cost the user the earlier sheet's picture.
TEST (RecallSheetFiles, NotesThatCannotReplaceTheirsLeaveTheEarlierSheetWhole)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("Sheet.png");
    const auto notes = GrovikRecallSheet::textFileFor (png);
    ASSERT_TRUE (png.replaceWithText ("earlier picture"));
    ASSERT_TRUE (notes.replaceWithText ("earlier notes"));

    // An immutable file cannot be replaced, not even by root.
    if (! setImmutable (notes, true))
    {
        folder.deleteRecursively();
        GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }

    const juce::Image picture (juce::Image::RGB, 8, 8, true);
    const auto error = GrovikRecallSheet::writeFiles (picture, "new notes\n", png);
    setImmutable (notes, false);

    EXPECT_TRUE (error.contains (notes.getFullPathName())) << error;
    EXPECT_EQ (png.loadFileAsString(), "earlier picture");
    EXPECT_EQ (notes.loadFileAsString(), "earlier notes");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary file is left";
    folder.deleteRecursively();
}
#endif
