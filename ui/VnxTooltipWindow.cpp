/*
 * Runs a press-and-hold tip: a press picks the active control and shows its text, drags and wheel
 * turns read the text afresh while a control is active, and the release hides the tip and forgets
 * the control. The component is looked up from the main mouse source, not from the event, and must
 * be a descendant of this window's parent. Showing places, reveals and raises the window under a
 * reentrancy flag, which hiding respects too.
 */
#include "ui/VnxTooltipWindow.h"

#include "ui/VnxPalette.h"
#include "ui/controls/VnxControl.h"

const juce::Colour VnxTooltipWindow::backGroundColour { VnxPalette::restingGrey };
const juce::Colour VnxTooltipWindow::outlineColour { VnxPalette::lightText };
const juce::Colour VnxTooltipWindow::textColour { VnxPalette::lightText };

VnxTooltipWindow::VnxTooltipWindow (juce::Component* parent)
    : juce::Component ("tooltip")
{
    setAlwaysOnTop (true);
    setOpaque (true);
    setAccessible (false);

    if (parent != nullptr)
        parent->addChildComponent (this);

    // On touch screens a press is also the gesture that moves the knob, so no tips there.
    if (! juce::Desktop::getInstance().getMainMouseSource().isTouch())
    {
        // The flag records that the listener was added, so the destructor removes it on that basis
        // and need not ask the mouse source again.
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        listensGlobally = true;
    }
}

VnxTooltipWindow::~VnxTooltipWindow()
{
    hideTip();
    if (listensGlobally)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

juce::Component* VnxTooltipWindow::findComponentUnderMouse() const
{
    return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
}

bool VnxTooltipWindow::isInOwnWindow (const juce::Component* component) const
{
    // The global listener hears the presses of every plug-in window in the process; each
    // window's tooltip answers only for its own controls.
    const auto* parent = getParentComponent();
    return component != nullptr && parent != nullptr && parent->isParentOf (component);
}

// A null component fails the cast and so gives an empty text, as does one that is no tooltip
// client or is blocked by a modal component.
juce::String VnxTooltipWindow::tipFor (juce::Component* component)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (component))
        if (! component->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

juce::Point<int> VnxTooltipWindow::anchorOf (const juce::Component& component)
{
    // Bottom centre, in the coordinates of the component's parent: x 40, width 31 and bottom 90
    // give (55, 90), as the half width is cut to 15.
    return { component.getX() + component.getWidth() / 2, component.getBottom() };
}

void VnxTooltipWindow::mouseDown (const juce::MouseEvent&)
{
    auto* component = findComponentUnderMouse();
    // A press elsewhere goes on as null instead of returning, so that activeControl is cleared
    // below and later drags show nothing.
    if (! isInOwnWindow (component))
        component = nullptr;

    const auto tip = tipFor (component);
    activeControl = dynamic_cast<VnxIdControl*> (component);

    // A tip shown without an active control would stay up, since mouseUp returns early when there
    // is none.
    if (tip.isNotEmpty() && activeControl != nullptr)
        displayTipInternal (anchorOf (*component), tip);
}

void VnxTooltipWindow::showTipOfComponentUnderMouse()
{
    if (activeControl == nullptr)
        return;

    auto* component = findComponentUnderMouse();
    if (! isInOwnWindow (component))
        return;

    const auto tip = tipFor (component);
    if (tip.isNotEmpty())
        displayTipInternal (anchorOf (*component), tip);
}

void VnxTooltipWindow::mouseDrag (const juce::MouseEvent&)
{
    showTipOfComponentUnderMouse();
}

void VnxTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    showTipOfComponentUnderMouse();
}

void VnxTooltipWindow::mouseUp (const juce::MouseEvent&)
{
    if (activeControl == nullptr)
        return;

    hideTip();
    activeControl = nullptr;
}

void VnxTooltipWindow::hideTip()
{
    if (! isVisible() || reentrant)
        return;

    tipShowing.clear();
    if (isOnDesktop())
        removeFromDesktop();
    setVisible (false);
}

void VnxTooltipWindow::displayTipInternal (juce::Point<int> anchor, const juce::String& tip)
{
    if (reentrant)
        return;

    // Resizing, showing and raising can call back into this component; while the flag is set,
    // nested calls to show or hide return at once.
    const juce::ScopedValueSetter<bool> guard (reentrant, true);

    if (tipShowing != tip)
    {
        tipShowing = tip;
        repaint();
    }

    auto* parent = getParentComponent();
    const auto parentArea = parent != nullptr ? parent->getLocalBounds() : juce::Rectangle<int>();
    setBounds (getLookAndFeel().getTooltipBounds (tip, anchor, parentArea));
    setVisible (true);
    toFront (false);
}

void VnxTooltipWindow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tipShowing, getWidth(), getHeight());
}

std::unique_ptr<juce::AccessibilityHandler> VnxTooltipWindow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}
