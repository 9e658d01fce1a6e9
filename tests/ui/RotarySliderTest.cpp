/*
 * Checks a rotary knob from four sides: where its LEDs take clicks, which step a click or a double
 * click selects, which text a step shows and which film strip frame is drawn. LED positions are
 * fractions of the knob's size, and the tests scale them to pixels of the knob or of a frame, so
 * one set of positions serves both the clicks and the pictures. Tests of panel behaviour go
 * through PanelKnob, which takes type, texts and range from the control id; tests of geometry and
 * frames build a bare knob from its type. Values are whole steps throughout, and the texts are
 * looked up by step.
 */
#include "UiTestSupport.h"

#include "ui/GrovikPanelLayout.h"
#include "ui/VnxImageCache.h"
#include "ui/VnxLookAndFeel.h"
#include "ui/controls/GrovikKnobTexts.h"
#include "ui/controls/VnxRotarySlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // A panel knob as the editor makes it: its texts, and the range its attachment gives.
    struct PanelKnob
    {
        // Declared before the knob, which is given its address: members are built in this order
        // and destroyed in reverse, so the look and feel outlives the knob.
        VnxLookAndFeel lookAndFeel;
        VnxRotarySlider knob;

        // The id must belong to a knob, because the result of findKnob is dereferenced without a
        // check.
        explicit PanelKnob (int controlId, int width = 360, int height = 360)
            : knob (GrovikKnobTexts::findKnob (controlId)->type, (uint8_t) controlId, &lookAndFeel,
                    GrovikKnobTexts::forKnob (*GrovikKnobTexts::findKnob (controlId)))
        {
            const auto& geometry = geometryOf (knob.getType());
            // One value per text: the range runs from 0 to the highest text index in whole steps,
            // so a knob value can be used directly as an index.
            knob.setRange (0.0, geometry.highestTextIndex, 1.0);
            knob.setSize (width, height);
        }

        ~PanelKnob() { knob.setLookAndFeel (nullptr); }

        // Turns an LED's fractional centre into pixels of the knob at its present size; at 360 x
        // 360 a fraction of 0.5 becomes 180. The index isn't checked.
        juce::Point<float> ledPixel (size_t led) const
        {
            const auto fraction = knob.getLedPositions()[led];
            return { fraction.x * (float) knob.getWidth(), fraction.y * (float) knob.getHeight() };
        }

        // Presses and releases at the same point with no drag between, which is the gesture that
        // may select an LED.
        void click (juce::Point<float> position)
        {
            knob.mouseDown (UiTestSupport::mouseEvent (knob, position));
            knob.mouseUp (UiTestSupport::mouseEvent (knob, position));
        }
    };

    // Builds a text table directly, without a control, so that a test can make the value list
    // shorter than the index range. Any nonzero hide value marks the text as hidden.
    VnxRotarySlider::LedStateText texts (int decimals, const char* unit, std::vector<float> values, int hide = 0)
    {
        VnxRotarySlider::LedStateText text;
        text.decimalPlaces = decimals;
        text.hideText = hide;
        text.unit = unit;
        text.values = std::move (values);
        return text;
    }
} // namespace

