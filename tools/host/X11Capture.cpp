/*
 * Helpers that each open a short-lived X connection of their own. prepareX11 sets up Xlib for
 * threads and installs an error handler that logs or silently drops errors. captureX11Window reads
 * a window's pixels and scales each colour field of the visual to eight bits of opaque ARGB.
 * countX11WindowsTitled walks the window tree below the root, comparing each window's name byte
 * for byte. prepareX11 belongs before any other Xlib call, because XInitThreads must come first.
 */
#include "X11Capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace tolvane_host
{
    namespace
    {
        // Written only by prepareX11 and read by the handler.
        bool reportXErrors = false;

        int ignoreXError (Display* display, XErrorEvent* event)
        {
            if (reportXErrors)
            {
                char text[256] = {};
                XGetErrorText (display, event->error_code, text, (int) sizeof (text));
                std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
            }
            // Returning 0 lets the program carry on instead of ending on the error.
            return 0;
        }

        // Shift that brings the lowest bit of the mask to bit 0.
        int shiftOf (unsigned long mask)
        {
            // A zero mask gives shift 0.
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return shift;
        }

        std::uint32_t channel (unsigned long pixel, unsigned long mask)
        {
            const auto value = (pixel & mask) >> shiftOf (mask);
            // Worked example: mask 0xF800 gives shift 11 and maximum 31, so a field value of 31
            // maps to 255 and 16 maps to 131.
            const auto maximum = mask >> shiftOf (mask);
            return maximum == 0 ? 0u : (std::uint32_t) (value * 255 / maximum);
        }

        // The windows titled so below this one, a few levels down (a frame, its client).
        int countTitled (Display* display, Window parent, const char* title, int depth)
        {
            Window root = 0, parentOfParent = 0, *children = nullptr;
            unsigned int count = 0;
            // Stops at depth 0, or when the tree cannot be queried.
            if (depth == 0 || XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
                return 0;
            int found = 0;
            for (unsigned int i = 0; i < count; ++i)
            {
                // Whatever its encoding: a plain title reads the same in each.
                XTextProperty name {};
                if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    // Length and bytes must match exactly, so no terminating null is needed in the
                    // property value.
                    found += name.nitems == std::strlen (title) && std::memcmp (name.value, title, name.nitems) == 0
                                 ? 1
                                 : 0;
                    XFree (name.value);
                }
                // With depth 2 from the root, both the root's children and their children are
                // checked.
                found += countTitled (display, children[i], title, depth - 1);
            }
            if (children != nullptr)
                XFree (children);
            return found;
        }
    }

    void prepareX11 (bool reportErrors)
    {
        reportXErrors = reportErrors;
        XInitThreads();
        XSetErrorHandler (ignoreXError);
    }

    bool captureX11Window (unsigned long window, CapturedImage& image)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        bool ok = false;
        XWindowAttributes attributes;
        // A window that cannot be queried, or one with zero width or height, leaves ok false.
        if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 && attributes.width > 0
            && attributes.height > 0)
        {
            if (XImage* x = XGetImage (display, (Window) window, 0, 0, (unsigned int) attributes.width,
                                       (unsigned int) attributes.height, AllPlanes, ZPixmap))
            {
                image.width = attributes.width;
                image.height = attributes.height;
                image.argb.resize ((size_t) image.width * (size_t) image.height);
                for (int y = 0; y < image.height; ++y)
                    for (int xPos = 0; xPos < image.width; ++xPos)
                    {
                        const auto pixel = XGetPixel (x, xPos, y);
                        // Alpha is always 0xff; red, green and blue go into bits 16, 8 and 0.
                        image.argb[(size_t) y * (size_t) image.width + (size_t) xPos] =
                            0xff000000u | (channel (pixel, x->red_mask) << 16) | (channel (pixel, x->green_mask) << 8)
                            | channel (pixel, x->blue_mask);
                    }
                XDestroyImage (x);
                ok = true;
            }
        }

        // The connection is closed whether or not the read succeeded.
        XCloseDisplay (display);
        return ok;
    }

    int countX11WindowsTitled (const char* title)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return -1;
        // Depth 2 reaches top-level windows and the clients inside their frames.
        const int found = countTitled (display, DefaultRootWindow (display), title, 2);
        XCloseDisplay (display);
        return found;
    }
} // namespace tolvane_host
