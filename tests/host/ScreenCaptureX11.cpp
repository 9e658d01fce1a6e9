/*
 * Reads screen pixels from the X root window and finds the deepest plug-in view by walking the
 * window tree. Both functions open a display connection of their own and close it before
 * returning, so they share no connection with the caller. The bounds are translated to root
 * coordinates, the ones capture expects.
 */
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
        // Waits until the server has handled this connection's requests; False keeps queued
        // events.
        XSync (display, False);
        // An image of the root window includes the windows shown on it, which is how plug-in views
        // get into the picture.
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
                    // XGetPixel takes care of the image's byte order and row padding. The shifts
                    // expect red in bits 16 to 23, so 0x336699 gives 0x33, 0x66 and 0x99.
                    const auto p = XGetPixel (xImage, x, y);
                    pixels.setPixelColour (x, y, juce::Colour ((uint8_t) ((p >> 16) & 0xff), (uint8_t) ((p >> 8) & 0xff), (uint8_t) (p & 0xff)));
                }
            }
            XDestroyImage (xImage);
        }
        XCloseDisplay (display);
        return image;
    }

    juce::Rectangle<int> innermostWindowBounds (void* nativeWindow)
    {
        if (nativeWindow == nullptr)
            return {};
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};

        XSync (display, False);
        // The pointer carries the X window's id as its value and is never dereferenced.
        auto window = (Window) reinterpret_cast<uintptr_t> (nativeWindow);
        juce::Rectangle<int> bounds;
        for (bool descended = true; descended;)
        {
            // Stays false unless a larger level is entered below, so the loop ends at a window
            // without viewable children.
            descended = false;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            // If the window has gone, the bounds found so far are returned. Getting here takes an
            // error handler that returns, as Xlib's default one ends the process.
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                break;

            Window largest = 0;
            long largestArea = 0;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                // IsViewable also requires that all ancestors are mapped. The strict comparison
                // keeps the first of equally large children.
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable && (long) attributes.width * attributes.height > largestArea)
                {
                    largest = children[i];
                    largestArea = (long) attributes.width * attributes.height;
                }
            }
            // Xlib allocates the child list anew at each level, and the caller has to free it.
            if (children != nullptr)
                XFree (children);

            if (largest != 0)
            {
                XWindowAttributes attributes {};
                XGetWindowAttributes (display, largest, &attributes);
                int x = 0, y = 0;
                Window unused = 0;
                // A window's own x and y are relative to its parent, so its corner (0, 0) is
                // translated to the root window instead.
                XTranslateCoordinates (display, largest, DefaultRootWindow (display), 0, 0, &x, &y, &unused);
                bounds = { x, y, attributes.width, attributes.height };
                window = largest;
                descended = true;
            }
        }

        XCloseDisplay (display);
        return bounds;
    }

    void ignoreXErrors()
    {
        // Xlib ignores the returned value; what matters is that the handler returns, so that the
        // failed call can report its zero status.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
} // namespace ScreenCapture