TEST (RotarySlider, LedCentresAndHitRadiusPerType)
{
    struct LedCase
    {
        VnxRotarySliderType type;
        size_t leds;
        float radius;
        juce::Point<float> first, last; // fractions of width and height
    };

    // Frames of types 0 to 2 are 330 x 310, so their ring is stretched by 330 / 310 in y.
    const auto stretch = 330.0f / 310.0f;
    // Angles run clockwise from the right, since y grows downwards. For 216 degrees on the
    // stretched ring, x is 0.5 - 0.397 * 0.809 = 0.179 and y is 0.5 - 0.397 * 0.588 * 1.065 =
    // 0.252, which is up and to the left.
    const auto at = [] (float degrees, float ring, float yScale) {
        const auto a = juce::degreesToRadians (degrees);
        return juce::Point<float> (0.5f + ring * std::cos (a), 0.5f + ring * std::sin (a) * yScale);
    };
    // The end angles follow from even spacing: 36 degrees between LEDs for 4, 6 and 8 of them, as
    // in (396 - 144) / 7, and 20 degrees for 13, as in (390 - 150) / 12. Angles past 360 simply
    // continue round the circle.
    const LedCase cases[] = {
        { VnxRotarySliderType::fourStep, 4, 0.12f, at (216, 0.397f, stretch), at (324, 0.397f, stretch) },
        { VnxRotarySliderType::sixStep, 6, 0.12f, at (216, 0.397f, stretch), at (396, 0.397f, stretch) },
        { VnxRotarySliderType::eightStep, 8, 0.12f, at (144, 0.397f, stretch), at (396, 0.397f, stretch) },
        { VnxRotarySliderType::thirteenStep, 13, 0.07f, at (150, 0.42f, 1.0f), at (390, 0.42f, 1.0f) },
        { VnxRotarySliderType::thirteenStepAlt, 13, 0.07f, at (150, 0.42f, 1.0f), at (390, 0.42f, 1.0f) },
        { VnxRotarySliderType::continuous, 13, 0.07f, at (150, 0.42f, 1.0f), at (390, 0.42f, 1.0f) },
    };

    VnxLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        VnxRotarySlider knob (c.type, 1, &lookAndFeel, {});
        knob.setLookAndFeel (nullptr);

        const auto& leds = knob.getLedPositions();
        // Stops here on a wrong count, because front and back below need a list that isn't empty.
        ASSERT_EQ (leds.size(), c.leds);
        EXPECT_FLOAT_EQ (knob.getLedRadius(), c.radius);
        EXPECT_NEAR (leds.front().x, c.first.x, 1e-5f);
        EXPECT_NEAR (leds.front().y, c.first.y, 1e-5f);
        EXPECT_NEAR (leds.back().x, c.last.x, 1e-5f);
        EXPECT_NEAR (leds.back().y, c.last.y, 1e-5f);
    }
}

TEST (RotarySlider, ClickingAnLedSelectsItsStep)
{
    struct ClickCase
    {
        int controlId;
        size_t led;
        double expected;
    };
    // The last LED need not be the last step: LED 12 of control 21 selects 240, while its texts go
    // on to step 255.
    const ClickCase cases[] = {
        { 21, 4, 80.0 }, // "Threshold": LED i is step 20 i
        { 21, 12, 240.0 },
        { 18, 4, 4.0 }, // "Makeup Gain"
        { 15, 3, 3.0 }, // four steps
        { 20, 7, 7.0 }, // eight steps
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.controlId);
        // A new knob for each case, so a value left by an earlier click can't pass for the result
        // of this one.
        PanelKnob panelKnob (c.controlId);
        panelKnob.click (panelKnob.ledPixel (c.led));
        EXPECT_EQ (panelKnob.knob.getValue(), c.expected);
    }
}

TEST (RotarySlider, ClickNearButOutsideAnLedOrAfterADragDoesNotJump)
{
    PanelKnob panelKnob (18);
    auto& knob = panelKnob.knob;
    // Starts at a step other than 4, the fifth LED's, so a jump to that LED would show.
    knob.setValue (2.0);

    // Just outside the hit radius (0.07 of 360 pixels is 25.2) of the fifth LED.
    const auto led = panelKnob.ledPixel (4);
    // Moved straight down, so the distance from the centre is exactly 25.5 pixels, 0.3 beyond the
    // radius.
    const auto outside = led.translated (0.0f, 25.5f);
    knob.mouseDown (UiTestSupport::mouseEvent (knob, outside));
    knob.mouseUp (UiTestSupport::mouseEvent (knob, outside));
    EXPECT_EQ (knob.getValue(), 2.0);

    // Pressed on the LED, dragged a little, released there: the drag decides, not the LED.
    knob.mouseDown (UiTestSupport::mouseEvent (knob, led));
    knob.mouseDrag (UiTestSupport::mouseEvent (knob, led.translated (0.0f, 1.0f), true, led));
    // The release is back at the LED's centre, so its position alone would select step 4; the drag
    // in between has to rule that out.
    knob.mouseUp (UiTestSupport::mouseEvent (knob, led, true, led));
    // Leaves open which value the small drag gives, and asks just that the LED's own step wasn't
    // taken.
    EXPECT_NE (knob.getValue(), 4.0);
}

