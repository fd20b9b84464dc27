// x_window_reader.h — the X server's image of a top-level window, found by its title, for tests
// that check what a program shows in its window (under Xvfb). Header only; link X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xwin {

// RGB bytes, row by row from the top.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

// The X server's image of the top-level window named `title`.
class XWindowReader {
  public:
    // Other tests open and close windows on the same X server meanwhile: a window listed by the
    // query may be gone when it is asked for its name, attributes or image. Xlib's default handler
    // ends the process on such an error; here the call reports failure and the poll tries again.
    XWindowReader() : dpy_(XOpenDisplay(nullptr)) { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }
    ~XWindowReader() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

    Window find(const std::string& title) {
        Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(dpy_, children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // Raises the window and paints it grey, a colour the picture does not hold, so that what is
    // read later is what the program presented since, never what covered the window before. The
    // window is told that it was exposed, as when a window above it goes away: a presenter that
    // skips unchanged frames must draw its picture again.
    void raise_and_clear(Window w) {
        XRaiseWindow(dpy_, w);
        XSetWindowBackground(dpy_, w, 0x808080);
        XClearArea(dpy_, w, 0, 0, 0, 0, True);
        XSync(dpy_, False);
    }

    Image read(Window w) {
        Image img;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) return img;
        XImage* x = XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        if (!x) return img;
        img.w = a.width;
        img.h = a.height;
        img.rgb.resize(size_t(img.w) * img.h * 3);
        const auto channel = [](unsigned long p, unsigned long mask) {
            if (!mask) return uint8_t(0);
            int shift = 0;
            while (!((mask >> shift) & 1)) ++shift;
            const unsigned long v = (p & mask) >> shift, top = mask >> shift;
            return uint8_t(v * 255 / top);
        };
        for (int y = 0; y < img.h; ++y)
            for (int xx = 0; xx < img.w; ++xx) {
                const unsigned long p = XGetPixel(x, xx, y);
                uint8_t* o = &img.rgb[(size_t(y) * img.w + xx) * 3];
                o[0] = channel(p, x->red_mask);
                o[1] = channel(p, x->green_mask);
                o[2] = channel(p, x->blue_mask);
            }
        XDestroyImage(x);
        return img;
    }

  private:
    Display* dpy_;
};

}  // namespace xwin
