#pragma once

#include <array>
#include <string_view>

// The embedded images: one row per role with its file name and pixel geometry. The artwork
// generator draws every file of this table at exactly this geometry, and the program finds each
// resource through it (VnxImageCache). Film strips stack their frames from the top; ".vxi" files
// hold each frame separately (VnxArtworkCodec), so that a frame decodes without the others.
namespace VnxArtwork
{
    enum class Role
    {
        panel,
        largeSwitchOff,
        largeSwitchPressed,
        largeSwitchOn,
        switchOff,
        switchPressed,
        switchOn,
        switchOnSecondColour,
        folderIcon,
        fourStepStrip,
        sixStepStrip,
        eightStepStrip,
        thirteenStepStrip,
        thirteenStepAltStrip,
        continuousStrip,
        lampDark,
        lampLitExpander,   // lit while "Expander Mode" is on
        lampLitCompressor, // lit while it is off
        waitingAnimation,
    };

    struct Entry
    {
        Role role;
        const char* fileName; // embedded as the resource named like the file, "." replaced by "_"
        int width;
        int frameHeight;
        int frameCount;

        constexpr int height() const { return frameHeight * frameCount; }
        constexpr bool isSvg() const
        {
            const std::string_view name { fileName };
            return name.ends_with (".svg");
        }
    };

    // The folder icon is an SVG document; its width and height are its view box.
    inline constexpr std::array<Entry, 19> Table { {
        { Role::panel, "panel.vxi", 5296, 776, 1 },
        { Role::largeSwitchOff, "largeSwitchOff.vxi", 350, 350, 1 },
        { Role::largeSwitchPressed, "largeSwitchPressed.vxi", 350, 350, 1 },
        { Role::largeSwitchOn, "largeSwitchOn.vxi", 350, 350, 1 },
        { Role::switchOff, "switchOff.vxi", 150, 150, 1 },
        { Role::switchPressed, "switchPressed.vxi", 150, 150, 1 },
        { Role::switchOn, "switchOn.vxi", 150, 150, 1 },
        { Role::switchOnSecondColour, "switchOnSecondColour.vxi", 150, 150, 1 },
        { Role::folderIcon, "folderIcon.svg", 512, 512, 1 },
        { Role::fourStepStrip, "fourStepStrip.vxi", 330, 310, 4 },
        { Role::sixStepStrip, "sixStepStrip.vxi", 330, 310, 6 },
        { Role::eightStepStrip, "eightStepStrip.vxi", 330, 310, 8 },
        { Role::thirteenStepStrip, "thirteenStepStrip.vxi", 360, 360, 13 },
        { Role::thirteenStepAltStrip, "thirteenStepAltStrip.vxi", 360, 360, 13 },
        { Role::continuousStrip, "continuousStrip.vxi", 360, 360, 128 },
        { Role::lampDark, "lampDark.vxi", 60, 60, 1 },
        { Role::lampLitExpander, "lampLitExpander.vxi", 60, 60, 1 },
        { Role::lampLitCompressor, "lampLitCompressor.vxi", 60, 60, 1 },
        { Role::waitingAnimation, "waitingAnimation.vxi", 512, 512, 36 },
    } };

    constexpr const Entry& entry (Role role)
    {
        return Table[(size_t) role];
    }

    // Rows follow the enumeration's order, so that entry() is a plain index.
    constexpr bool tableFollowsRoleOrder()
    {
        for (size_t i = 0; i < Table.size(); ++i)
            if ((size_t) Table[i].role != i)
                return false;
        return true;
    }
    static_assert (tableFollowsRoleOrder());
} // namespace VnxArtwork
