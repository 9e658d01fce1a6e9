#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for drawing controls into images and poking them with mouse events.
namespace UiTestSupport
{
    // The component painted into an image of its own size, as on screen.
    inline juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    // A painting done by hand into a transparent image.
    template <typename Painter>
    juce::Image paintInto (int width, int height, Painter&& painter)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        painter (g);
        return image;
    }

    inline bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    // How many pixels differ by more than the tolerance in any channel.
    inline int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
    {
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return -1;

        int different = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! coloursClose (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                    ++different;
        return different;
    }

    inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, bool wasDragged = false,
                                        juce::Point<float> downPosition = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now,
                                 wasDragged ? downPosition : position, now, 1, wasDragged);
    }
} // namespace UiTestSupport
