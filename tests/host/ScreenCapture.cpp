#include "tests/host/ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ScreenCapture
{
    juce::Image capture (juce::Rectangle<int> area)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};

        // Only what lies on the screen can be read.
        area = area.getIntersection ({ 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) });
        XSync (display, False);
        auto* xImage = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                  (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        juce::Image image;
        if (xImage != nullptr && ! area.isEmpty())
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto p = XGetPixel (xImage, x, y);
                    pixels.setPixelColour (x, y, juce::Colour ((uint8_t) ((p >> 16) & 0xff), (uint8_t) ((p >> 8) & 0xff), (uint8_t) (p & 0xff)));
                }
            }
            XDestroyImage (xImage);
        }
        XCloseDisplay (display);
        return image;
    }

    void ignoreXErrors()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream stream (file);
        return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    }
} // namespace ScreenCapture
