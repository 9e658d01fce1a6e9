#pragma once

#include <string>

// Small SVG documents for icon buttons, filled with the light grey of the window's icons.
namespace Icons
{
    // A floppy disk, the preset bar's save symbol. 48 x 48.
    extern const std::string DiskIconSvg;

    // A cog wheel, the settings button. 48 x 48 with the view box 0 96 960 960.
    extern const std::string GearIconSvg;
} // namespace Icons
