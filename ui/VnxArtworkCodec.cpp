/*
 * Packs pictures into the embedded form and reads them back one frame at a time. encode cuts an
 * image into frames, compresses each separately and writes them behind a header and an offset
 * table; decodeFrame has readInfo check that header, then takes two neighbouring offsets and
 * decompresses just the bytes between them. No state is kept between calls. Input that fails a
 * check gives an empty result: no Info, a null image or an empty block.
 */
#include "ui/VnxArtworkCodec.h"

#include <zstd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace VnxArtworkCodec
{
    namespace
    {
        constexpr char Magic[4] = { 'G', 'V', 'X', 'A' };
        constexpr uint8_t Version = 1;
        // Magic 4, version 1, bytes per pixel 1, zero bytes 2, then three 32-bit numbers: 20
        // bytes, after which the offset table starts.
        constexpr size_t FixedHeaderSize = 20;

        // Frames larger than this are not ours: a damaged header must not ask for gigabytes.
        constexpr int64_t MaxFrameBytes = 64 * 1024 * 1024;

        // Assembled byte by byte, so neither the machine's byte order nor the alignment of p
        // matters. The caller makes sure that four bytes can be read.
        uint32_t readUint32 (const uint8_t* p)
        {
            return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        }

        // The inverse of readUint32, lowest byte first: 776 (0x308) becomes 08 03 00 00.
        void appendUint32 (juce::MemoryBlock& block, uint32_t value)
        {
            const uint8_t bytes[4] = { (uint8_t) value, (uint8_t) (value >> 8), (uint8_t) (value >> 16), (uint8_t) (value >> 24) };
            block.append (bytes, sizeof (bytes));
        }

        // 0 marks a format that cannot be stored; encode refuses such an image.
        int bytesPerPixel (juce::Image::PixelFormat format)
        {
            return format == juce::Image::RGB ? 3 : (format == juce::Image::ARGB ? 4 : 0);
        }

        // One offset more than there are frames, as the last one marks the end of the data: 4
        // frames need 20 + 4 * 5 = 40 bytes.
        size_t headerSize (int frameCount)
        {
            return FixedHeaderSize + 4 * ((size_t) frameCount + 1);
        }
    } // namespace

    std::optional<Info> readInfo (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*> (data);
        // The size test stands before the reads of the fixed header, which rely on it.
        if (bytes == nullptr || size < FixedHeaderSize || std::memcmp (bytes, Magic, sizeof (Magic)) != 0 || bytes[4] != Version)
            return std::nullopt;

        Info info;
        info.format = bytes[5] == 3 ? juce::Image::RGB : (bytes[5] == 4 ? juce::Image::ARGB : juce::Image::UnknownFormat);
        const auto width = readUint32 (bytes + 8);
        const auto frameHeight = readUint32 (bytes + 12);
        const auto frameCount = readUint32 (bytes + 16);
        // The frame count is bounded before headerSize uses it, and the last test puts the whole
        // offset table inside the data, so decodeFrame can read its entries directly. A 5296 x 776
        // ARGB frame takes 16,438,784 bytes, well under the limit.
        if (info.format == juce::Image::UnknownFormat || width == 0 || frameHeight == 0 || frameCount == 0 || (int64_t) width * frameHeight * bytes[5] > MaxFrameBytes || frameCount > 65536 || size < headerSize ((int) frameCount))
            return std::nullopt;

        info.width = (int) width;
        info.frameHeight = (int) frameHeight;
        info.frameCount = (int) frameCount;
        return info;
    }

    juce::Image decodeFrame (const void* data, size_t size, int frame)
    {
        const auto info = readInfo (data, size);
        if (! info || frame < 0 || frame >= info->frameCount)
            return {};

        const auto* bytes = static_cast<const uint8_t*> (data);
        const auto* offsets = bytes + FixedHeaderSize;
        const auto begin = (size_t) readUint32 (offsets + 4 * (size_t) frame);
        const auto end = (size_t) readUint32 (offsets + 4 * ((size_t) frame + 1));
        // Offsets are data too: a frame has to start behind the table, hold at least one byte and
        // end within the block.
        if (begin < headerSize (info->frameCount) || end <= begin || end > size)
            return {};

        const auto pixelBytes = bytesPerPixel (info->format);
        const auto rowBytes = (size_t) info->width * (size_t) pixelBytes;
        const auto frameBytes = rowBytes * (size_t) info->frameHeight;
        // The size zstd recorded must match the geometry. Its "unknown" and "error" results are
        // huge values, so they fail this comparison as well.
        if (ZSTD_getFrameContentSize (bytes + begin, end - begin) != frameBytes)
            return {};

        juce::Image image (info->format, info->width, info->frameHeight, false, juce::SoftwareImageType());
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // The stored bytes fit only an image whose pixels take the same number of bytes.
        if (pixels.pixelStride != pixelBytes)
            return {};

        // Straight into the image when its rows are packed, through a buffer when they are padded.
        if ((size_t) pixels.lineStride == rowBytes)
        {
            // An error code from zstd differs from frameBytes too, so one comparison covers
            // failure and a short result.
            const auto written = ZSTD_decompress (pixels.data, frameBytes, bytes + begin, end - begin);
            return written == frameBytes ? image : juce::Image();
        }

        std::vector<uint8_t> buffer (frameBytes);
        if (ZSTD_decompress (buffer.data(), frameBytes, bytes + begin, end - begin) != frameBytes)
            return {};
        for (int y = 0; y < info->frameHeight; ++y)
            std::memcpy (pixels.getLinePointer (y), buffer.data() + (size_t) y * rowBytes, rowBytes);
        return image;
    }

    juce::MemoryBlock encode (const juce::Image& image, int frameHeight, int compressionLevel)
    {
        const auto pixelBytes = bytesPerPixel (image.getFormat());
        if (pixelBytes == 0 || frameHeight <= 0 || image.getHeight() % frameHeight != 0)
            return {};

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto frameCount = image.getHeight() / frameHeight;
        const auto rowBytes = (size_t) image.getWidth() * (size_t) pixelBytes;

        // With a checksum in every frame, damaged bytes give no picture rather than wrong pixels.
        const std::unique_ptr<ZSTD_CCtx, decltype (&ZSTD_freeCCtx)> context (ZSTD_createCCtx(), &ZSTD_freeCCtx);
        // Both settings stay on the context and so apply to each frame compressed below.
        if (context == nullptr || ZSTD_isError (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_compressionLevel, compressionLevel)) || ZSTD_isError (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_checksumFlag, 1)))
            return {};

        std::vector<juce::MemoryBlock> frames;
        // Rows are copied here without their padding, since decodeFrame expects exactly width
        // times bytes per pixel for each.
        std::vector<uint8_t> raw (rowBytes * (size_t) frameHeight);
        for (int f = 0; f < frameCount; ++f)
        {
            for (int y = 0; y < frameHeight; ++y)
                std::memcpy (raw.data() + (size_t) y * rowBytes, pixels.getLinePointer (f * frameHeight + y), rowBytes);

            // Room for the worst case; the block is cut to the bytes really written afterwards.
            juce::MemoryBlock compressed (ZSTD_compressBound (raw.size()));
            const auto written = ZSTD_compress2 (context.get(), compressed.getData(), compressed.getSize(), raw.data(), raw.size());
            if (ZSTD_isError (written))
                return {};
            compressed.setSize (written);
            frames.push_back (std::move (compressed));
        }

        juce::MemoryBlock out;
        out.append (Magic, sizeof (Magic));
        const uint8_t format[4] = { Version, (uint8_t) pixelBytes, 0, 0 };
        out.append (format, sizeof (format));
        appendUint32 (out, (uint32_t) image.getWidth());
        appendUint32 (out, (uint32_t) frameHeight);
        appendUint32 (out, (uint32_t) frameCount);

        // Two frames of 100 and 50 compressed bytes have a 32-byte header and the offsets 32, 132
        // and 182, the last being the total size.
        auto offset = headerSize (frameCount);
        appendUint32 (out, (uint32_t) offset);
        for (const auto& f : frames)
        {
            offset += f.getSize();
            appendUint32 (out, (uint32_t) offset);
        }
        for (const auto& f : frames)
            out.append (f.getData(), f.getSize());
        return out;
    }
} // namespace VnxArtworkCodec
