#include "ui/VnxImageCache.h"

#include "ui/VnxArtworkCodec.h"

#include "BinaryData.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

namespace VnxImageCache
{
    namespace
    {
        // Resolved once: the gain meter asks for its lamps on every paint.
        const std::array<Resource, VnxArtwork::Table.size()>& resources()
        {
            static const auto table = [] {
                std::array<Resource, VnxArtwork::Table.size()> found {};
                for (size_t i = 0; i < VnxArtwork::Table.size(); ++i)
                {
                    const auto name = juce::String (VnxArtwork::Table[i].fileName).replaceCharacter ('.', '_');
                    int size = 0;
                    if (const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size))
                        found[i] = { data, size };
                }
                return found;
            }();
            return table;
        }

        size_t pixelBytes (const juce::Image& image)
        {
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
            return (size_t) pixels.lineStride * (size_t) pixels.height;
        }

        class FrameCache
        {
        public:
            juce::Image find (VnxArtwork::Role role, int frameIndex)
            {
                const std::lock_guard lock (mutex);
                const auto found = frames.find ({ role, frameIndex });
                if (found == frames.end())
                    return {};
                found->second.lastUse = ++useCounter;
                return found->second.image;
            }

            // Returns the copy that is kept: the first one stored for this frame.
            juce::Image store (VnxArtwork::Role role, int frameIndex, const juce::Image& image)
            {
                const std::lock_guard lock (mutex);
                auto [entry, added] = frames.try_emplace ({ role, frameIndex }, Entry { image, 0, pixelBytes (image) });
                entry->second.lastUse = ++useCounter;
                const auto kept = entry->second.image;
                if (! added)
                    return kept;

                bytes += entry->second.bytes;
                while (bytes > ByteBudget && frames.size() > 1)
                {
                    auto oldest = frames.begin();
                    for (auto it = frames.begin(); it != frames.end(); ++it)
                        if (it->second.lastUse < oldest->second.lastUse)
                            oldest = it;
                    bytes -= oldest->second.bytes;
                    frames.erase (oldest);
                }
                return kept;
            }

            void clear()
            {
                std::map<Key, Entry> dropped;
                {
                    const std::lock_guard lock (mutex);
                    dropped.swap (frames);
                    bytes = 0;
                }
            }

            size_t bytesHeld()
            {
                const std::lock_guard lock (mutex);
                return bytes;
            }

        private:
            using Key = std::pair<VnxArtwork::Role, int>;
            struct Entry
            {
                juce::Image image;
                uint64_t lastUse;
                size_t bytes;
            };

            std::mutex mutex;
            std::map<Key, Entry> frames;
            size_t bytes = 0;
            uint64_t useCounter = 0;
        };

        FrameCache& cache()
        {
            static FrameCache instance;
            return instance;
        }
    } // namespace

    Resource resource (VnxArtwork::Role role)
    {
        return resources()[(size_t) role];
    }

    juce::Image decodeFrame (VnxArtwork::Role role, int frameIndex)
    {
        const auto r = resource (role);
        if (r.data == nullptr || VnxArtwork::entry (role).isSvg())
            return {};
        return VnxArtworkCodec::decodeFrame (r.data, (size_t) r.size, frameIndex);
    }

    juce::Image decodeWhole (VnxArtwork::Role role)
    {
        const auto r = resource (role);
        const auto info = r.data != nullptr ? VnxArtworkCodec::readInfo (r.data, (size_t) r.size) : std::nullopt;
        if (! info)
            return {};

        juce::Image whole (info->format, info->width, info->frameHeight * info->frameCount, false, juce::SoftwareImageType());
        for (int k = 0; k < info->frameCount; ++k)
        {
            const auto single = VnxArtworkCodec::decodeFrame (r.data, (size_t) r.size, k);
            if (! single.isValid())
                return {};
            juce::Image::BitmapData to (whole, 0, k * info->frameHeight, info->width, info->frameHeight, juce::Image::BitmapData::writeOnly);
            const juce::Image::BitmapData from (single, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < info->frameHeight; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) info->width * (size_t) from.pixelStride);
        }
        return whole;
    }

    juce::Image frame (VnxArtwork::Role role, int frameIndex)
    {
        if (auto cached = cache().find (role, frameIndex); cached.isValid())
            return cached;

        // Decoded outside the lock; two threads asking at once both decode, and the first stored
        // copy is the one kept.
        auto decoded = decodeFrame (role, frameIndex);
        if (! decoded.isValid())
            return {};
        return cache().store (role, frameIndex, decoded);
    }

    void clear()
    {
        cache().clear();
    }

    size_t bytesHeld()
    {
        return cache().bytesHeld();
    }

    std::unique_ptr<juce::Drawable> createFolderIcon()
    {
        const auto r = resource (VnxArtwork::Role::folderIcon);
        if (r.data == nullptr)
            return {};
        return juce::Drawable::createFromImageData (r.data, (size_t) r.size);
    }
} // namespace VnxImageCache
