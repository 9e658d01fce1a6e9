/*
 * Checks the tooltip that shows a knob's value while the knob is held. The test window overrides
 * the lookup of the component under the mouse, so a test picks the target itself and hands press,
 * drag and release straight to the tooltip's mouse handlers. The controls sit in a parent of 1324
 * x 194 pixels, which gives the tip little room and lets the tests check its exact place. A drag
 * shows something only after a press on a knob and before the release.
 */
#include "UiTestSupport.h"

#include "ui/VnxLookAndFeel.h"
#include "ui/VnxTooltipWindow.h"
#include "ui/controls/GrovikKnobTexts.h"
#include "ui/controls/VnxToggleButton.h"

#include <gtest/gtest.h>

namespace
{
    // The window sees the component that the test says is under the mouse.
    struct TestTooltipWindow : public VnxTooltipWindow
    {
        using VnxTooltipWindow::VnxTooltipWindow;
        // Set by press and left as it is by drag and release, so it still names the pressed
        // component after the release.
        juce::Component* underMouse = nullptr;
        juce::Component* findComponentUnderMouse() const override { return underMouse; }
    };

    // An editor-sized parent with the "Threshold" knob at its 100% place and a switch.
    struct TooltipFixture : public ::testing::Test
    {
        VnxLookAndFeel lookAndFeel;
        juce::Component editor;
        TestTooltipWindow tooltip { &editor };
        VnxRotarySlider knob { VnxRotarySliderType::continuous, 21, &lookAndFeel,
                               GrovikKnobTexts::forKnob (*GrovikKnobTexts::findKnob (21)) };
        VnxToggleButton toggle { 4 };
        juce::TextButton plainButton { "plain" };

        TooltipFixture()
        {
            editor.setSize (1324, 194);
            tooltip.setLookAndFeel (&lookAndFeel);
            knob.setRange (0.0, 255.0, 1.0);
            knob.setBounds (450, 79, 90, 90);
            toggle.setBounds (558, 124, 38, 38);
            plainButton.setBounds (10, 10, 40, 20);
            plainButton.setTooltip ("not a hardware control");
            for (auto* child : { (juce::Component*) &knob, (juce::Component*) &toggle, (juce::Component*) &plainButton })
                editor.addAndMakeVisible (child);
        }

        // Detaches the knob and the tooltip from the look and feel while all three still exist.
        ~TooltipFixture() override
        {
            knob.setLookAndFeel (nullptr);
            tooltip.setLookAndFeel (nullptr);
        }

        void press (juce::Component& target)
        {
            tooltip.underMouse = &target;
            tooltip.mouseDown (UiTestSupport::mouseEvent (target, {}));
        }

        void drag (juce::Component& target) { tooltip.mouseDrag (UiTestSupport::mouseEvent (target, {}, true)); }
        void release (juce::Component& target) { tooltip.mouseUp (UiTestSupport::mouseEvent (target, {})); }
    };
} // namespace

TEST_F (TooltipFixture, StartsHiddenAsAChildOfTheEditor)
{
    EXPECT_EQ (tooltip.getParentComponent(), &editor);
    EXPECT_FALSE (tooltip.isVisible());
    EXPECT_TRUE (tooltip.isAlwaysOnTop());
    EXPECT_EQ (tooltip.getName(), "tooltip");
}

TEST_F (TooltipFixture, PressingAKnobShowsItsStepUnderItAndFollowsTheDrag)
{
    knob.setValue (0.0);
    press (knob);
    ASSERT_TRUE (tooltip.isVisible());
    EXPECT_EQ (tooltip.getTipShowing(), "-35.00 dB");
    // The knob ends at 79 + 90 = 169, which leaves the tip 25 pixels above the editor's lower
    // edge. Its middle lies at 450 + 45 = 495.
    EXPECT_EQ (tooltip.getY(), knob.getBottom());
    EXPECT_EQ (tooltip.getX() + tooltip.getWidth() / 2, knob.getX() + knob.getWidth() / 2);

    knob.setValue (128.0);
    drag (knob);
    EXPECT_EQ (tooltip.getTipShowing(), "0.20 dB");

    release (knob);
    EXPECT_FALSE (tooltip.isVisible());
    EXPECT_TRUE (tooltip.getTipShowing().isEmpty());

    // Once released, drags and wheel turns show nothing.
    drag (knob);
    tooltip.mouseWheelMove (UiTestSupport::mouseEvent (knob, {}), {});
    EXPECT_FALSE (tooltip.isVisible());
}

TEST_F (TooltipFixture, ControlsWithoutTextAndOtherComponentsShowNothing)
{
    // The plain button has a tooltip text of its own, and still no tip may appear for it. The
    // casts give the list a single element type.
    for (auto* target : { (juce::Component*) &toggle, (juce::Component*) &plainButton })
    {
        press (*target);
        EXPECT_FALSE (tooltip.isVisible()) << target->getName();
        drag (*target);
        EXPECT_FALSE (tooltip.isVisible()) << target->getName();
        release (*target);
    }
}

TEST_F (TooltipFixture, AKnobAtTheBottomGetsItsTipMovedInside)
{
    // The knob touches the right and lower edges (1290 + 34 = 1324, 160 + 34 = 194), so a tip
    // below it would lie outside. It has to be moved until its own edges meet them.
    knob.setBounds (1290, 160, 34, 34);
    press (knob);
    ASSERT_TRUE (tooltip.isVisible());
    EXPECT_TRUE (editor.getLocalBounds().contains (tooltip.getBounds()));
    EXPECT_EQ (tooltip.getBottom(), 194);
    EXPECT_EQ (tooltip.getRight(), 1324);
}

TEST_F (TooltipFixture, SameTextAgainStillMovesTheWindow)
{
    tooltip.displayTipInternal ({ 200, 20 }, "1 ");
    const auto first = tooltip.getBounds();
    tooltip.displayTipInternal ({ 600, 40 }, "1 ");
    EXPECT_EQ (tooltip.getTipShowing(), "1 ");
    // The two points differ by 600 - 200 = 400 and 40 - 20 = 20; the same text gives the same
    // size, so the bounds differ by just that shift.
    EXPECT_EQ (tooltip.getBounds(), first.translated (400, 20));
}

TEST_F (TooltipFixture, AnotherWindowsTooltipIgnoresThePress)
{
    // A second plug-in window in the same process; its tooltip hears the same global events.
    juce::Component otherEditor;
    otherEditor.setSize (1324, 194);
    TestTooltipWindow otherTooltip { &otherEditor };
    otherTooltip.setLookAndFeel (&lookAndFeel);

    // Both windows find the same knob under the mouse, but only the one whose parent holds the
    // knob may show a tip.
    otherTooltip.underMouse = &knob;
    press (knob);
    otherTooltip.mouseDown (UiTestSupport::mouseEvent (knob, {}));
    otherTooltip.mouseDrag (UiTestSupport::mouseEvent (knob, {}, true));

    EXPECT_TRUE (tooltip.isVisible());
    EXPECT_FALSE (otherTooltip.isVisible());

    release (knob);
    otherTooltip.mouseUp (UiTestSupport::mouseEvent (knob, {}));
    otherTooltip.setLookAndFeel (nullptr);
}
