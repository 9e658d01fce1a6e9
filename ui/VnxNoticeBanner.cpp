/*
 * Shows one line of text on a rounded strip and hides it again when its timer runs out.
 */
#include "ui/VnxNoticeBanner.h"

#include "ui/VnxGlobalDimensions.h"

VnxNoticeBanner::VnxNoticeBanner()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

VnxNoticeBanner::~VnxNoticeBanner()
{
    stopTimer();
}

void VnxNoticeBanner::show (const juce::String& newText, int durationMs)
{
    text = newText;
    setVisible (true);
    toFront (false);
    repaint();
    // Starting a running timer begins its interval anew, so a notice that replaces another gets
    // its full time.
    startTimer (juce::jmax (1, durationMs));
}

void VnxNoticeBanner::dismiss()
{
    stopTimer();
    setVisible (false);
}

void VnxNoticeBanner::timerCallback()
{
    dismiss();
}

void VnxNoticeBanner::paint (juce::Graphics& g)
{
    // The waiting overlay's veil and lettering, on a strip.
    const auto scale = (float) getParentWidth() / (float) VnxGlobalDimensions::BaseWidth;
    // The scale comes from the parent's width, as the strip's own width need not follow the
    // window's.
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f * scale);
    g.setColour (textColour);
    g.setFont (g.getCurrentFont().withHeight (12.0f * scale));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}
