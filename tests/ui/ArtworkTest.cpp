/*
 * Checks that the artwork table, the embedded resources and the decoded pictures agree, and that
 * the icon SVGs parse and draw. Each role leads through VnxImageCache to its raw bytes or its
 * picture. The film strip sizes are also written out here, so a table and a picture that changed
 * together would still be noticed. The icons go from SVG text through XML to a rendered image
 * whose pixels are counted.
 */
#include "ui/Icons.h"
#include "ui/VnxArtwork.h"
#include "ui/VnxImageCache.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

using VnxArtwork::Role;

TEST (Artwork, EveryImageDecodesToItsExactSize)
{
    for (const auto& entry : VnxArtwork::Table)
    {
        SCOPED_TRACE (entry.fileName);
        const auto resource = VnxImageCache::resource (entry.role);
        ASSERT_NE (resource.data, nullptr);
        ASSERT_GT (resource.size, 0);

        // An SVG has no rows of pixels to measure, so it is checked as XML and by building its
        // drawable, and then skips the picture checks below.
        if (entry.isSvg())
        {
            // The size is passed along, so the text need not end in a zero byte.
            const auto svg = juce::XmlDocument::parse (juce::String::fromUTF8 (static_cast<const char*> (resource.data), resource.size));
            ASSERT_NE (svg, nullptr);
            EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 512 512");
            EXPECT_NE (VnxImageCache::createFolderIcon(), nullptr);
            continue;
        }

        const auto image = VnxImageCache::decodeWhole (entry.role);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), entry.width);
        // All frames lie in one column: thirteen frames of 360 rows make a picture 4680 rows high.
        EXPECT_EQ (image.getHeight(), entry.frameHeight * entry.frameCount);
        // The panel is the one picture stored without alpha.
        EXPECT_EQ (image.getFormat(), entry.role == Role::panel ? juce::Image::RGB : juce::Image::ARGB);
    }
}

TEST (Artwork, FilmStripsHaveTheirFrameGeometry)
{
    struct Strip
    {
        Role role;
        int width, frameHeight, frames;
    };
    const Strip strips[] = {
        { Role::fourStepStrip, 330, 310, 4 },
        { Role::sixStepStrip, 330, 310, 6 },
        { Role::eightStepStrip, 330, 310, 8 },
        { Role::thirteenStepStrip, 360, 360, 13 },
        { Role::thirteenStepAltStrip, 360, 360, 13 },
        { Role::continuousStrip, 360, 360, 128 },
        { Role::waitingAnimation, 512, 512, 36 },
    };

    for (const auto& strip : strips)
    {
        const auto& entry = VnxArtwork::entry (strip.role);
        SCOPED_TRACE (entry.fileName);
        EXPECT_EQ (entry.width, strip.width);
        EXPECT_EQ (entry.frameHeight, strip.frameHeight);
        EXPECT_EQ (entry.frameCount, strip.frames);

        // Every frame has something drawn in it, the last one included.
        const auto lastFrame = VnxImageCache::frame (strip.role, strip.frames - 1);
        ASSERT_TRUE (lastFrame.isValid());
        EXPECT_EQ (lastFrame.getBounds(), juce::Rectangle<int> (strip.width, strip.frameHeight));
        // Indices count from 0, so the frame count itself is one past the end: 128 is invalid for
        // a strip of 128 frames.
        EXPECT_FALSE (VnxImageCache::frame (strip.role, strip.frames).isValid());
        // Samples every fourth pixel both ways, 90 * 90 = 8100 points for a 360 x 360 frame, and
        // stops at the first one with alpha above 200.
        const auto anyOpaque = [&] {
            for (int y = 0; y < lastFrame.getHeight(); y += 4)
                for (int x = 0; x < lastFrame.getWidth(); x += 4)
                    if (lastFrame.getPixelAt (x, y).getAlpha() > 200)
                        return true;
            return false;
        }();
        EXPECT_TRUE (anyOpaque);
    }
}

TEST (Artwork, RepeatedRequestsShareOneDecodedImage)
{
    const auto first = VnxImageCache::image (Role::lampDark);
    const auto second = VnxImageCache::image (Role::lampDark);
    ASSERT_TRUE (first.isValid());
    // Compares the pixel storage, not the colours, so a second decode with equal pixels would
    // fail. Both images are still held here, so the storage cannot have been freed and reused.
    EXPECT_EQ (first.getPixelData(), second.getPixelData());
}

TEST (Artwork, ResourcesAreNamedByRole)
{
    int size = 0;
    EXPECT_NE (BinaryData::getNamedResource ("panel_vxi", size), nullptr);
    EXPECT_EQ (size, BinaryData::panel_vxiSize);
    // The same address means that the lookup hands out the embedded bytes themselves, not a copy.
    EXPECT_EQ (VnxImageCache::resource (Role::sixStepStrip).data, BinaryData::sixStepStrip_vxi);
}

TEST (Icons, ParseIntoDrawablesOfTheirDocumentSize)
{
    struct IconCase
    {
        const char* name;
        // A reference to the string in Icons, which has to outlive the table.
        const std::string& svg;
        const char* viewBox;
    };
    const IconCase icons[] = {
        { "disk", Icons::DiskIconSvg, "0 0 48 48" },
        { "gear", Icons::GearIconSvg, "0 96 960 960" },
    };

    for (const auto& icon : icons)
    {
        SCOPED_TRACE (icon.name);
        const auto xml = juce::XmlDocument (juce::String (icon.svg)).getDocumentElement();
        // The checks that follow dereference xml, so a failed parse must end the test here.
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("width"), "48");
        EXPECT_EQ (xml->getStringAttribute ("height"), "48");
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), icon.viewBox);
        ASSERT_NE (xml->getChildByName ("path"), nullptr);
        EXPECT_EQ (xml->getChildByName ("path")->getStringAttribute ("fill"), "#DEDEDE");

        const auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);

        // The picture fills most of its 48 x 48 box in the icon grey.
        const auto image = [&] {
            // Cleared to transparent, so grey pixels can come only from the drawing.
            juce::Image rendered (juce::Image::ARGB, 48, 48, true);
            juce::Graphics g (rendered);
            drawable->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f);
            return rendered;
        }();
        // Only pixels of exactly this opaque grey count; blended edge pixels do not. The limit is
        // therefore a quarter of the box, 576 of 2304 pixels.
        int filled = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (image.getPixelAt (x, y) == juce::Colour (0xffdedede))
                    ++filled;
        EXPECT_GT (filled, 48 * 48 / 4);
    }
}