TEST (RotarySlider, ValueTexts)
{
    struct TextCase
    {
        int controlId;
        int step;
        const char* expected;
    };
    // Control 21 isn't evenly spaced: from step 0 to 1 it gains 0.30 dB, from 126 to 127 it gains
    // 0.20 dB. Its texts therefore can't be worked out from the two ends of the range.
    const TextCase cases[] = {
        { 21, 0, "-35.00 dB" },
        { 21, 1, "-34.70 dB" },
        { 21, 63, "-17.60 dB" },
        { 21, 126, "-0.20 dB" },
        { 21, 127, "0.00 dB" },
        { 21, 128, "0.20 dB" },
        { 21, 191, "10.00 dB" },
        { 21, 255, "20.00 dB" },
        { 19, 0, "1.25 : 1" },
        { 19, 2, "2 : 1" },
        { 19, 3, "4 : 1" },
        { 20, 0, "1 " }, // empty unit keeps the space
        { 16, 0, "0.2 ms" },
        { 16, 1, "0.75 ms" },
        { 11, 5, "44 Hz" },
        { 14, 0, "-3.0 dB" },
        { 14, 12, "3.0 dB" },
        { 18, 1, "0.5 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.controlId) + " step " + juce::String (c.step));
        PanelKnob panelKnob (c.controlId);
        panelKnob.knob.setValue (c.step);
        EXPECT_EQ (panelKnob.knob.getCurrentValueText(), c.expected);
        EXPECT_EQ (panelKnob.knob.getTooltip(), c.expected);
        EXPECT_EQ (panelKnob.knob.getCurrentValue(), c.step);
    }
}

TEST (RotarySlider, TextsOutsideTheTableAreEmpty)
{
    struct EmptyCase
    {
        const char* what;
        VnxRotarySlider::LedStateText text;
        int index, maxIndex;
    };
    // The index is limited twice, by the highest index and by the length of the value list. Index
    // 2 of a two-value list is within a maximum of 5 and still has no text. The hidden case uses a
    // valid index, so the flag alone must empty it.
    const EmptyCase cases[] = {
        { "above the highest index", texts (0, "Hz", { 1, 2, 3 }), 3, 2 },
        { "no value for the index", texts (0, "Hz", { 1, 2 }), 2, 5 },
        { "negative index", texts (0, "Hz", { 1, 2 }), -1, 5 },
        { "hidden", texts (0, "Hz", { 1, 2 }, 1), 0, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.text.getValueText (c.index, c.maxIndex), juce::String());
    }
}

TEST (RotarySlider, FrameChoicePerType)
{
    struct FrameCase
    {
        VnxRotarySliderType type;
        double value;
        int frame;
    };
    // A stepped type shows the frame with the number of its step. The continuous results agree
    // with halving the value and dropping the remainder: 255 gives 127 and 81 gives 40.
    const FrameCase cases[] = {
        { VnxRotarySliderType::fourStep, 3, 3 },
        { VnxRotarySliderType::sixStep, 5, 5 },
        { VnxRotarySliderType::eightStep, 7, 7 },
        { VnxRotarySliderType::thirteenStep, 12, 12 },
        { VnxRotarySliderType::thirteenStepAlt, 6, 6 },
        { VnxRotarySliderType::continuous, 0, 0 },
        { VnxRotarySliderType::continuous, 255, 127 },
        { VnxRotarySliderType::continuous, 81, 40 },
    };

    VnxLookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        VnxRotarySlider knob (c.type, 1, &lookAndFeel, {});
        const auto strip = VnxImageCache::decodeWhole (geometryOf (c.type).filmStrip);
        const auto frameHeight = geometryOf (c.type).frameHeight();
        // The same wide range for every type, so that setValue doesn't clamp any value in the
        // table.
        knob.setRange (0.0, 255.0, 1.0);
        knob.setValue (c.value);
        knob.setSize (strip.getWidth(), frameHeight);

        EXPECT_EQ (knob.frameForValue (c.value), c.frame);

        // Drawn at the frame's own size, the knob is exactly that frame of its strip.
        const auto expected = strip.getClippedImage ({ 0, c.frame * frameHeight, strip.getWidth(), frameHeight });
        EXPECT_EQ (UiTestSupport::countDifferentPixels (UiTestSupport::snapshot (knob), expected, 1), 0);
        // Detached after the snapshot and not before it, because this knob is drawn.
        knob.setLookAndFeel (nullptr);
    }
}

