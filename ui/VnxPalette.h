#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's own colours, named once. The artwork generator keeps the plate's colours in its
// own style table; these are the colours the window draws itself (boxes, menus, veils, texts).
namespace VnxPalette
{
    inline const juce::Colour restingGrey { 0xff4d4d4d };   // box and menu backgrounds, tooltips
    inline const juce::Colour highlightGrey { 0xff757575 }; // a box under the mouse
    inline const juce::Colour pressedGrey { 0xffdedede };   // pressed buttons, arrows
    inline const juce::Colour lightText { 0xffd9d9d9 };     // messages, tooltip text and outline
    inline const juce::Colour veil { 0xe6000000 };          // overlays and disabled controls
    inline const juce::Colour attention { 0xffe0902a };     // something waits for the user (the panel's amber)
    inline const juce::Colour lit { 0xffe0902a };           // a switch that is on, like the panel's lamps
} // namespace VnxPalette
