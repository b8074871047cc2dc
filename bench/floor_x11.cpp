// The least Xlib program that does what the armed strip does: a 333×22
// window with a framed text where the strip's status label stands. A click on
// the window starts a countdown whose time left it draws at every second,
// ticked by a timerfd armed for each due instant on the grid of the click; at
// zero the text turns red and black in turn every 250 ms, then stands still.
// The X server draws the text in its own core font: this is what the window
// system itself costs a tick, below any toolkit.
//
//   vmkt-bench-floor-x11 [SECONDS [FLASH_SECONDS [X Y]]]   (default 60 60 0 200)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kLabelX = 52, kLabelY = 1, kLabelW = 128, kLabelH = 20;

std::int64_t monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Strip {
    Display* dpy = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    unsigned long black = 0, red = 0, face = 0;
    int left = 0;
    bool redInk = false;

    void draw() {
        char text[32];
        std::snprintf(text, sizeof text, "left %d:%02d:%02d", left / 3600, left / 60 % 60,
                      left % 60);
        XSetForeground(dpy, gc, face);
        XFillRectangle(dpy, window, gc, kLabelX + 1, kLabelY + 1, kLabelW - 2, kLabelH - 2);
        XSetForeground(dpy, gc, black);
        XDrawRectangle(dpy, window, gc, kLabelX, kLabelY, kLabelW - 1, kLabelH - 1);
        XSetForeground(dpy, gc, redInk ? red : black);
        const int width = XTextWidth(font, text, static_cast<int>(std::strlen(text)));
        XDrawString(dpy, window, gc, kLabelX + (kLabelW - width) / 2, kLabelY + 15, text,
                    static_cast<int>(std::strlen(text)));
        XFlush(dpy);
    }
};

unsigned long colour(Display* dpy, const char* name) {
    XColor c{}, exact{};
    XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &c, &exact);
    return c.pixel;
}

void arm(int fd, std::int64_t due) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(due / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(due % 1000000000);
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    int flashes = (argc > 2 ? std::atoi(argv[2]) : 60) * 4;
    if (seconds <= 0 || flashes < 0) {
        std::fprintf(stderr, "usage: vmkt-bench-floor-x11 [SECONDS [FLASH_SECONDS [X Y]]]\n");
        return 2;
    }
    Strip s;
    s.dpy = XOpenDisplay(nullptr);
    if (!s.dpy) {
        std::fprintf(stderr, "vmkt-bench-floor-x11: cannot open the display\n");
        return 1;
    }
    s.black = BlackPixel(s.dpy, DefaultScreen(s.dpy));
    s.red = colour(s.dpy, "red");
    s.face = colour(s.dpy, "gray94");
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = s.face;
    s.window =
        XCreateWindow(s.dpy, DefaultRootWindow(s.dpy), argc > 4 ? std::atoi(argv[3]) : 0,
                      argc > 4 ? std::atoi(argv[4]) : 200, 333, 22, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    const char* name = "vmkt-bench-floor-x11";
    XStoreName(s.dpy, s.window, name);
    XChangeProperty(s.dpy, s.window, XInternAtom(s.dpy, "_NET_WM_NAME", False),
                    XInternAtom(s.dpy, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name),
                    static_cast<int>(std::strlen(name)));
    XSelectInput(s.dpy, s.window, ExposureMask | ButtonPressMask);
    s.gc = XCreateGC(s.dpy, s.window, 0, nullptr);
    s.font = XQueryFont(s.dpy, XGContextFromGC(s.gc));
    s.left = seconds;
    XMapWindow(s.dpy, s.window);
    XFlush(s.dpy);

    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    std::int64_t origin = 0, period = 0, k = 0;
    bool started = false;
    for (;;) {
        while (XPending(s.dpy) > 0) {
            XEvent ev;
            XNextEvent(s.dpy, &ev);
            if (ev.type == Expose && ev.xexpose.count == 0) {
                s.draw();
            } else if (ev.type == ButtonPress && !started) {
                started = true;
                origin = monotonicNs();
                period = 1000000000;
                k = 0;
                s.draw();
                arm(fd, origin + ++k * period);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(s.dpy), POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || !(fds[1].revents & POLLIN))
            continue;
        std::uint64_t expiries = 0;
        if (read(fd, &expiries, sizeof expiries) != sizeof expiries)
            continue;
        if (s.left > 0) {
            --s.left;
            s.draw();
            if (s.left > 0) {
                arm(fd, origin + ++k * period);
            } else {
                origin += k * period;
                period = 250000000;
                k = 0;
                arm(fd, origin + ++k * period);
            }
        } else if (flashes-- > 0) {
            s.redInk = !s.redInk;
            s.draw();
            arm(fd, origin + ++k * period);
        }
    }
}