TEST (RotarySlider, EachLedsStepLightsTheLampUnderIt)
{
    // The lamps in the pictures must sit where the knob takes its LED clicks.
    VnxLookAndFeel lookAndFeel;
    // Relies on continuous being the last type and on the types being numbered from 0 without
    // gaps; a type added after it would not be visited.
    for (int t = 0; t <= (int) VnxRotarySliderType::continuous; ++t)
    {
        const auto type = (VnxRotarySliderType) t;
        SCOPED_TRACE (t);
        VnxRotarySlider knob (type, 1, &lookAndFeel, {});
        knob.setLookAndFeel (nullptr);

        const auto& geometry = geometryOf (type);
        const auto strip = VnxImageCache::decodeWhole (geometry.filmStrip);
        const auto frameHeight = geometry.frameHeight();
        const auto& leds = knob.getLedPositions();

        // Reads the one pixel at an LED's centre in the frame drawn for a value. Frames are
        // stacked downwards in the strip, so with frames 310 high, frame 2 and an LED at half
        // height the row is 2 * 310 + 155 = 775.
        const auto brightness = [&] (size_t led, int value) {
            const auto frame = knob.frameForValue (value);
            const auto x = juce::roundToInt (leds[led].x * (float) strip.getWidth());
            const auto y = frame * frameHeight + juce::roundToInt (leds[led].y * (float) frameHeight);
            return strip.getPixelAt (x, y).getPerceivedBrightness();
        };

        for (size_t led = 0; led < leds.size(); ++led)
        {
            const auto value = (int) led * geometry.ledValueStep();
            // The next LED's value, wrapping round so that the last LED is compared with the
            // first: with 13 LEDs, (12 + 1) % 13 is 0.
            const auto otherValue = (int) ((led + 1) % leds.size()) * geometry.ledValueStep();
            // Clearly brighter than in a frame where another lamp is lit (the bipolar knob keeps
            // a faint lamp at its centre step).
            EXPECT_GT (brightness (led, value), 0.6f) << "LED " << led;
            EXPECT_GT (brightness (led, value) - brightness (led, otherValue), 0.25f) << "LED " << led;
        }
    }
}

TEST (RotarySlider, DoubleClickReturnsToItsDefaultStep)
{
    PanelKnob panelKnob (18);
    auto& knob = panelKnob.knob;
    knob.setDoubleClickReturnValue (true, 6.0);
    knob.setValue (2.0);
    knob.setVisible (true);

    // The middle of the 360 x 360 knob lies far from the ring of LEDs, so the new value can't come
    // from an LED click.
    knob.mouseDoubleClick (UiTestSupport::mouseEvent (knob, { 180.0f, 180.0f }));
    EXPECT_EQ (knob.getValue(), 6.0);

    knob.setEnabled (false);
    // Moved off the default again, since a disabled knob that still reacted would otherwise go
    // unnoticed.
    knob.setValue (2.0);
    knob.mouseDoubleClick (UiTestSupport::mouseEvent (knob, { 180.0f, 180.0f }));
    EXPECT_EQ (knob.getValue(), 2.0);
}
