#pragma once

#include "ui/VnxArtwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Access to the embedded artwork by role. Images come from the framework's image cache, so a
// resource is decoded once while it stays cached and repeated requests share its pixels.
namespace VnxImageCache
{
    struct Resource
    {
        const void* data = nullptr;
        int size = 0;
    };

    // The embedded bytes of a role; empty when the resource is missing from the build.
    Resource resource (VnxArtwork::Role role);

    // The decoded image of a role; a null image when it cannot be had (callers draw nothing).
    juce::Image image (VnxArtwork::Role role);

    // A new drawable of the folder icon for a menu item.
    std::unique_ptr<juce::Drawable> createFolderIcon();
} // namespace VnxImageCache
