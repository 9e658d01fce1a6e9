/*
 * Reads screen pixels through GDI and finds the deepest plug-in view by walking child windows.
 * Both work in screen coordinates, so the bounds from innermostWindowBounds can be passed straight
 * to capture. No state is kept between calls.
 */
#include "tests/host/ScreenCapture.h"

#include <windows.h>

namespace ScreenCapture
{
    // The image has the size of the clipped area, which can be smaller than the one asked for. It
    // covers the primary monitor only, and a failed step gives an invalid image.
    juce::Image capture (juce::Rectangle<int> area)
    {
        // Only what lies on the screen can be read.
        area = area.getIntersection ({ 0, 0, ::GetSystemMetrics (SM_CXSCREEN), ::GetSystemMetrics (SM_CYSCREEN) });
        if (area.isEmpty())
            return {};

        HDC screen = ::GetDC (nullptr);
        HDC memory = ::CreateCompatibleDC (screen);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = area.getWidth();
        info.bmiHeader.biHeight = -area.getHeight(); // top row first
        info.bmiHeader.biPlanes = 1;
        // With 32 bits a pixel the rows need no padding, so the index below is simply y * width +
        // x: at width 300, pixel (5, 2) is number 605.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // The pixel memory belongs to the bitmap, so it has to be read before DeleteObject.
        HBITMAP bitmap = ::CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);

        juce::Image image;
        if (bitmap != nullptr)
        {
            // BitBlt draws into whichever bitmap is selected. The previous one is put back before
            // the deletion, as a bitmap must not be deleted while selected.
            auto* previous = ::SelectObject (memory, bitmap);
            // GDI may batch its calls, so the flush below has to come before the pixels are read
            // directly.
            if (::BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY))
            {
                ::GdiFlush();
                image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                const auto* row = static_cast<const uint32_t*> (bits);
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        const auto p = row[y * area.getWidth() + x]; // 0x00RRGGBB
                        pixels.setPixelColour (x, y, juce::Colour ((uint8_t) ((p >> 16) & 0xff), (uint8_t) ((p >> 8) & 0xff), (uint8_t) (p & 0xff)));
                    }
            }
            ::SelectObject (memory, previous);
            ::DeleteObject (bitmap);
        }
        ::DeleteDC (memory);
        ::ReleaseDC (nullptr, screen);
        return image;
    }

    juce::Rectangle<int> innermostWindowBounds (void* nativeWindow)
    {
        // Down the largest visible child at each level: a hosted plug-in's own view.
        auto window = static_cast<HWND> (nativeWindow);
        juce::Rectangle<int> bounds;
        // Ends at a window without a visible child of non-zero area, leaving the bounds of the
        // last one found. A null start, or a window without such children, gives an empty
        // rectangle.
        while (window != nullptr)
        {
            HWND largest = nullptr;
            long largestArea = 0;
            RECT largestRect {};
            for (HWND child = ::GetWindow (window, GW_CHILD); child != nullptr; child = ::GetWindow (child, GW_HWNDNEXT))
            {
                RECT r {};
                // Starting from zero, the strict comparison skips empty windows, and among equal
                // areas the first in Z-order stays.
                if (::IsWindowVisible (child) && ::GetWindowRect (child, &r) && (long) (r.right - r.left) * (r.bottom - r.top) > largestArea)
                {
                    largest = child;
                    largestArea = (long) (r.right - r.left) * (r.bottom - r.top);
                    largestRect = r;
                }
            }
            if (largest != nullptr)
                bounds = { largestRect.left, largestRect.top, largestRect.right - largestRect.left, largestRect.bottom - largestRect.top };
            window = largest;
        }
        return bounds;
    }

    void ignoreXErrors()
    {
        // No X here: the window system reports nothing to ignore.
    }
} // namespace ScreenCapture
