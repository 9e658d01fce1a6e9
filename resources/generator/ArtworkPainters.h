#pragma once

#include "ui/controls/VnxRotarySliderType.h"

#include <juce_graphics/juce_graphics.h>

// One painter per kind of picture. Each draws into an image of the artwork table's exact size.
namespace ArtworkPainters
{
    void paintPanel (juce::Image& image);
    void paintKnobStrip (juce::Image& image, VnxRotarySliderType type);

    enum class SwitchState
    {
        off,
        pressed,
        on,
        onSecondColour
    };
    void paintSwitch (juce::Image& image, SwitchState state);

    enum class LampState
    {
        dark,
        litExpander,
        litCompressor
    };
    void paintLamp (juce::Image& image, LampState state);

    void paintWaitingAnimation (juce::Image& image, int frameHeight, int frameCount);

    // The folder icon as an SVG document.
    juce::String folderIconSvg();
} // namespace ArtworkPainters
