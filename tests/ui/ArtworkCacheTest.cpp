/*
 * Compares pixels to check the artwork codec, the shared frame cache and the prepared panel
 * background. The codec cases encode a small generated strip and decode it again, intact or
 * damaged. The cache and panel cases use the program's own artwork, with decodeWhole or
 * decodeFrame giving the reference picture. The cache is shared by the whole process, so cases
 * that depend on its contents clear it first or let the last lease empty it. Panel pictures arrive
 * asynchronously, so those cases must run the message loop until isComplete before they look at
 * pixels.
 */
#include "UiTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "ui/VnxArtworkCodec.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxPanelBackground.h"
#include "ui/VnxPanelPreparation.h"

#include <gtest/gtest.h>

#include <thread>

using VnxArtwork::Role;

namespace
{
    // Three frames of 5 x 4 with distinct pixels in each.
    juce::Image testStrip (juce::Image::PixelFormat format)
    {
        juce::Image image (format, 5, 12, true, juce::SoftwareImageType());
        // The largest channel values are 4 * 40 = 160, 11 * 20 = 220 and 60 + 11 * 10 = 170, so no
        // cast to uint8_t wraps. In ARGB each row has its own alpha, from 60 to 170, so partly
        // transparent pixels are covered too.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((uint8_t) (x * 40), (uint8_t) (y * 20), (uint8_t) (x + y), (uint8_t) (format == juce::Image::RGB ? 255 : 60 + y * 10)));
        return image;
    }

    // An invalid image matches nothing, not even another invalid one, so two failed decodes cannot
    // pass as equal.
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        return a.isValid() && b.isValid() && UiTestSupport::countDifferentPixels (a, b) == 0;
    }
} // namespace

TEST (ArtworkCodec, EveryFrameComesBackAsItWasDrawn)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        SCOPED_TRACE ((int) format);
        const auto strip = testStrip (format);
        const auto encoded = VnxArtworkCodec::encode (strip, 4);
        ASSERT_FALSE (encoded.isEmpty());

        const auto info = VnxArtworkCodec::readInfo (encoded.getData(), encoded.getSize());
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (info->format, format);
        EXPECT_EQ (info->width, 5);
        EXPECT_EQ (info->frameHeight, 4);
        EXPECT_EQ (info->frameCount, 3);

        // Frame k starts at row 4 * k of the strip: frame 2 is rows 8 to 11.
        for (int k = 0; k < 3; ++k)
        {
            const auto frame = VnxArtworkCodec::decodeFrame (encoded.getData(), encoded.getSize(), k);
            EXPECT_EQ (frame.getFormat(), format);
            EXPECT_TRUE (samePixels (frame, strip.getClippedImage ({ 0, 4 * k, 5, 4 }))) << "frame " << k;
        }
        // Valid indices are 0 to 2. One past the end and a negative index must both give an
        // invalid image.
        EXPECT_FALSE (VnxArtworkCodec::decodeFrame (encoded.getData(), encoded.getSize(), 3).isValid());
        EXPECT_FALSE (VnxArtworkCodec::decodeFrame (encoded.getData(), encoded.getSize(), -1).isValid());
    }

    EXPECT_TRUE (VnxArtworkCodec::encode (testStrip (juce::Image::ARGB), 5).isEmpty()); // 12 rows are not frames of 5
}

