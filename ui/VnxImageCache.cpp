/*
 * Finds the embedded pictures by role, decodes their frames and keeps recently used ones in
 * memory. frame asks the shared FrameCache first, and on a miss decodes through VnxArtworkCodec
 * and stores the result, which may push out older frames. decodeFrame and decodeWhole bypass that
 * cache. The resource table and the cache are each created on first use, and a mutex guards the
 * cached frames.
 */
#include "ui/VnxImageCache.h"

#include "ui/VnxArtworkCodec.h"
#include "ui/VnxLeastRecentlyUsed.h"

#include "BinaryData.h"

#include <array>
#include <cstring>
#include <mutex>
#include <utility>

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
                    // "lampDark.vxi" is looked up as "lampDark_vxi". A name that is not found
                    // leaves its row with null data and size 0.
                    const auto name = juce::String (VnxArtwork::Table[i].fileName).replaceCharacter ('.', '_');
                    int size = 0;
                    if (const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size))
                        found[i] = { data, size };
                }
                return found;
            }();
            return table;
        }

        // Counts whole lines including their padding, as that is the memory held. A 360 x 360 ARGB
        // frame costs 518,400 bytes, so 48 of them fit the budget.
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
                const auto* found = frames.find ({ role, frameIndex });
                return found != nullptr ? *found : juce::Image();
            }

            // Returns the copy that is kept: the first one stored for this frame.
            juce::Image store (VnxArtwork::Role role, int frameIndex, const juce::Image& image)
            {
                const std::lock_guard lock (mutex);
                // kept is a copy of the image handle, not a reference into the map, so it stays
                // valid while trimTo erases entries. The frame just stored counts as used last and
                // is not dropped.
                const auto kept = frames.tryAdd ({ role, frameIndex }, image, pixelBytes (image)).first;
                frames.trimTo (ByteBudget);
                return kept;
            }

            void clear()
            {
                // The pictures are let go outside the lock.
                auto dropped = [this] {
                    const std::lock_guard lock (mutex);
                    // Replacing the whole container also resets its cost to zero, in step with the
                    // entries.
                    return std::exchange (frames, {});
                }();
            }

            size_t bytesHeld()
            {
                const std::lock_guard lock (mutex);
                return frames.cost();
            }

        private:
            std::mutex mutex;
            VnxLeastRecentlyUsed<std::pair<VnxArtwork::Role, int>, juce::Image> frames;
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

    // The SVG role has no frames to decode; createFolderIcon serves it instead.
    juce::Image decodeFrame (VnxArtwork::Role role, int frameIndex)
    {
        const auto r = resource (role);
        if (r.data == nullptr || VnxArtwork::entry (role).isSvg())
            return {};
        return VnxArtworkCodec::decodeFrame (r.data, (size_t) r.size, frameIndex);
    }

    // Relies on readInfo to turn down data that is not in the codec's form. One damaged frame
    // makes the whole result null, so no partly filled strip is returned.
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
            // A window onto frame k's rows in the strip: with 310 rows per frame, frame 2 starts
            // at row 620.
            juce::Image::BitmapData to (whole, 0, k * info->frameHeight, info->width, info->frameHeight, juce::Image::BitmapData::writeOnly);
            const juce::Image::BitmapData from (single, juce::Image::BitmapData::readOnly);
            // Row by row, because the two images may pad their lines differently.
            for (int y = 0; y < info->frameHeight; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) info->width * (size_t) from.pixelStride);
        }
        return whole;
    }

    // The returned image shares its pixels with the cached one, so callers must not draw into it.
    juce::Image frame (VnxArtwork::Role role, int frameIndex)
    {
        if (auto cached = cache().find (role, frameIndex); cached.isValid())
            return cached;

        // Decoded outside the lock; two threads asking at once both decode, and the first stored
        // copy is the one kept.
        auto decoded = decodeFrame (role, frameIndex);
        // A failure is not stored, so the next request tries to decode again.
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

    // Not cached: each call parses the document again, and the caller owns the result.
    std::unique_ptr<juce::Drawable> createFolderIcon()
    {
        const auto r = resource (VnxArtwork::Role::folderIcon);
        if (r.data == nullptr)
            return {};
        return juce::Drawable::createFromImageData (r.data, (size_t) r.size);
    }
} // namespace VnxImageCache
