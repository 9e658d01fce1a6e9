#include "ui/VnxPanelPreparation.h"

#include "ui/VnxImageCache.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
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

    std::atomic<int> testHolds { 0 };
} // namespace

struct VnxPanelPreparation::Lease::Shared
{
    ~Shared()
    {
        {
            const std::lock_guard lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
        VnxImageCache::clear();
    }

    // Under the lock.
    void startWorkerIfNeeded()
    {
        if (! worker.joinable())
            worker = std::thread ([this] { run(); });
    }

    void run()
    {
        juce::Thread::setCurrentThreadName ("Panel artwork");
        for (;;)
        {
            std::unique_lock lock (mutex);
            wake.wait (lock, [this] { return stopping || (testHolds == 0 && (! wanted.empty() || prepareAsked)); });
            if (stopping)
                return;

            if (! wanted.empty())
            {
                const auto size = wanted.front();
                auto source = fullSize;
                lock.unlock();

                if (! source.isValid())
                    source = VnxImageCache::decodeFrame (Role::panel, 0);
                const auto scaled = source.getWidth() == size.first && source.getHeight() == size.second
                                        ? source
                                        : scaleForWindow (source, size.first, size.second);

                lock.lock();
                wanted.erase (wanted.begin());
                ready[size] = { scaled, ++useCounter };
                trimReady();
                if (wanted.empty())
                    fullSize = {}; // the window keeps its own size; the full picture is 12 MB
                lock.unlock();
                announceReady();
                continue;
            }

            prepareAsked = false;
            const auto needsPanel = ready.empty() && ! fullSize.isValid();
            lock.unlock();

            for (const auto role : SmallPictures)
                VnxImageCache::image (role);

            if (needsPanel)
            {
                auto decoded = VnxImageCache::decodeFrame (Role::panel, 0);
                const std::lock_guard relock (mutex);
                if (ready.empty())
                    fullSize = std::move (decoded);
            }
        }
    }

    // Under the lock.
    void trimReady()
    {
        while (ready.size() > KeptSizes)
        {
            auto oldest = ready.begin();
            for (auto it = ready.begin(); it != ready.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            ready.erase (oldest);
        }
    }

    void announceReady()
    {
        juce::MessageManager::callAsync ([weak = self] {
            if (const auto strong = weak.lock())
                strong->listeners.call ([] (Listener& l) { l.panelReady(); });
        });
    }

    struct Sized
    {
        juce::Image image;
        uint64_t lastUse = 0;
    };

    std::weak_ptr<Shared> self;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool prepareAsked = false;
    bool prepared = false;
    std::vector<Size> wanted;
    std::map<Size, Sized> ready;
    juce::Image fullSize; // decoded ahead of the first window, until a sized copy exists
    uint64_t useCounter = 0;
    std::thread worker;
    juce::ListenerList<Listener> listeners; // message thread
};

namespace
{
    std::mutex registryMutex;
    std::weak_ptr<VnxPanelPreparation::Lease::Shared> current;
} // namespace

VnxPanelPreparation::Lease::Lease()
{
    const std::lock_guard lock (registryMutex);
    shared = current.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<Shared>();
        shared->self = shared;
        current = shared;
    }
}

VnxPanelPreparation::Lease::~Lease() = default;

void VnxPanelPreparation::Lease::prepare()
{
    {
        const std::lock_guard lock (shared->mutex);
        if (shared->prepared)
            return;
        shared->prepared = true;
        shared->prepareAsked = true;
        shared->startWorkerIfNeeded();
    }
    shared->wake.notify_all();
}

juce::Image VnxPanelPreparation::Lease::panelAt (int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};

    const Size size { width, height };
    {
        const std::lock_guard lock (shared->mutex);
        if (const auto found = shared->ready.find (size); found != shared->ready.end())
        {
            found->second.lastUse = ++shared->useCounter;
            return found->second.image;
        }
        if (std::find (shared->wanted.begin(), shared->wanted.end(), size) == shared->wanted.end())
            shared->wanted.push_back (size);
        shared->startWorkerIfNeeded();
    }
    shared->wake.notify_all();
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
    --testHolds;
    std::shared_ptr<Lease::Shared> shared;
    {
        const std::lock_guard lock (registryMutex);
        shared = current.lock();
    }
    if (shared != nullptr)
    {
        {
            const std::lock_guard lock (shared->mutex); // no wake-up lost between test and wait
        }
        shared->wake.notify_all();
    }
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
