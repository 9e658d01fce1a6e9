#include "ui/VnxImageCache.h"

#include "BinaryData.h"

#include <array>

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
    } // namespace

    Resource resource (VnxArtwork::Role role)
    {
        return resources()[(size_t) role];
    }

    juce::Image image (VnxArtwork::Role role)
    {
        const auto r = resource (role);
        if (r.data == nullptr)
            return {};
        return juce::ImageCache::getFromMemory (r.data, r.size);
    }

    std::unique_ptr<juce::Drawable> createFolderIcon()
    {
        const auto r = resource (VnxArtwork::Role::folderIcon);
        if (r.data == nullptr)
            return {};
        return juce::Drawable::createFromImageData (r.data, (size_t) r.size);
    }
} // namespace VnxImageCache
