#pragma once

#include "ui/VnxArtwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

// Access to the embedded artwork by role. Pictures are decoded one frame at a time when first
// asked for and kept in a cache of bounded size, so a film strip costs only the frames that are
// shown. Any thread: the cache's lock is held only to look up and store, never while decoding.
namespace VnxImageCache
{
    struct Resource
    {
        const void* data = nullptr;
        int size = 0;
    };

    // The embedded bytes of a role; empty when the resource is missing from the build.
    Resource resource (VnxArtwork::Role role);

    // Frame k of a role (0 for single pictures), decoded on first use and then shared; a null
    // image when it cannot be had (callers draw nothing).
    juce::Image frame (VnxArtwork::Role role, int frameIndex = 0);

    // A single picture: its only frame.
    inline juce::Image image (VnxArtwork::Role role) { return frame (role, 0); }

    // A fresh decode of one frame or of the whole strip, outside the cache.
    juce::Image decodeFrame (VnxArtwork::Role role, int frameIndex);
    juce::Image decodeWhole (VnxArtwork::Role role);

    // Drops every cached frame (pictures still in use elsewhere stay alive there).
    void clear();

    // Bytes of pixels the cache holds now.
    size_t bytesHeld();

    // Decoded frames beyond this are dropped, least recently used first.
    inline constexpr size_t ByteBudget = 24 * 1024 * 1024;

    // A new drawable of the folder icon for a menu item.
    std::unique_ptr<juce::Drawable> createFolderIcon();
} // namespace VnxImageCache
