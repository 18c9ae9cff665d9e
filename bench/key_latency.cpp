// Key to screen, black-box: a key sent through XTest to the focused window,
// and the time until the X server reports damage to the window named, which
// is what a person sees on a screen without a compositor. Each key is an 'x'
// typed and, after a pause, a BackSpace, so the text ends as it began.
//
//   quorvent_key_latency WINDOW-ID KEYS   -> "ns <nanoseconds>" per key typed
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Drops the damage reported so far: what the window drew before the key.
void Drain(Display* display, Damage damage) {
    XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// Waits for the next damage report, at most timeoutMs; false on timeout.
bool AwaitDamage(Display* display, int damageEvent, Clock::time_point deadline) {
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) < 0) return false;
    }
}

void Key(Display* display, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WINDOW-ID KEYS\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int keys = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int damageEvent = 0;
    int damageError = 0;
    int testEvent = 0;
    int testError = 0;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &testEvent, &testError, &major, &minor)) {
        std::fprintf(stderr, "the X server lacks DAMAGE or XTEST\n");
        return 1;
    }
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    int missed = 0;
    for (int k = 0; k < keys; ++k) {
        for (const KeySym symbol : {KeySym{XK_x}, KeySym{XK_BackSpace}}) {
            // The window at rest: its caret's blink would count as an answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            Drain(display, damage);
            const auto sent = Clock::now();
            Key(display, symbol);
            const bool drawn = AwaitDamage(display, damageEvent, sent + std::chrono::seconds(30));
            const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count();
            if (!drawn) ++missed;
            if (symbol == XK_x) std::printf("ns %lld\n", drawn ? static_cast<long long>(took) : -1LL);
            std::fflush(stdout);
        }
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return missed == 0 ? 0 : 3;
}
