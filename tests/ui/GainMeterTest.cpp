#include "UiTestSupport.h"

#include "tests/support/MessageLoop.h"
#include "ui/VnxImageCache.h"
#include "ui/controls/GrovikGainMeter.h"

#include <gtest/gtest.h>

#include <thread>

TEST (LinearIntegerSmoother, RampsInEqualStepsAndLandsOnTheTarget)
{
    LinearIntegerSmoother smoother;
    smoother.reset (2);
    smoother.setCurrentAndTarget (601);

    smoother.setTarget (100); // step (100 - 601) / 2 = -250
    EXPECT_EQ (smoother.getNextValue(), 351);
    EXPECT_EQ (smoother.getNextValue(), 100);
    EXPECT_EQ (smoother.getNextValue(), 100);

    // Truncating steps still end exactly on the target.
    smoother.reset (3);
    smoother.setCurrentAndTarget (0);
    smoother.setTarget (10);
    EXPECT_EQ (smoother.getNextValue(), 3);
    EXPECT_EQ (smoother.getNextValue(), 6);
    EXPECT_EQ (smoother.getNextValue(), 10);

    // Without steps a new target is taken at once; the same target again changes nothing.
    smoother.reset (0);
    smoother.setTarget (42);
    EXPECT_EQ (smoother.getCurrentValue(), 42);
    smoother.reset (2);
    smoother.setTarget (42);
    EXPECT_EQ (smoother.getNextValue(), 42);
}

namespace
{
    // A meter at four times its design grid, so that every lamp is drawn at 60 x 60 pixels.
    struct MeterFixture : public ::testing::Test
    {
        juce::AudioParameterBool expander { juce::ParameterID { "5", 1 }, "Expander Mode", false };
        GrovikGainMeter meter { 22, &expander };

        MeterFixture()
        {
            meter.setSize (724, 476);
        }

        enum class Lamp
        {
            dark,
            red,
            green,
            unknown
        };

        static Lamp classify (juce::Colour pixel)
        {
            using VnxArtwork::Role;
            const std::pair<Role, Lamp> lamps[] = { { Role::lampDark, Lamp::dark }, { Role::lampLitCompressor, Lamp::red }, { Role::lampLitExpander, Lamp::green } };
            for (const auto& [role, lamp] : lamps)
            {
                const auto image = VnxImageCache::image (role);
                if (UiTestSupport::coloursClose (pixel, image.getPixelAt (30, 30), 8))
                    return lamp;
            }
            return Lamp::unknown;
        }

        // One step of the display (what the posted update or the fall timer does) and a paint;
        // the lamps of both arcs, bottom to top. Mirrored pairs must agree.
        std::vector<Lamp> paint()
        {
            meter.advanceDisplay();
            const auto image = UiTestSupport::snapshot (meter);
            std::vector<Lamp> lamps;
            for (size_t i = 0; i < GrovikGainMeter::Positions.size(); ++i)
            {
                const auto left = meter.getLampBounds (i, false).getCentre().toInt();
                const auto right = meter.getLampBounds (i, true).getCentre().toInt();
                const auto lamp = classify (image.getPixelAt (left.x, left.y));
                EXPECT_EQ (lamp, classify (image.getPixelAt (right.x, right.y))) << "pair " << i + 1;
                lamps.push_back (lamp);
            }
            return lamps;
        }

        static std::vector<Lamp> lit (int pairs, Lamp colour = Lamp::red)
        {
            std::vector<Lamp> lamps (12, Lamp::dark);
            std::fill_n (lamps.begin(), pairs, colour);
            return lamps;
        }
    };
} // namespace

TEST_F (MeterFixture, DarkBeforeTheFirstReading)
{
    EXPECT_EQ (paint(), lit (0));
    EXPECT_EQ (meter.getCurrentValue(), 0);
    EXPECT_EQ (meter.getControlId(), 22);
}

TEST_F (MeterFixture, LampsLightFromTheirThresholds)
{
    const std::pair<uint16_t, int> cases[] = { { 50, 0 }, { 51, 1 }, { 254, 4 }, { 255, 5 }, { 1020, 11 }, { 1021, 12 }, { 65535, 12 } };
    for (const auto& [reading, pairs] : cases)
    {
        SCOPED_TRACE (reading);
        meter.setMeterValue (0);
        paint();
        paint();
        meter.setMeterValue (reading);
        EXPECT_EQ (paint(), lit (pairs));
    }
}

TEST_F (MeterFixture, RisesAtOnceAndFallsInTwoPaints)
{
    meter.setMeterValue (0);
    meter.setMeterValue (600);
    EXPECT_EQ (paint(), lit (9)); // 600: up to the threshold 510

    meter.setMeterValue (601);
    paint();
    meter.setMeterValue (100);
    EXPECT_EQ (meter.getCurrentValue(), 100); // the reading, not what is drawn
    EXPECT_EQ (paint(), lit (6));             // 351
    EXPECT_EQ (paint(), lit (1));             // 100
    EXPECT_EQ (paint(), lit (1));
}

TEST_F (MeterFixture, ExpanderModeChangesTheColourAtTheNextPaint)
{
    meter.setMeterValue (300);
    EXPECT_EQ (paint(), lit (5, Lamp::red));

    expander.setValueNotifyingHost (1.0f);
    EXPECT_EQ (paint(), lit (5, Lamp::green));
}

TEST_F (MeterFixture, ReadingsFromAnotherThreadWhilePainting)
{
    std::atomic<bool> done { false };
    std::thread receiver ([&] {
        for (int i = 0; i < 20000; ++i)
            meter.setMeterValue ((uint16_t) (i % 1100));
        done = true; });

    while (! done)
        paint();
    receiver.join();

    meter.setMeterValue (1021);
    EXPECT_EQ (paint(), lit (12));
}

TEST_F (MeterFixture, RunsNothingWhileTheReadingStandsStill)
{
    // A rise shows through one posted update and leaves no timer behind; a fall runs the timer
    // only until it lands; a repeated reading schedules nothing.
    EXPECT_FALSE (meter.isTimerRunning());
    meter.setMeterValue (600);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return meter.getShownValue() == 600; }));
    EXPECT_FALSE (meter.isTimerRunning());

    meter.setMeterValue (100);
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return meter.getShownValue() == 100; }));
    EXPECT_FALSE (meter.isTimerRunning());

    meter.setMeterValue (100);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (meter.isTimerRunning());
    EXPECT_EQ (meter.getShownValue(), 100);
}
