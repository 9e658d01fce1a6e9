#pragma once

#include <juce_graphics/juce_graphics.h>

// Reads what the X server shows in a screen rectangle (plug-in views included, which live in
// windows of their own and never pass through JUCE's own component snapshots).
namespace ScreenCapture
{
    juce::Image capture (juce::Rectangle<int> screenArea);
    bool writePng (const juce::Image& image, const juce::File& file);

    // The screen bounds of the innermost mapped window inside the given native window, taking
    // the largest child at each level: a hosted plug-in's own view. Empty if there is none.
    juce::Rectangle<int> innermostWindowBounds (void* nativeWindow);

    // Whether a picture shows a drawn panel rather than a blank or plain frame: many colours,
    // none of which covers most of it.
    bool showsDetailedPicture (const juce::Image& image);

    // Installs an X error handler that ignores every error, for this process.
    void ignoreXErrors();
} // namespace ScreenCapture
