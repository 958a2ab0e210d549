/*
 * Registers global Super+key grabs on the X11 root window, turns matching key presses from Qt's
 * native event stream into activated(id), sends a synthetic Ctrl+C through XTest and reads the
 * title of the focused window. registerHotKey grabs one keycode under each of the four
 * lock-modifier combinations, watches for BadAccess through a temporary error handler, and records
 * the keycode in m_grabs under the caller's id. nativeEventFilter matches Super key presses
 * against that map, and the destructor releases every recorded grab. All of it depends on
 * x11Display finding a display; without one, no filter is installed and each call returns false or
 * an empty string.
 */
#include "gui/app/HotKeys.h"

#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace morvia {
namespace {

// Null when there is no QApplication or Qt is not running on the X11 platform plugin, since
// nativeInterface then yields no X11 interface.
Display* x11Display()
{
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->display();
    return nullptr;
}

// Lives at file scope because an Xlib error handler is a plain function with no user pointer;
// registerHotKey resets it before each attempt and reads it after the sync.
bool g_grabFailed = false;

// Only BadAccess, which the server sends when another client already holds the grab, sets the
// flag; any other error that arrives while this handler is installed is swallowed without a trace.
int recordGrabError(Display*, XErrorEvent* e)
{
    if (e->error_code == BadAccess)
        g_grabFailed = true;
    return 0;
}

// NumLock and CapsLock change the modifier state; grab every combination.
const unsigned int kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

} // namespace

HotKeys::HotKeys(QObject* parent)
    : QObject(parent)
{
    // The filter is installed only when a display exists, which matches the early return in the
    // destructor.
    if (x11Display())
        qApp->installNativeEventFilter(this);
}

HotKeys::~HotKeys()
{
    Display* display = x11Display();
    if (!display)
        return;
    // Each stored keycode is released under the same four lock variants that registerHotKey
    // grabbed.
    for (const auto& [id, grab] : m_grabs)
        for (unsigned int lock : kLockMasks)
            XUngrabKey(display, static_cast<int>(grab.keycode), Mod4Mask | lock, DefaultRootWindow(display));
    XFlush(display);
    qApp->removeNativeEventFilter(this);
}

bool HotKeys::registerHotKey(int id, unsigned long keysym)
{
    Display* display = x11Display();
    if (!display)
        return false;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    // A keysym that has no key in the current keyboard mapping gives keycode 0, and nothing is
    // grabbed.
    if (!code)
        return false;
    // Waits for all earlier requests first, so that their errors are not blamed on this grab.
    XSync(display, False);
    g_grabFailed = false;
    auto previous = XSetErrorHandler(recordGrabError);
    for (unsigned int lock : kLockMasks)
        XGrabKey(display, code, Mod4Mask | lock, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    // A round trip that makes any BadAccess from the four grabs reach recordGrabError before the
    // old handler comes back.
    XSync(display, False);
    XSetErrorHandler(previous);
    // One failed variant undoes all four, because grabs that succeeded before the failure would
    // otherwise stay active.
    if (g_grabFailed) {
        for (unsigned int lock : kLockMasks)
            XUngrabKey(display, code, Mod4Mask | lock, DefaultRootWindow(display));
        XFlush(display);
        return false;
    }
    // The map is keyed by id, so registering the same id again replaces its recorded keycode.
    m_grabs[id] = Grab{code};
    return true;
}

bool HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent with SendEvent; masking it lets those count as key presses
    // too.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // This is a bit test, so a press with Super held still matches when NumLock or CapsLock is
    // also on.
    if (!(key->state & XCB_MOD_MASK_4))
        return false;
    for (const auto& [id, grab] : m_grabs) {
        if (grab.keycode == key->detail) {
            emit activated(id);
            // Returning true consumes the press, so Qt does not deliver it to any widget.
            return true;
        }
    }
    return false;
}

bool HotKeys::sendCopyKeys()
{
    Display* d = x11Display();
    int event, error, major, minor;
    // XTestQueryExtension reports whether the server offers XTest; without it no keys are faked.
    if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor))
        return false;
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode c = XKeysymToKeycode(d, XK_c);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XFlush(d);
    // Both keys stay down for 50 ms before they are released, C first and then Ctrl.
    QThread::msleep(50);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XFlush(d);
    return true;
}

QString HotKeys::foregroundWindowCaption()
{
    Display* d = x11Display();
    if (!d)
        return QString();
    Window focus = 0;
    int revert = 0;
    // The focus can be None or PointerRoot; the loop condition stops on either.
    XGetInputFocus(d, &focus, &revert);
    // The focus is often a child of the top-level window that has the title.
    for (int depth = 0; focus && focus != PointerRoot && depth < 16; ++depth) {
        Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // _NET_WM_NAME is read as UTF8_STRING with a length limit of 1024 in 32-bit units; for
        // 8-bit data, count is the byte count passed to fromUtf8.
        if (XGetWindowProperty(d, focus, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
                == Success
            && data && count) {
            QString caption = QString::fromUtf8(reinterpret_cast<char*>(data), static_cast<int>(count));
            XFree(data);
            return caption;
        }
        if (data)
            XFree(data);
        char* name = nullptr;
        // Falls back to WM_NAME through XFetchName, decoded with the local 8-bit encoding.
        if (XFetchName(d, focus, &name) && name) {
            QString caption = QString::fromLocal8Bit(name);
            XFree(name);
            return caption;
        }
        Window root, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        // Walks up to the parent when this window has no title; the depth limit of 16 bounds the
        // walk.
        if (!XQueryTree(d, focus, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        // Reaching a direct child of the root without a title ends the search with an empty
        // string.
        if (parent == root)
            break;
        focus = parent;
    }
    return QString();
}

} // namespace morvia
