/*
 * Asks the X server, over Qt's own display connection, whether each lock indicator is lit.
 */
#include "app/ui/KeyboardLocks.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/XKBlib.h>

bool ReadKeyboardLocks(bool on[3]) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display) return false;
    // By name: the indicators' numbers differ between keyboard maps.
    static const char *const kNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
    for (int i = 0; i < 3; ++i) {
        // True looks the name up without creating it; a name the server lacks gives None, and that
        // lock reads as off.
        const Atom name = XInternAtom(display, kNames[i], True);
        Bool state = False;
        on[i] = name != None &&
                XkbGetNamedIndicator(display, name, nullptr, &state, nullptr, nullptr) && state;
    }
    return true;
}
