/*
 * Checks the switch control: its name and value, the round area that reacts to the mouse, and
 * which of its three pictures it draws. The fixture builds a fresh 150 x 150 button with the off,
 * pressed and on pictures for each test, which then drives it with made-up mouse events or forced
 * button states and compares snapshots pixel by pixel. The order of events matters: the last mouse
 * move, not the press, decides whether a click counts, so the tests call moveTo before clickAt.
 */
#include "UiTestSupport.h"

#include "ui/VnxImageCache.h"
#include "ui/controls/VnxToggleButton.h"

#include <gtest/gtest.h>

namespace
{
    using VnxArtwork::Role;

    // The button is handed the addresses of the three images, so they are members declared before
    // it and are destroyed after it.
    struct SwitchFixture : public ::testing::Test
    {
        juce::Image off = VnxImageCache::image (Role::switchOff);
        juce::Image down = VnxImageCache::image (Role::switchPressed);
        juce::Image on = VnxImageCache::image (Role::switchOn);
        VnxToggleButton button { 5 };

        const juce::Point<float> centre { 75.0f, 75.0f };
        const juce::Point<float> corner { 5.0f, 5.0f };

        SwitchFixture()
        {
            button.setSize (150, 150);
            button.setVisible (true);
            button.setImages (&off, &down, &on);
        }

        void moveTo (juce::Point<float> position) { button.mouseMove (UiTestSupport::mouseEvent (button, position)); }

        // A press and release at a point, as the framework delivers them.
        void clickAt (juce::Point<float> position)
        {
            // The framework button keeps its mouse handlers protected; the component's are public.
            juce::Component& component = button;
            component.mouseDown (UiTestSupport::mouseEvent (button, position));
            component.mouseUp (UiTestSupport::mouseEvent (button, position));
        }

        // Forces the pressed state without a mouse event, so the picture depends on where the last
        // moveTo went. The state goes back to normal so that a later snapshot shows the button at
        // rest.
        juce::Image pictureWhilePressed()
        {
            button.setState (juce::Button::buttonDown);
            const auto picture = UiTestSupport::snapshot (button);
            button.setState (juce::Button::buttonNormal);
            return picture;
        }
    };
} // namespace

TEST_F (SwitchFixture, NameAndValueFollowTheControl)
{
    EXPECT_EQ (button.getName(), "5");
    EXPECT_EQ (button.getControlId(), 5);
    EXPECT_EQ (button.getCurrentValue(), 0);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.getCurrentValue(), 1);
    EXPECT_EQ (button.getCurrentValueText(), juce::String());
}

TEST_F (SwitchFixture, ActiveCircleIsAnEllipseOfRadius032)
{
    struct CircleCase
    {
        float x, y;
        bool inside;
    };
    const CircleCase cases[] = {
        { 75.0f, 75.0f, true },
        { 75.0f + 47.9f, 75.0f, true },  // 0.3193 of 150
        { 75.0f + 48.0f, 75.0f, false }, // exactly 0.32: not below it
        { 5.0f, 5.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (button.isInActiveCircle ({ c.x, c.y }), c.inside) << c.x << ", " << c.y;

    // On a button twice as wide as high, the area stretches with it.
    button.setSize (300, 150);
    // Each distance is divided by the side it runs along: 95 / 300 = 0.317 lies below 0.32, while
    // 49 / 150 = 0.327 does not.
    EXPECT_TRUE (button.isInActiveCircle ({ 150.0f + 95.0f, 75.0f }));
    EXPECT_FALSE (button.isInActiveCircle ({ 150.0f, 75.0f + 49.0f }));
}

TEST_F (SwitchFixture, ClickInsideTheCapFlipsAndOutsideDoesNothing)
{
    moveTo (centre);
    clickAt (centre);
    EXPECT_TRUE (button.getToggleState());

    moveTo (corner);
    clickAt (corner);
    EXPECT_TRUE (button.getToggleState());
    // Held in the corner, it does not even look pressed.
    EXPECT_EQ (UiTestSupport::countDifferentPixels (pictureWhilePressed(), on), 0);
}

TEST_F (SwitchFixture, TheLastMouseMoveDecidesNotThePress)
{
    moveTo (corner);
    clickAt (centre);
    EXPECT_FALSE (button.getToggleState());

    moveTo (centre);
    clickAt (corner);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (SwitchFixture, DrawsTheStatesPictureAndIgnoresHover)
{
    EXPECT_EQ (UiTestSupport::countDifferentPixels (UiTestSupport::snapshot (button), off), 0);

    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (UiTestSupport::countDifferentPixels (UiTestSupport::snapshot (button), off), 0);
    button.setState (juce::Button::buttonNormal);

    // The move has to come first, since a press held outside the cap is drawn as if there were
    // none.
    moveTo (centre);
    EXPECT_EQ (UiTestSupport::countDifferentPixels (pictureWhilePressed(), down), 0);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (UiTestSupport::countDifferentPixels (UiTestSupport::snapshot (button), on), 0);
}

TEST_F (SwitchFixture, DrawsNothingWithoutTheOnOrPressedPicture)
{
    const juce::Image blank (juce::Image::ARGB, 150, 150, true);
    // Each pair lacks one picture, first the pressed one, then the lit one. The button is neither
    // pressed nor on, yet nothing may be drawn in either case.
    const std::pair<const juce::Image*, const juce::Image*> missing[] = { { nullptr, &on }, { &down, nullptr } };

    for (const auto& [pressed, lit] : missing)
    {
        button.setImages (&off, pressed, lit);
        EXPECT_EQ (UiTestSupport::countDifferentPixels (UiTestSupport::snapshot (button), blank), 0);
    }
}
