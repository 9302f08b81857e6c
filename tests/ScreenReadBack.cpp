/*
 * Opens an X connection of its own, clips the area to the default screen and copies the root
 * window's pixels there into an RGB image through the image's channel masks. The connection is
 * closed on every path once opened, and a failed grab or an area wholly off-screen leaves the
 * image null.
 */
#include "ScreenReadBack.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // The 8-bit value of a channel of a pixel, by its mask.
    juce::uint8 screenChannel (unsigned long pixel, unsigned long mask)
    {
        // A zero mask would leave the shift search below without end, so an absent channel reads
        // 0.
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        const auto maximum = mask >> shift;
        // Scales the channel's bits to 0..255: with mask 0xF800, shift is 11 and maximum 31, so a
        // field of 16 gives 16 * 255 / 31 = 131.
        return (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    }
} // namespace

namespace tolvane_test
{
    juce::Image readScreen (juce::Rectangle<int> area)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};

        juce::Image image;
        const auto root = DefaultRootWindow (display);
        // The image follows the clipped rectangle, so an area at x 1900 that is 100 wide, on a
        // 1920-wide screen, gives a 20-wide image whose left column is screen x 1900.
        const auto screenArea = area.getIntersection (
            { DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) });
        if (! screenArea.isEmpty())
            if (XImage* x = XGetImage (display, root, screenArea.getX(), screenArea.getY(),
                                       (unsigned int) screenArea.getWidth(), (unsigned int) screenArea.getHeight(),
                                       AllPlanes, ZPixmap))
            {
                image = juce::Image (juce::Image::RGB, screenArea.getWidth(), screenArea.getHeight(), false);
                juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < screenArea.getHeight(); ++y)
                    for (int px = 0; px < screenArea.getWidth(); ++px)
                    {
                        const auto value = XGetPixel (x, px, y);
                        pixels.setPixelColour (px, y,
                                               juce::Colour (screenChannel (value, x->red_mask),
                                                             screenChannel (value, x->green_mask),
                                                             screenChannel (value, x->blue_mask)));
                    }
                XDestroyImage (x);
            }
        XCloseDisplay (display);
        return image;
    }
} // namespace tolvane_test
