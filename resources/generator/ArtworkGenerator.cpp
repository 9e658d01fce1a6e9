// Draws every picture of the artwork table into a folder: the build embeds the files it writes.
// Usage: grovik_artwork_generator <output folder> <regular font file> <bold font file>

#include "ArtworkPainters.h"
#include "ArtworkStyle.h"

#include "ui/VnxArtwork.h"
#include "ui/VnxArtworkCodec.h"

#include <iostream>

namespace
{
    using VnxArtwork::Role;

    // Picks the painter for a role. Large and small switch roles share one painter because it
    // takes every size from the image's width. Only the waiting animation needs the entry, for its
    // frame layout; knob strips get theirs from the knob type. The folder icon's case stays empty
    // because writeEntry handles SVG entries before it creates an image.
    void paintRole (Role role, juce::Image& image, const VnxArtwork::Entry& entry)
    {
        using namespace ArtworkPainters;

        switch (role)
        {
            case Role::panel:
                paintPanel (image);
                break;
            case Role::largeSwitchOff:
            case Role::switchOff:
                paintSwitch (image, SwitchState::off);
                break;
            case Role::largeSwitchPressed:
            case Role::switchPressed:
                paintSwitch (image, SwitchState::pressed);
                break;
            case Role::largeSwitchOn:
            case Role::switchOn:
                paintSwitch (image, SwitchState::on);
                break;
            case Role::switchOnSecondColour:
                paintSwitch (image, SwitchState::onSecondColour);
                break;
            case Role::fourStepStrip:
                paintKnobStrip (image, VnxRotarySliderType::fourStep);
                break;
            case Role::sixStepStrip:
                paintKnobStrip (image, VnxRotarySliderType::sixStep);
                break;
            case Role::eightStepStrip:
                paintKnobStrip (image, VnxRotarySliderType::eightStep);
                break;
            case Role::thirteenStepStrip:
                paintKnobStrip (image, VnxRotarySliderType::thirteenStep);
                break;
            case Role::thirteenStepAltStrip:
                paintKnobStrip (image, VnxRotarySliderType::thirteenStepAlt);
                break;
            case Role::continuousStrip:
                paintKnobStrip (image, VnxRotarySliderType::continuous);
                break;
            case Role::lampDark:
                paintLamp (image, LampState::dark);
                break;
            case Role::lampLitExpander:
                paintLamp (image, LampState::litExpander);
                break;
            case Role::lampLitCompressor:
                paintLamp (image, LampState::litCompressor);
                break;
            case Role::waitingAnimation:
                paintWaitingAnimation (image, entry.frameHeight, entry.frameCount);
                break;
            case Role::folderIcon:
                break;
        }
    }

    // An empty encoding counts as a failure and is tested first, so a file already at that path is
    // left as it was instead of being replaced by an empty one.
    bool writeEncoded (const juce::Image& image, int frameHeight, const juce::File& file)
    {
        const auto encoded = VnxArtworkCodec::encode (image, frameHeight);
        return ! encoded.isEmpty() && file.replaceWithData (encoded.getData(), encoded.getSize());
    }

    // Writes one table entry: an SVG entry as text, any other as a freshly painted and encoded
    // image. False means the file could not be produced.
    bool writeEntry (const VnxArtwork::Entry& entry, const juce::File& folder)
    {
        const auto file = folder.getChildFile (entry.fileName);

        if (entry.isSvg())
            return file.replaceWithText (ArtworkPainters::folderIconSvg());

        // Only the panel is opaque; everything else is drawn over it.
        const auto format = entry.role == Role::panel ? juce::Image::RGB : juce::Image::ARGB;
        // The image starts cleared, which leaves an ARGB picture transparent wherever its painter
        // draws nothing. The software image type keeps drawing in JUCE's own renderer rather than
        // a platform one.
        juce::Image image (format, entry.width, entry.height(), true, juce::SoftwareImageType());
        paintRole (entry.role, image, entry);
        return writeEncoded (image, entry.frameHeight, file);
    }
} // namespace

int main (int argc, char* argv[])
{
    // Three arguments plus the program name make four. A wrong call returns 2, a failed step
    // returns 1, so a build script can tell them apart.
    if (argc != 4)
    {
        std::cerr << "usage: grovik_artwork_generator <output folder> <regular font> <bold font>\n";
        return 2;
    }

    // A relative folder is resolved against the working directory; an absolute path is used as it
    // stands.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << argv[1] << "\n";
        return 1;
    }

    // The fonts must be loaded before the loop below, because the panel painter measures and draws
    // text with them.
    if (! ArtworkStyle::loadFonts (juce::File (argv[2]), juce::File (argv[3])))
    {
        std::cerr << "cannot load the fonts " << argv[2] << " and " << argv[3] << "\n";
        return 1;
    }

    // The first failure ends the run. Files written before it stay in the folder, so only exit
    // code 0 means a complete set.
    for (const auto& entry : VnxArtwork::Table)
    {
        if (! writeEntry (entry, folder))
        {
            std::cerr << "cannot write " << entry.fileName << "\n";
            return 1;
        }
    }
    return 0;
}
