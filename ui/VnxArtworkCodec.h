#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <optional>

// The embedded form of a picture. Every frame is stored on its own, as the framework's in-memory
// pixels (premultiplied, native byte order) compressed with zstd, so that one frame of a film
// strip decodes in well under a millisecond without touching the others:
//   "GVXA", version, bytes per pixel (3 RGB, 4 ARGB), two zero bytes,
//   width, frame height, frame count, then frame count + 1 offsets (all 32-bit little-endian)
//   from the start of the data; frame k's compressed bytes run from offset k to offset k + 1.
namespace VnxArtworkCodec
{
    struct Info
    {
        juce::Image::PixelFormat format = juce::Image::UnknownFormat;
        int width = 0;
        int frameHeight = 0;
        int frameCount = 0;
    };

    // The picture's geometry, or nothing when the data is not a well-formed picture.
    std::optional<Info> readInfo (const void* data, size_t size);

    // One frame as a new software image; a null image when the data is damaged or the frame does
    // not exist. Any thread.
    juce::Image decodeFrame (const void* data, size_t size, int frame);

    // An RGB or ARGB image cut into frames of frameHeight rows (the height must be a multiple).
    juce::MemoryBlock encode (const juce::Image& image, int frameHeight, int compressionLevel = 12);
} // namespace VnxArtworkCodec
