/*
 * Swaps its picture for one of exactly its own size: resizing and panelReady both lead to
 * takePanel, which does nothing once the sizes match.
 */
#include "ui/VnxPanelBackground.h"

VnxPanelBackground::VnxPanelBackground()
{
    setOpaque (true);
    lease.addListener (this);
}

VnxPanelBackground::~VnxPanelBackground()
{
    lease.removeListener (this);
}

bool VnxPanelBackground::isComplete() const
{
    const auto& image = getImage();
    return image.isValid() && image.getWidth() == getWidth() && image.getHeight() == getHeight();
}

void VnxPanelBackground::paint (juce::Graphics& g)
{
    // A picture for another size is still better than the placeholder while the new one comes.
    if (getImage().isValid())
        juce::ImageComponent::paint (g);
    else
        g.fillAll (PlaceholderColour);
}

void VnxPanelBackground::resized()
{
    takePanel();
}

void VnxPanelBackground::panelReady()
{
    takePanel();
}

void VnxPanelBackground::takePanel()
{
    if (isComplete())
        return;
    // A null result keeps the old picture. For a size above zero the lease has then noted the
    // request, and panelReady leads back here.
    if (auto panel = lease.panelAt (getWidth(), getHeight()); panel.isValid())
        setImage (panel, juce::RectanglePlacement::stretchToFit);
}
