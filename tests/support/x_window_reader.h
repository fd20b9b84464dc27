// x_window_reader.h — the X server's image of a top-level window, found by its title, for tests
// that check what a program shows in its window (under Xvfb). Header only; link X11.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xwin {

// RGB bytes, row by row from the top.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

// The picture of a binary PPM file's bytes (a capture's frame, say): empty when they hold none.
inline Image image_from_ppm(const std::string& data) {
    std::istringstream in(data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    Image img;
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255 || !in) return img;
    const size_t off = size_t(in.tellg());
    if (data.size() < off + size_t(w) * h * 3) return img;
    img.w = w;
    img.h = h;
    img.rgb.assign(data.begin() + std::ptrdiff_t(off), data.begin() + std::ptrdiff_t(off + size_t(w) * h * 3));
    return img;
}

// The X server's image of the top-level window named `title`.
class XWindowReader {
  public:
    // Other tests open and close windows on the same X server meanwhile: a window listed by the
    // query may be gone when it is asked for its name, attributes or image. Xlib's default handler
    // ends the process on such an error; here the call reports failure and the poll tries again.
    XWindowReader() : dpy_(open_display()) { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); }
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
        // Another test's window mapped over this one gives its own pixels in the image: an image
        // read while another window lies above is no image. (One that went away before the read
        // leaves the cleared grey until the program draws again, which callers' checks reject.)
        if (covered(w, a)) return Image{};
        return img;
    }

    // Reads the window named `title` until `shows` accepts an image of it (a `bool(const Image&)`),
    // `give_up` passes or `running` (a `bool()`) answers that the program has ended; true when an
    // image was accepted. The windows of several programs may lie on top of each other and other
    // tests' windows come and go, so the window is raised and cleared first; a loaded machine may be
    // slow to answer the clear, so the window is read every `poll` and cleared again only after
    // `redraw` without a match (clearing before each read, the next clear could always come before
    // the program's late answer).
    template <class Shows, class Running>
    bool read_until(const std::string& title, Shows&& shows, std::chrono::steady_clock::time_point give_up,
                    Running&& running, std::chrono::milliseconds poll = std::chrono::milliseconds(200),
                    std::chrono::seconds redraw = std::chrono::seconds(5)) {
        auto cleared_at = std::chrono::steady_clock::time_point{};
        while (std::chrono::steady_clock::now() < give_up && running()) {
            const Window w = find(title);
            if (w && std::chrono::steady_clock::now() - cleared_at >= redraw) {
                raise_and_clear(w);
                cleared_at = std::chrono::steady_clock::now();
            }
            std::this_thread::sleep_for(poll);
            if (!w) continue;
            const Image img = read(w);
            if (img.w != 0 && shows(img)) return true;
        }
        return false;
    }
    template <class Shows>
    bool read_until(const std::string& title, Shows&& shows, std::chrono::steady_clock::time_point give_up) {
        return read_until(title, shows, give_up, [] { return true; });
    }

  private:
    // A server busy with other programs' windows may refuse a connection for a moment: try for
    // about five seconds (at once none when no display is named).
    static Display* open_display() {
        if (!std::getenv("DISPLAY")) return nullptr;
        for (int i = 0; i < 50; ++i) {
            if (Display* d = XOpenDisplay(nullptr)) return d;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    // Whether a shown top-level window above `w` (whose attributes are `a`) in the stacking order
    // overlaps it (or the question could not be answered). There is no window manager: top-level
    // windows are the root's children, listed bottom to top.
    bool covered(Window w, const XWindowAttributes& a) {
        const int aw = a.width + 2 * a.border_width, ah = a.height + 2 * a.border_width;
        Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, root, &root, &parent, &children, &n)) return true;
        bool above = false, over = false;
        for (unsigned i = 0; i < n && !over; ++i) {
            if (children[i] == w) {
                above = true;
                continue;
            }
            XWindowAttributes b{};
            if (!above || !XGetWindowAttributes(dpy_, children[i], &b) || b.map_state != IsViewable) continue;
            if (b.c_class == InputOnly) continue;  // draws nothing
            const int bw = b.width + 2 * b.border_width, bh = b.height + 2 * b.border_width;
            over = b.x < a.x + aw && a.x < b.x + bw && b.y < a.y + ah && a.y < b.y + bh;
        }
        if (children) XFree(children);
        return over || !above;
    }

    Display* dpy_;
};

}  // namespace xwin
