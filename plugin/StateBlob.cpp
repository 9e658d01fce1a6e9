#include "plugin/StateBlob.h"

#include "plugin/TextConversion.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace StateBlob
{
    namespace
    {
        // What the walk keeps of a tree for building it afterwards: names point into the blob.
        struct ParsedNode
        {
            std::string_view type;
            std::vector<std::pair<std::string_view, juce::var>> properties; // distinct names
            std::vector<ParsedNode> children;
        };

        // Walks the framework's binary value-tree encoding the way its reader does, but checks
        // every length against the bytes that are there before anything is allocated. With a
        // node to fill it also keeps what the tree is built from, within the limits below, so
        // that building costs time linear in the blob however many properties a node has.
        class TreeWalk
        {
        public:
            TreeWalk (const uint8_t* d, size_t s)
                : data (d)
                , size (s)
            {
            }

            // The bytes the tree at the start takes, or 0 when they are not a well-formed tree.
            size_t walk (ParsedNode* root)
            {
                return tree (0, root) ? position : 0;
            }

            // A node keeps its first properties of distinct names (and those the processor reads)
            // and the tree its first nodes: plenty for any tree of ours, and a bound on what a
            // foreign one can cost. (The
            // framework's property set finds a name by a linear search, so a node of 180,000
            // properties would otherwise take many seconds to build.)
            static constexpr size_t MaxPropertiesPerNode = 256;
            static constexpr size_t MaxNodes = 1024;

        private:
            static constexpr int MaxDepth = 32;
            static constexpr std::string_view ParameterNodeType = "PARAM";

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
            bool string (std::string_view& text)
            {
                const auto* start = data + position;
                const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
                if (end == nullptr)
                    return false;
                text = { reinterpret_cast<const char*> (start), (size_t) (end - start) };
                position += text.size() + 1;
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

            // The writer puts a value after every name, an empty one included (the framework's
            // reader then skips the value and loses its place); such a property is not kept.
            using PropertyIndex = std::unordered_map<std::string_view, size_t>; // name to position in the node

            bool property (int depth, ParsedNode* node, PropertyIndex& index)
            {
                std::string_view name;
                const auto ok = string (name);
                const auto valueStart = position;
                if (! ok || ! var (depth))
                    return false;
                if (node != nullptr && ! name.empty())
                    keep (*node, index, name, valueStart);
                return true;
            }

            // The properties the processor reads are kept beyond the limit too.
            static bool isReadByUs (std::string_view name)
            {
                return name == "version" || name == "id" || name == "value";
            }

            void keep (ParsedNode& node, PropertyIndex& index, std::string_view name, size_t valueStart)
            {
                auto& properties = node.properties;
                const auto existing = index.find (name);
                if (existing == index.end() && properties.size() >= MaxPropertiesPerNode && ! isReadByUs (name))
                    return;

                // The value's bytes are known to be well-formed: the framework reads them.
                juce::MemoryInputStream in (data + valueStart, position - valueStart, false);
                auto value = juce::var::readFromStream (in);
                if (value.isString())
                    value = toJuceString (value.toString().toStdString());
                if (existing != index.end())
                {
                    properties[existing->second].second = std::move (value); // the last value of a name wins, as in the framework
                }
                else
                {
                    index.emplace (name, properties.size());
                    properties.emplace_back (name, std::move (value));
                }
            }

            // The parameters' own nodes are kept after any number of foreign ones.
            bool keepsChild (int depth)
            {
                if (nodes < MaxNodes)
                    return true;
                if (depth != 0 || parameterNodes >= MaxNodes)
                    return false;

                const auto* start = reinterpret_cast<const char*> (data + position);
                const auto* end = static_cast<const char*> (std::memchr (start, 0, remaining()));
                if (end == nullptr || std::string_view (start, (size_t) (end - start)) != ParameterNodeType)
                    return false;
                ++parameterNodes;
                return true;
            }

            bool tree (int depth, ParsedNode* node)
            {
                std::string_view type;
                if (depth > MaxDepth || ! string (type))
                    return false;
                if (node != nullptr)
                {
                    node->type = type;
                    ++nodes;
                }

                int64_t properties = 0;
                if (! count (properties, 2)) // an empty name's zero and an empty var
                    return false;
                PropertyIndex index;
                for (int64_t i = 0; i < properties; ++i)
                    if (! property (depth + 1, node, index))
                        return false;

                int64_t children = 0;
                if (! count (children, 3)) // an empty type's zero and two zero counts
                    return false;
                for (int64_t i = 0; i < children; ++i)
                {
                    ParsedNode* child = nullptr;
                    if (node != nullptr && keepsChild (depth))
                        child = &node->children.emplace_back();
                    if (! tree (depth + 1, child))
                        return false;
                    if (child != nullptr && child->type.empty())
                        node->children.pop_back(); // a child without a type is not a tree
                }
                return true;
            }

            const uint8_t* data;
            size_t size;
            size_t position = 0;
            size_t nodes = 0;
            size_t parameterNodes = 0; // kept beyond MaxNodes
        };

        // Builds the framework's tree from what the walk kept. The names become identifiers in
        // sorted order: the framework's string pool inserts into a sorted array, which costs
        // little when the new names arrive in order.
        class TreeBuilder
        {
        public:
            explicit TreeBuilder (const ParsedNode& root)
            {
                collectNames (root);
                std::sort (names.begin(), names.end());
                names.erase (std::unique (names.begin(), names.end()), names.end());
                identifiers.reserve (names.size());
                for (const auto name : names)
                    identifiers.emplace_back (toJuceString (name));
            }

            juce::ValueTree build (const ParsedNode& node) const
            {
                if (node.type.empty())
                    return {};

                juce::ValueTree tree (identifierOf (node.type));
                for (const auto& [name, value] : node.properties)
                    tree.setProperty (identifierOf (name), value, nullptr);
                for (const auto& child : node.children)
                    tree.appendChild (build (child), nullptr);
                return tree;
            }

        private:
            void collectNames (const ParsedNode& node)
            {
                names.push_back (node.type);
                for (const auto& property : node.properties)
                    names.push_back (property.first);
                for (const auto& child : node.children)
                    collectNames (child);
            }

            const juce::Identifier& identifierOf (std::string_view name) const
            {
                const auto it = std::lower_bound (names.begin(), names.end(), name);
                return identifiers[(size_t) (it - names.begin())];
            }

            std::vector<std::string_view> names;
            std::vector<juce::Identifier> identifiers;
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
        return TreeWalk (data, size).walk (nullptr);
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
        ParsedNode root;
        if (const auto treeSize = TreeWalk (data, size).walk (&root); treeSize > 0)
        {
            contents.parameters = TreeBuilder (root).build (root); // invalid for an empty type
            position = treeSize;
        }
        else if (data[0] == 0)
        {
            position = 1; // a lone empty type name: no tree, and the other fields follow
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
