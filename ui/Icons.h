#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// Small SVG documents for icon buttons, filled with the light grey of the window's icons.
namespace Icons
{
    // A floppy disk, the preset bar's save symbol. 48 x 48.
    extern const std::string DiskIconSvg;

    // A cog wheel, the settings button. 48 x 48 with the view box 0 96 960 960.
    extern const std::string GearIconSvg;

    // Arrows bending back (undo) and forward (redo), the preset bar's undo buttons. 48 x 48.
    extern const std::string UndoIconSvg;
    extern const std::string RedoIconSvg;

    // A drawable of one of these documents; nullptr when the text does not parse.
    std::unique_ptr<juce::Drawable> createDrawable (const std::string& svg);
} // namespace Icons
