/*
 * Answers questions about what the X display shows. Each free function opens a connection of its
 * own with OpenOwnDisplay, reads one property, pixel block or attribute, and closes the connection
 * again when it goes out of scope. TMapWatch instead keeps one connection for its whole life. Its
 * constructor selects structure events on the window, and each query drains the events that have
 * arrived into two flags that never reset.
 */
#include "platform/ui/fltk/probe.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

#include "platform/ui/fltk/window.h"

namespace fltkpeer {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using TOwnDisplay = std::unique_ptr<Display, DisplayCloser>;

TOwnDisplay OpenOwnDisplay() {
  return TOwnDisplay(XOpenDisplay(nullptr));
}

// How far mask's lowest bit lies from bit 0.
int ShiftOf(unsigned long mask) {
  // A zero mask leaves the loop at once and gives 0.
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Scales one colour field of a pixel to 0..255. For example, mask 0xF800 gives shift 11 and max
// 31, so a field value of 16 yields 16*255/31 = 131. A zero mask returns 0 before any division.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long value = (pixel & mask) >> ShiftOf(mask);
  const unsigned long max = mask >> ShiftOf(mask);
  return static_cast<uint32_t>(value * 255 / max);
}

}  // namespace

TDisplayWindow DisplayWindowOf(const TCustomForm& form) {
  auto* peer = dynamic_cast<TFltkWindowPeer*>(form.WindowPeer());
  Fl_Window* w = peer ? peer->FltkWindow() : nullptr;
  // fl_xid is asked only while the window is shown; otherwise the result is 0.
  return w && w->shown() ? fl_xid(w) : 0;
}

std::vector<TDisplayWindow> ManagedStacking() {
  std::vector<TDisplayWindow> out;
  TOwnDisplay d = OpenOwnDisplay();
  if (!d) return out;
  // With only_if_exists True the atom is None unless some client created it, which a window
  // manager that supports it does.
  const Atom list = XInternAtom(d.get(), "_NET_CLIENT_LIST_STACKING", True);
  if (list == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for at most 4096 32-bit items. Xlib hands format-32 data back as an array of long, which
  // is why it is read as unsigned long below.
  if (XGetWindowProperty(d.get(), DefaultRootWindow(d.get()), list, 0, 4096, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32) {
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    out.assign(windows, windows + count);
  }
  // Freed whenever the server returned data, even when its type or format did not match.
  if (data) XFree(data);
  return out;
}

TBitmap GrabScreen(const TRect& rect) {
  TOwnDisplay d = OpenOwnDisplay();
  if (!d || rect.IsEmpty()) return TBitmap();
  const int screen = DefaultScreen(d.get());
  // A rect that reaches past any screen edge gives an empty bitmap rather than a partial grab.
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > DisplayWidth(d.get(), screen) ||
      rect.Bottom > DisplayHeight(d.get(), screen))
    return TBitmap();
  XImage* image = XGetImage(d.get(), RootWindow(d.get(), screen), rect.Left, rect.Top,
                            static_cast<unsigned>(rect.Width()),
                            static_cast<unsigned>(rect.Height()), AllPlanes, ZPixmap);
  if (!image) return TBitmap();
  const Visual* visual = DefaultVisual(d.get(), screen);
  TBitmap out(rect.Width(), rect.Height());
  for (int y = 0; y < rect.Height(); ++y)
    for (int x = 0; x < rect.Width(); ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Each pixel is rebuilt from the default visual's masks and made fully opaque.
      out.SetPixel(x, y,
                   0xFF000000u | (Channel(p, visual->red_mask) << 16) |
                       (Channel(p, visual->green_mask) << 8) | Channel(p, visual->blue_mask));
    }
  XDestroyImage(image);
  return out;
}

TRect FrameExtents(TDisplayWindow window) {
  TOwnDisplay d = OpenOwnDisplay();
  if (!d || !window) return TRect{};
  const Atom extents = XInternAtom(d.get(), "_NET_FRAME_EXTENTS", True);
  if (extents == None) return TRect{};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  TRect out;
  if (XGetWindowProperty(d.get(), window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count == 4) {
    // The property lists left, right, top, bottom; the indices reorder them into the rect's left,
    // top, right, bottom.
    const auto* v = reinterpret_cast<const long*>(data);
    out = TRect{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                static_cast<int>(v[3])};
  }
  if (data) XFree(data);
  return out;
}

bool DisplayWindowViewable(TDisplayWindow window) {
  TOwnDisplay d = OpenOwnDisplay();
  XWindowAttributes a{};
  // The && order keeps XGetWindowAttributes from running without a display or with window 0.
  // IsViewable needs the window and all its ancestors mapped.
  return d && window && XGetWindowAttributes(d.get(), window, &a) && a.map_state == IsViewable;
}

TDisplayWindow FocusedDisplayWindow() {
  TOwnDisplay d = OpenOwnDisplay();
  Window focus = None;
  int revert = 0;
  if (!d) return 0;
  XGetInputFocus(d.get(), &focus, &revert);
  // PointerRoot means focus follows the pointer, so no single window is named.
  return focus == None || focus == PointerRoot ? 0 : focus;
}

// Only events after this selection are ever seen. XSync makes the selection reach the server
// before the constructor returns, so an unmap right after construction is still caught.
TMapWatch::TMapWatch(TDisplayWindow window) : display_(XOpenDisplay(nullptr)), window_(window) {
  if (display_ && window_)
    XSelectInput(static_cast<Display*>(display_), window_, StructureNotifyMask);
  if (display_) XSync(static_cast<Display*>(display_), False);
}

TMapWatch::~TMapWatch() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void TMapWatch::Read() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return;
  // XSync waits for the server, so events it has already generated are queued before the
  // non-blocking check drains them.
  XSync(d, False);
  XEvent e;
  while (XCheckWindowEvent(d, window_, StructureNotifyMask, &e)) {
    if (e.type == UnmapNotify) unmapped_ = true;
    // A MapNotify counts only after an unmap has been seen.
    if (e.type == MapNotify && unmapped_) mappedAgain_ = true;
  }
}

bool TMapWatch::Unmapped() {
  Read();
  return unmapped_;
}

bool TMapWatch::MappedAgain() {
  Read();
  return mappedAgain_;
}

}  // namespace fltkpeer
