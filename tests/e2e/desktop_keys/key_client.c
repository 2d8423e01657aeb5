/* A plain X client (Xlib only) that records the keys it gets: it maps a window, takes the
 * focus itself (there may be no window manager to give it), prints "ready" once it has it, then
 * one line per key press: the character as UTF-8, or the key's name in <> for a key without
 * one (<Return>, <BackSpace>, <Tab>, <Escape>). Modifier keys are not printed. With --time,
 * each line also carries the press's arrival time (CLOCK_MONOTONIC, ns) after a space. With
 * --stall MS it reads nothing for MS milliseconds once its first key has come, as a busy
 * program does, then looks that key and the next ones up (in the display's map as it is then).
 * With --holds KEYSYM (hex), it prints instead how many key codes of the display's map hold
 * that keysym, and ends.
 *   key_client [--time | --stall MS | --holds KEYSYM] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The Unicode character of a keysym that types one; 0 for none. */
static unsigned long unicodeOf(KeySym keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return keysym;
    if ((keysym & 0xff000000UL) == 0x01000000UL)
        return keysym & 0x00ffffffUL;
    if (keysym == XK_EuroSign)
        return 0x20ac;
    return 0;
}

static void putUtf8(unsigned long c)
{
    if (c < 0x80) {
        putchar((int)c);
    } else if (c < 0x800) {
        putchar((int)(0xc0 | (c >> 6)));
        putchar((int)(0x80 | (c & 0x3f)));
    } else {
        putchar((int)(0xe0 | (c >> 12)));
        putchar((int)(0x80 | ((c >> 6) & 0x3f)));
        putchar((int)(0x80 | (c & 0x3f)));
    }
}

int main(int argc, char **argv)
{
    const int timed = argc > 1 && strcmp(argv[1], "--time") == 0;
    long stall = argc > 2 && strcmp(argv[1], "--stall") == 0 ? strtol(argv[2], NULL, 10) : 0;
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "key_client: no display\n");
        return 1;
    }
    if (argc > 2 && strcmp(argv[1], "--holds") == 0) {
        const KeySym wanted = (KeySym)strtoul(argv[2], NULL, 16);
        int min = 0, max = 0, per = 0, count = 0;
        XDisplayKeycodes(display, &min, &max);
        KeySym *map = XGetKeyboardMapping(display, (KeyCode)min, max - min + 1, &per);
        for (int i = 0; map && i < (max - min + 1) * per; i += per) {
            for (int j = 0; j < per; ++j) {
                if (map[i + j] == wanted) {
                    ++count;
                    break;
                }
            }
        }
        if (map)
            XFree(map);
        XCloseDisplay(display);
        printf("%d\n", count);
        return fflush(stdout) == 0 ? 0 : 1;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 1,
                            BlackPixel(display, 0), WhitePixel(display, 0));
    XStoreName(display, window, "key_client");
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapRaised(display, window);
    int focused = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            break;
        case FocusIn:
            if (!focused) {
                focused = 1;
                printf("ready\n");
                fflush(stdout);
            }
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyPress: {
            if (stall > 0) {
                const struct timespec pause = {stall / 1000, (stall % 1000) * 1000000L};
                nanosleep(&pause, NULL);
                stall = 0;
            }
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            char text[32];
            KeySym keysym = NoSymbol;
            XLookupString(&event.xkey, text, sizeof text, &keysym, NULL);
            if (IsModifierKey(keysym))
                break;
            const unsigned long c = unicodeOf(keysym);
            if (c) {
                putUtf8(c);
            } else {
                const char *name = XKeysymToString(keysym);
                printf("<%s>", name ? name : "?");
            }
            if (timed)
                printf(" %lld", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
            putchar('\n');
            fflush(stdout);
            break;
        }
        default:
            break;
        }
    }
}
