#pragma once

#include <juce_graphics/juce_graphics.h>

// Reads what the X server shows in a screen rectangle (plug-in views included, which live in
// windows of their own and never pass through JUCE's own component snapshots).
namespace ScreenCapture
{
    juce::Image capture (juce::Rectangle<int> screenArea);
    bool writePng (const juce::Image& image, const juce::File& file);

    // Installs an X error handler that ignores every error, for this process.
    void ignoreXErrors();
} // namespace ScreenCapture
