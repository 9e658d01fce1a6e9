#include "plugin/StateBlob.h"

namespace StateBlob
{
    namespace
    {
        // Walks the framework's binary value-tree encoding the way its reader does, but checks
        // every length against the bytes that are there before anything is allocated.
        class TreeMeasure
        {
        public:
            TreeMeasure (const uint8_t* d, size_t s)
                : data (d)
                , size (s)
            {
            }

            size_t measure()
            {
                return tree (0) ? position : 0;
            }

        private:
            static constexpr int MaxDepth = 32;

            enum Marker : uint8_t
            {
                Int = 1,
                BoolTrue = 2,
                BoolFalse = 3,
                Double = 4,
                String = 5,
                Int64 = 6,
                Array = 7,
                Binary = 8
            };

            size_t remaining() const { return size - position; }

            bool skip (size_t bytes)
            {
                if (bytes > remaining())
                    return false;
                position += bytes;
                return true;
            }

            // A zero-terminated string; false when the terminator is missing.
            bool string (bool mustBeNonEmpty)
            {
                const auto* start = data + position;
                const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
                if (end == nullptr || (mustBeNonEmpty && end == start))
                    return false;
                position += (size_t) (end - start) + 1;
                return true;
            }

            bool compressedInt (int64_t& value)
            {
                if (remaining() < 1)
                    return false;
                const auto sizeByte = data[position++];
                const int numBytes = sizeByte & 0x7f;
                if (numBytes > 4 || (size_t) numBytes > remaining())
                    return false;

                uint32_t magnitude = 0;
                for (int i = 0; i < numBytes; ++i)
                    magnitude |= (uint32_t) data[position++] << (8 * i);
                value = (sizeByte & 0x80) != 0 ? -(int64_t) magnitude : (int64_t) magnitude;
                return true;
            }

            // A count of items that each take at least minimumItemSize bytes.
            bool count (int64_t& value, size_t minimumItemSize)
            {
                return compressedInt (value) && value >= 0 && (size_t) value <= remaining() / minimumItemSize;
            }

            bool var (int depth)
            {
                int64_t numBytes = 0;
                if (! compressedInt (numBytes))
                    return false;
                if (numBytes <= 0)
                    return true; // an empty var: nothing follows
                if (remaining() < 1 || depth > MaxDepth)
                    return false;

                switch (data[position++])
                {
                    case Int: return skip (4);
                    case Int64: return skip (8);
                    case Double: return skip (8);
                    case BoolTrue:
                    case BoolFalse: return true;
                    case Array:
                    {
                        int64_t elements = 0;
                        if (! count (elements, 1))
                            return false;
                        for (int64_t i = 0; i < elements; ++i)
                            if (! var (depth + 1))
                                return false;
                        return true;
                    }
                    case String:
                    case Binary:
                    default: return skip ((size_t) numBytes - 1);
                }
            }

            bool tree (int depth)
            {
                if (depth > MaxDepth || ! string (true))
                    return false;

                int64_t properties = 0;
                if (! count (properties, 3)) // a name of one character, its zero and an empty var
                    return false;
                for (int64_t i = 0; i < properties; ++i)
                    if (! string (true) || ! var (depth + 1))
                        return false;

                int64_t children = 0;
                if (! count (children, 4)) // a type of one character, its zero and two zero counts
                    return false;
                for (int64_t i = 0; i < children; ++i)
                    if (! tree (depth + 1))
                        return false;
                return true;
            }

            const uint8_t* data;
            size_t size;
            size_t position = 0;
        };

        // A zero-terminated string from position on; a missing terminator ends it at the end.
        std::string readZeroTerminated (const uint8_t* data, size_t size, size_t& position)
        {
            if (position >= size)
                return {};
            const auto* start = data + position;
            const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, size - position));
            const auto length = end != nullptr ? (size_t) (end - start) : size - position;
            position += length + (end != nullptr ? 1 : 0);
            return { reinterpret_cast<const char*> (start), length };
        }
    } // namespace

    size_t measureValueTree (const uint8_t* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return 0;
        return TreeMeasure (data, size).measure();
    }

    void write (juce::OutputStream& stream, const juce::ValueTree& parameters, const std::string& hardwareId,
                bool presetModified, const std::string& presetName)
    {
        const auto writeZeroTerminated = [&stream] (const std::string& text) {
            stream.write (text.data(), text.size());
            stream.writeByte (0);
        };

        parameters.writeToStream (stream);
        writeZeroTerminated (hardwareId);
        stream.writeByte (presetModified ? 1 : 0);
        writeZeroTerminated (presetName);
    }

    Contents read (const void* rawData, size_t size)
    {
        Contents contents;
        const auto* data = static_cast<const uint8_t*> (rawData);
        if (data == nullptr || size == 0)
            return contents;

        size_t position = 0;
        if (const auto treeSize = measureValueTree (data, size); treeSize > 0)
        {
            contents.parameters = juce::ValueTree::readFromData (data, treeSize);
            position = treeSize;
        }
        else if (data[0] == 0)
        {
            position = 1; // an empty type name: no tree, and the other fields follow
        }
        else
        {
            return contents;
        }

        contents.hardwareId = readZeroTerminated (data, size, position);
        contents.presetModified = position < size && data[position++] != 0;
        contents.presetName = readZeroTerminated (data, size, position);
        return contents;
    }
} // namespace StateBlob
