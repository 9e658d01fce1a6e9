#include "ui/VnxLoadingDialog.h"

#include "ui/VnxArtworkCodec.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxImageCache.h"

VnxLoadingDialog::VnxLoadingDialog()
{
    setVisible (false);
    const auto strip = VnxImageCache::resource (VnxArtwork::Role::waitingAnimation);
    if (const auto info = VnxArtworkCodec::readInfo (strip.data, (size_t) strip.size); info && info->frameHeight == FrameSize)
        lastFrame = info->frameCount - 1;
}

VnxLoadingDialog::~VnxLoadingDialog()
{
    stopping = true;
    stopTimer();
}

void VnxLoadingDialog::timerCallback()
{
    if (stopping)
        return;
    // Only the animation moves; the veil and the message stay as they are.
    repaint (animationBounds());
    currentFrame = currentFrame < lastFrame ? currentFrame + 1 : 0;
}

const juce::Image& VnxLoadingDialog::frameToShow()
{
    // One frame at a time: decoding the next one costs a fraction of a millisecond, while
    // keeping all 36 would hold 38 MB.
    if (currentFrame < 0 || currentFrame > lastFrame)
        shownFrame = {};
    else if (shownFrameIndex != currentFrame || ! shownFrame.isValid())
        shownFrame = VnxImageCache::decodeFrame (VnxArtwork::Role::waitingAnimation, currentFrame);
    shownFrameIndex = currentFrame;
    return shownFrame;
}

juce::Rectangle<int> VnxLoadingDialog::animationBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto side = (int) (128.0f * w / (float) VnxGlobalDimensions::BaseWidth);
    const auto drawnHeight = (int) (128.0f * h / (float) VnxGlobalDimensions::BaseHeight);
    const auto centreX = 0.5f * w + 30.0f * w / (float) VnxGlobalDimensions::BaseWidth;
    const auto half = (float) side * -0.5f;
    // The top edge uses half of the width, as the animation is laid out square.
    return { (int) (centreX + half), (int) (0.4f * h + half), side, drawnHeight };
}

void VnxLoadingDialog::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.fillAll (veilColour);
    g.setColour (messageColour);

    const auto box = animationBounds();
    if (const auto& frame = frameToShow(); frame.isValid())
        g.drawImage (frame, box.getX(), box.getY(), box.getWidth(), box.getHeight(), 0, 0, FrameSize, FrameSize);

    auto font = g.getCurrentFont().withHeight (12.0f * w / (float) VnxGlobalDimensions::BaseWidth);
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (message));
    g.setFont (font);

    const auto centreX = 0.5f * w + 30.0f * w / (float) VnxGlobalDimensions::BaseWidth;
    g.drawText (message, (int) (centreX - (float) textWidth / 2.0f), (int) (0.4f * h - 0.5f * w), textWidth, (int) w,
                juce::Justification::centred, true);

    if (detail.isNotEmpty())
    {
        const auto scale = w / (float) VnxGlobalDimensions::BaseWidth;
        const auto lineHeight = (int) std::ceil (14.0f * scale);
        g.setFont (font.withHeight (9.0f * scale));
        g.setColour (messageColour.withMultipliedAlpha (0.8f));
        // Under the animation, centred as the message is.
        const auto detailWidth = (int) (0.5f * w);
        g.drawText (detail, (int) (centreX - 0.5f * (float) detailWidth), box.getBottom() + (int) (4.0f * scale), detailWidth, lineHeight,
                    juce::Justification::centredTop, true);
    }
}
