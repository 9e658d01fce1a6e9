/*
 * Decodes and scales the panel picture on one worker thread and hands sized copies to the message
 * thread. panelAt puts a missing size on the wanted list and pokes the worker; work does the slow
 * drawing with the lock released, stores the copy and posts a message that calls the listeners,
 * who can then ask panelAt again and find it. Leases share this state through strong pointers
 * while the registry holds a weak one, so the registry does not keep it alive.
 */
#include "ui/VnxPanelPreparation.h"

#include "settings/VnxWorkerThread.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxLeastRecentlyUsed.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace
{
    using Role = VnxArtwork::Role;

    // The pictures every window shows at once, decoded with the panel so that the first paint
    // finds them ready.
    constexpr Role SmallPictures[] = {
        Role::switchOff,
        Role::switchPressed,
        Role::switchOn,
        Role::switchOnSecondColour,
        Role::largeSwitchOff,
        Role::largeSwitchPressed,
        Role::largeSwitchOn,
        Role::lampDark,
        Role::lampLitExpander,
        Role::lampLitCompressor,
    };

    using Size = std::pair<int, int>;

    // Sized copies kept: a window switched between two sizes need not wait.
    constexpr size_t KeptSizes = 2;

    // A count rather than a flag, so that overlapping holds work; the worker resumes when the last
    // one ends.
    std::atomic<int> testHolds { 0 };
} // namespace

struct VnxPanelPreparation::Lease::Shared
{
    ~Shared()
    {
        // The thread has to end first: a running job still uses the members and the picture cache.
        worker.stop();
        VnxImageCache::clear();
    }

    // With the lock held.
    bool hasWork() const
    {
        return testHolds == 0 && (! wanted.empty() || prepareAsked);
    }

    void work (VnxWorkerThread::Lock& lock)
    {
        // Wanted sizes go before the warm-up, as a window is showing its placeholder until they
        // are done.
        if (! wanted.empty())
        {
            const auto size = wanted.front();
            // Copying a juce::Image shares its pixels, so this is cheap and keeps them alive while
            // the lock is released.
            auto source = fullSize;
            lock.unlock();

            if (! source.isValid())
                source = VnxImageCache::decodeFrame (Role::panel, 0);
            const auto scaled = source.getWidth() == size.first && source.getHeight() == size.second
                                    ? source
                                    : scaleForWindow (source, size.first, size.second);

            lock.lock();
            // The size stayed in the list while it was drawn, so that panelAt did not queue it
            // twice. Others are only added at the end, so the first entry is still this one.
            wanted.erase (wanted.begin());
            ready.put (size, scaled, 1);
            ready.trimTo (KeptSizes);
            if (wanted.empty())
                fullSize = {}; // the window keeps its own size; the full picture is 12 MB
            lock.unlock();
            announceReady();
            lock.lock();
            return;
        }

        // Cleared so that hasWork does not report the same job again; prepared stays set and turns
        // later calls of prepare away.
        prepareAsked = false;
        const auto needsPanel = ready.empty() && ! fullSize.isValid();
        lock.unlock();

        for (const auto role : SmallPictures)
            VnxImageCache::image (role);

        auto decoded = needsPanel ? VnxImageCache::decodeFrame (Role::panel, 0) : juce::Image();
        lock.lock();
        if (needsPanel && ready.empty())
            fullSize = std::move (decoded);
    }

    void announceReady()
    {
        // The message may arrive after the last lease has gone; the weak pointer then yields
        // nothing and no listener is called.
        juce::MessageManager::callAsync ([weak = self] {
            if (const auto strong = weak.lock())
                strong->listeners.call ([] (Listener& l) { l.panelReady(); });
        });
    }

    std::weak_ptr<Shared> self;
    // Guarded by worker.mutex:
    bool prepareAsked = false;
    bool prepared = false;
    std::vector<Size> wanted;
    VnxLeastRecentlyUsed<Size, juce::Image> ready; // each costs 1: KeptSizes of them
    juce::Image fullSize;                          // decoded ahead of the first window, until a sized copy exists
    juce::ListenerList<Listener> listeners;        // message thread
    // Declared last, so that it is built after the members its callbacks use and destroyed before
    // them.
    VnxWorkerThread worker { "Panel artwork", [this] { return hasWork(); }, [this] (auto& lock) { work (lock); } };
};

namespace
{
    std::mutex registryMutex;
    std::weak_ptr<VnxPanelPreparation::Lease::Shared> current;
} // namespace

VnxPanelPreparation::Lease::Lease()
{
    // Held over both the look-up and the creation, so that two leases made at the same time end up
    // with the same state.
    const std::lock_guard lock (registryMutex);
    shared = current.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<Shared>();
        // Has to be weak: a strong pointer to itself would keep the state alive for good.
        shared->self = shared;
        current = shared;
    }
}

VnxPanelPreparation::Lease::~Lease() = default;

void VnxPanelPreparation::Lease::prepare()
{
    {
        const std::lock_guard lock (shared->worker.mutex);
        if (shared->prepared)
            return;
        shared->prepared = true;
        shared->prepareAsked = true;
    }
    shared->worker.poke();
}

juce::Image VnxPanelPreparation::Lease::panelAt (int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    const Size size { width, height };
    {
        const std::lock_guard lock (shared->worker.mutex);
        if (const auto* found = shared->ready.find (size))
            return *found;
        if (std::find (shared->wanted.begin(), shared->wanted.end(), size) == shared->wanted.end())
            shared->wanted.push_back (size);
    }
    shared->worker.poke();
    return {};
}

void VnxPanelPreparation::Lease::addListener (Listener* listener)
{
    shared->listeners.add (listener);
}

void VnxPanelPreparation::Lease::removeListener (Listener* listener)
{
    shared->listeners.remove (listener);
}

VnxPanelPreparation::ScopedHoldForTesting::ScopedHoldForTesting()
{
    ++testHolds;
}

VnxPanelPreparation::ScopedHoldForTesting::~ScopedHoldForTesting()
{
    // Lowered before the poke, since hasWork would otherwise still see the hold and leave the
    // waiting jobs alone.
    --testHolds;
    std::shared_ptr<Lease::Shared> shared;
    {
        const std::lock_guard lock (registryMutex);
        shared = current.lock();
    }
    if (shared != nullptr)
        shared->worker.poke();
}

juce::Image VnxPanelPreparation::scaleForWindow (const juce::Image& fullSize, int width, int height)
{
    if (! fullSize.isValid() || width <= 0 || height <= 0)
        return {};

    // The same drawing call a juce::ImageComponent makes with stretchToFit, so the window shows
    // the pixels it would show when scaling the full picture itself.
    juce::Image scaled (fullSize.getFormat(), width, height, true, juce::SoftwareImageType());
    juce::Graphics g (scaled);
    g.setOpacity (1.0f);
    g.drawImage (fullSize, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), juce::RectanglePlacement::stretchToFit);
    return scaled;
}
