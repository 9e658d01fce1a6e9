/*
 * Draws a switch from three borrowed pictures and limits its clicks to a central cap. Mouse moves
 * record the position that both painting and click handling later test, so a press outside the cap
 * neither looks pressed nor toggles.
 */
#include "ui/controls/VnxToggleButton.h"

VnxToggleButton::VnxToggleButton (uint8_t id)
    : juce::Button (juce::String (id))
    , controlId (id)
{
    setClickingTogglesState (true);
}

void VnxToggleButton::setImages (const juce::Image* off, const juce::Image* down, const juce::Image* on)
{
    offImage = off;
    downImage = down;
    onImage = on;
    repaint();
}

bool VnxToggleButton::isInActiveCircle (juce::Point<float> position) const
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return false;

    const juce::Point<float> fraction { position.x / (float) getWidth(), position.y / (float) getHeight() };
    return fraction.getDistanceFrom ({ 0.5f, 0.5f }) < 0.32f;
}

void VnxToggleButton::mouseMove (const juce::MouseEvent& event)
{
    lastMousePosition = event.position;
}

void VnxToggleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // The on and down pictures are both required before any state is drawn; only the off picture
    // may be missing.
    if (onImage == nullptr || downImage == nullptr)
        return;

    const juce::Image* picture = nullptr;
    if (shouldDrawButtonAsDown && isInActiveCircle (lastMousePosition))
        picture = downImage;
    else
        picture = getToggleState() ? onImage : offImage;

    // Without an off picture an off switch shows nothing rather than a wrong state.
    if (picture == nullptr || ! picture->isValid())
        return;

    g.drawImage (*picture, getLocalBounds().toFloat());
}

void VnxToggleButton::internalClickCallback (const juce::ModifierKeys& modifiers)
{
    // The base call flips the toggle state, so skipping it leaves the switch unchanged. Before any
    // mouse move the position is (0, 0), about 0.71 from the centre, and is rejected.
    if (isInActiveCircle (lastMousePosition))
        juce::Button::internalClickCallback (modifiers);
}
