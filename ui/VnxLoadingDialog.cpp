/*
 * Covers its whole area with a dark veil and draws one frame of a looping animation with up to two
 * lines of text to its right. The constructor learns the number of frames from the encoded strip,
 * the timer moves the frame index on, and paint decodes the frame for that index unless it is
 * already held. Positions and font sizes are worked out afresh from the current size, so no layout
 * is stored.
 */
#include "ui/VnxLoadingDialog.h"

#include "ui/VnxArtworkCodec.h"
#include "ui/VnxGlobalDimensions.h"
#include "ui/VnxImageCache.h"

VnxLoadingDialog::VnxLoadingDialog()
{
    setVisible (false);
    const auto strip = VnxImageCache::resource (VnxArtwork::Role::waitingAnimation);
    // An unreadable strip, or one whose frames are not 512 high, leaves lastFrame at -1; the text
    // then appears without an animation. A strip of 36 frames gives 35.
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
    // The repaint above is only queued, so it already shows the new index. With lastFrame at -1
    // the index stays at 0.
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
    // Kept even when decoding failed: the validity test above then tries the same frame again at
    // the next paint.
    shownFrameIndex = currentFrame;
    return shownFrame;
}

juce::Rectangle<int> VnxLoadingDialog::animationBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // At the base size the box is 128 by 128 and its centre lies 30 pixels right of the middle, so
    // its left edge is 34 pixels left of it.
    const auto side = (int) (128.0f * w / (float) VnxGlobalDimensions::BaseWidth);
    const auto drawnHeight = (int) (128.0f * h / (float) VnxGlobalDimensions::BaseHeight);
    const auto centreX = 0.5f * w + 30.0f * w / (float) VnxGlobalDimensions::BaseWidth;
    const auto half = (float) side * -0.5f;
    // The top edge uses half of the width, as the animation is laid out square.
    return { (int) (centreX + half), (int) (0.4f * h + half), side, drawnHeight };
}

juce::Font VnxLoadingDialog::messageFont() const
{
    return juce::Font (12.0f * (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth);
}

juce::Font VnxLoadingDialog::detailFont() const
{
    return juce::Font (9.0f * (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth);
}

juce::Rectangle<int> VnxLoadingDialog::messageBounds() const
{
    const auto scale = (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth;
    const auto box = animationBounds();
    const auto left = box.getRight() + (int) (10.0f * scale);
    const auto messageHeight = (int) std::ceil (16.0f * scale);
    const auto detailHeight = detail.isNotEmpty() ? (int) std::ceil (14.0f * scale) : 0;
    // Both lines count as one block: at scale 1 they take 16 + 14 = 30 pixels and start 15 above
    // the box's centre, while a message alone starts 8 above it.
    const auto top = box.getCentreY() - (messageHeight + detailHeight) / 2;
    return { left, top, juce::jmax (0, getWidth() - left - (int) (20.0f * scale)), messageHeight };
}

juce::Rectangle<int> VnxLoadingDialog::detailBounds() const
{
    if (detail.isEmpty())
        return {};
    const auto scale = (float) getWidth() / (float) VnxGlobalDimensions::BaseWidth;
    const auto above = messageBounds();
    // Left edge and width come from the message, so the two lines stay aligned.
    return above.withY (above.getBottom()).withHeight ((int) std::ceil (14.0f * scale));
}

void VnxLoadingDialog::paint (juce::Graphics& g)
{
    g.fillAll (veilColour);
    g.setColour (messageColour);

    const auto box = animationBounds();
    if (const auto& frame = frameToShow(); frame.isValid())
        g.drawImage (frame, box.getX(), box.getY(), box.getWidth(), box.getHeight(), 0, 0, FrameSize, FrameSize);

    g.setFont (messageFont());
    g.drawText (message, messageBounds(), juce::Justification::centredLeft, true);

    if (detail.isNotEmpty())
    {
        g.setFont (detailFont());
        g.setColour (messageColour.withMultipliedAlpha (0.8f));
        g.drawText (detail, detailBounds(), juce::Justification::centredLeft, true);
    }
}