TEST (ArtworkCodec, DamagedDataGivesNoPicture)
{
    const auto good = VnxArtworkCodec::encode (testStrip (juce::Image::ARGB), 4);
    // Each case damages its own copy, so the kinds of damage never add up and good stays intact.
    const auto damaged = [&] (std::function<void (juce::MemoryBlock&)> damage) {
        auto copy = good;
        damage (copy);
        return copy;
    };
    // Writes v with its lowest byte first, whatever the byte order of the machine: the value 3 at
    // position 12 becomes the bytes 3, 0, 0, 0.
    auto setUint32 = [] (juce::MemoryBlock& b, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = (char) (v >> (8 * i));
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // The positions follow the encoded layout and must change with it: the magic starts at 0, the
    // version is at 4, the pixel size at 5, the width at 8, the frame height at 12 and the frame
    // count at 16, while 28 and 32 lie in the offset table. The last case inverts every third byte
    // from 40 on, which is certain to change each byte it touches.
    const Case cases[] = {
        { "empty", {} },
        { "header cut short", damaged ([] (auto& b) { b.setSize (10); }) },
        { "offset table cut short", damaged ([] (auto& b) { b.setSize (24); }) },
        { "last frame cut short", damaged ([] (auto& b) { b.setSize (b.getSize() - 3); }) },
        { "wrong magic", damaged ([] (auto& b) { b[0] = 'X'; }) },
        { "unknown version", damaged ([] (auto& b) { b[4] = 9; }) },
        { "unknown pixel size", damaged ([] (auto& b) { b[5] = 2; }) },
        { "huge width", damaged ([&] (auto& b) { setUint32 (b, 8, 0x7fffffff); }) },
        { "no frames", damaged ([&] (auto& b) { setUint32 (b, 16, 0); }) },
        { "frame size not the picture's", damaged ([&] (auto& b) { setUint32 (b, 12, 3); }) },
        { "offsets backwards", damaged ([&] (auto& b) { setUint32 (b, 28, 0); }) },
        { "offset beyond the data", damaged ([&] (auto& b) { setUint32 (b, 32, 1u << 30); }) },
        { "compressed bytes garbled", damaged ([] (auto& b) { for (size_t i = 40; i < b.getSize(); i += 3) b[i] = (char) ~b[i]; }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At least one of the three frames must fail, or the damage went unnoticed. The others may
        // survive: with 3 bytes cut from the end, frames 0 and 1 may still decode.
        int missing = 0;
        for (int k = 0; k < 3; ++k)
        {
            // Either nothing, or (for damage that misses frame k) exactly the frame as drawn.
            const auto frame = VnxArtworkCodec::decodeFrame (c.data.getData(), c.data.getSize(), k);
            if (! frame.isValid())
                ++missing;
            else
                EXPECT_TRUE (samePixels (frame, testStrip (juce::Image::ARGB).getClippedImage ({ 0, 4 * k, 5, 4 }))) << "frame " << k;
        }
        EXPECT_GT (missing, 0);
    }
}

TEST (ArtworkCache, FramesDecodedOnAnotherThreadMatchTheWholeStrip)
{
    // One frame of each strip, fetched on a thread that is not the message thread, against the
    // same rows of the whole strip decoded directly.
    struct Strip
    {
        Role role;
        int frame;
    };
    // Indices count from 0. Some are the last frame of their strip, such as 3 of four, 7 of eight
    // and 12 of thirteen; others lie inside it.
    const Strip strips[] = {
        { Role::fourStepStrip, 3 },
        { Role::sixStepStrip, 2 },
        { Role::eightStepStrip, 7 },
        { Role::thirteenStepStrip, 6 },
        { Role::thirteenStepAltStrip, 12 },
        { Role::continuousStrip, 101 },
        { Role::waitingAnimation, 17 },
    };

    // Without this, frames cached by an earlier test could be handed out and the worker would
    // decode nothing itself.
    VnxImageCache::clear();
    std::vector<juce::Image> fetched;
    std::thread worker ([&] {
        for (const auto& s : strips)
            fetched.push_back (VnxImageCache::frame (s.role, s.frame));
    });
    // fetched has no lock. The join ends the worker's writes before the first read below.
    worker.join();

    for (size_t i = 0; i < std::size (strips); ++i)
    {
        const auto& entry = VnxArtwork::entry (strips[i].role);
        SCOPED_TRACE (entry.fileName);
        const auto whole = VnxImageCache::decodeWhole (strips[i].role);
        // Frames are stacked downwards, so frame 101 of a strip with 360-row frames starts at row
        // 101 * 360 = 36360.
        EXPECT_TRUE (samePixels (fetched[i], whole.getClippedImage ({ 0, strips[i].frame * entry.frameHeight, entry.width, entry.frameHeight })));
        // Later requests share the cached pixels.
        EXPECT_EQ (VnxImageCache::frame (strips[i].role, strips[i].frame).getPixelData(), fetched[i].getPixelData());
    }
}

TEST (ArtworkCache, StaysWithinItsBudgetWhileEveryFrameIsShown)
{
    VnxImageCache::clear();
    // At 4 bytes a pixel, 128 frames of 360 x 360 take 66,355,200 bytes, and the 36 animation
    // frames of 512 x 512 take another 37,748,736.
    for (int k = 0; k < VnxArtwork::entry (Role::continuousStrip).frameCount; ++k)
        ASSERT_TRUE (VnxImageCache::frame (Role::continuousStrip, k).isValid());
    for (int k = 0; k < VnxArtwork::entry (Role::waitingAnimation).frameCount; ++k)
        ASSERT_TRUE (VnxImageCache::frame (Role::waitingAnimation, k).isValid());

    EXPECT_LE (VnxImageCache::bytesHeld(), VnxImageCache::ByteBudget);
    // The upper limit alone would also pass for a cache that kept next to nothing.
    EXPECT_GT (VnxImageCache::bytesHeld(), VnxImageCache::ByteBudget / 2);
    VnxImageCache::clear();
    EXPECT_EQ (VnxImageCache::bytesHeld(), 0u);
}

TEST (PanelPreparation, GivesTheWindowThePixelsOfTheFullPictureStretched)
{
    // What the window showed when it stretched the full-size picture itself.
    const auto full = VnxImageCache::decodeFrame (Role::panel, 0);
    ASSERT_TRUE (full.isValid());

    // The second size is three quarters of the first, with 145.5 cut to 145, and the third is four
    // times the first, so both shrinking and enlarging relative to the first are compared.
    for (const auto& size : { juce::Point<int> (1324, 194), juce::Point<int> (993, 145), juce::Point<int> (5296, 776) })
    {
        SCOPED_TRACE (size.toString());
        juce::ImageComponent stretched;
        stretched.setImage (full, juce::RectanglePlacement::stretchToFit);
        stretched.setSize (size.x, size.y);
        const auto expected = UiTestSupport::snapshot (stretched);

        VnxPanelBackground background;
        background.setSize (size.x, size.y);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return background.isComplete(); }));
        // The same colours everywhere; the copy is opaque to its last column, where the
        // stretched picture let 1 % of whatever lay behind the window show through.
        const auto got = UiTestSupport::snapshot (background);
        // Colour and opacity are counted apart: both pixels get alpha 255 before they are
        // compared, so a difference in alpha alone shows up only in notOpaque.
        int differentColours = 0, notOpaque = 0;
        for (int y = 0; y < got.getHeight(); ++y)
            for (int x = 0; x < got.getWidth(); ++x)
            {
                differentColours += got.getPixelAt (x, y).withAlpha ((uint8_t) 255) != expected.getPixelAt (x, y).withAlpha ((uint8_t) 255) ? 1 : 0;
                notOpaque += got.getPixelAt (x, y).isOpaque() ? 0 : 1;
            }
        EXPECT_EQ (differentColours, 0);
        EXPECT_EQ (notOpaque, 0);
    }
}

TEST (PanelPreparation, ShowsAPlaceholderUntilReadyAndThenCompletesItself)
{
    // The optional lets the background be created while the hold is in force and still outlive it.
    std::optional<VnxPanelBackground> background;
    {
        // Taken before the background exists, so that no preparation can complete ahead of the
        // checks in this block.
        const VnxPanelPreparation::ScopedHoldForTesting hold;
        background.emplace();
        background->setSize (200, 30);
        // The condition never holds, so the loop runs for the full 30 ms. A picture that was not
        // held back would have this time to arrive.
        MessageLoop::runUntil ([] { return false; }, std::chrono::milliseconds (30));
        EXPECT_FALSE (background->isComplete());

        const auto waiting = UiTestSupport::snapshot (*background);
        for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (199, 29), juce::Point<int> (100, 15) })
            EXPECT_EQ (waiting.getPixelAt (p.x, p.y), VnxPanelBackground::PlaceholderColour);
    }

    // The hold is gone, and nothing asks the background again: it has to finish by itself.
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return background->isComplete(); }));
    EXPECT_EQ (background->getImage().getBounds(), juce::Rectangle<int> (200, 30));

    // A new size keeps the old picture stretched until its own arrives.
    background->setSize (400, 60);
    EXPECT_TRUE (background->getImage().isValid());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return background->isComplete(); }));
    EXPECT_EQ (background->getImage().getBounds(), juce::Rectangle<int> (400, 60));
}

TEST (PanelPreparation, ReleasesEverythingWithTheLastLease)
{
    {
        // Locals are destroyed in reverse order, so the background goes before this lease does.
        VnxPanelPreparation::Lease lease;
        lease.prepare();
        VnxPanelBackground background;
        background.setSize (100, 15);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return background.isComplete(); }));
        ASSERT_TRUE (VnxImageCache::frame (Role::sixStepStrip, 1).isValid());
        // Shows that there was something to release; otherwise the zero below would prove nothing.
        EXPECT_GT (VnxImageCache::bytesHeld(), 0u);
    }
    // This holds only while no other lease is alive in the process, so a test that kept one would
    // break it.
    EXPECT_EQ (VnxImageCache::bytesHeld(), 0u);

    // Leases that go while the thread is still at work are just as safe.
    for (int i = 0; i < 10; ++i)
    {
        // Each pass asks for a new width, 300 to 309, and drops its lease without waiting for the
        // result.
        VnxPanelPreparation::Lease lease;
        lease.prepare();
        lease.panelAt (300 + i, 40);
    }
    MessageLoop::runUntil ([] { return false; }, std::chrono::milliseconds (20)); // announcements that find nobody
}
