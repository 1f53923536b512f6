/*
 * Tells the X window manager, through properties and client messages on a shown window's X id,
 * what FLTK leaves out: the window it belongs to and whether it is modal, its window type and
 * Motif border hints, and an empty input shape. It also reads back whether a window is viewable.
 * Kept windows sit in one process-wide list, and the first KeepOnScreen installs a handler that
 * sees every X event before FLTK and maps again any kept window whose WM_STATE turns iconic. Those
 * WM_STATE changes arrive only after WatchVisibility has added PropertyChangeMask to the window's
 * current X window.
 */
#include "platform/ui/fltk/wm.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <vector>

namespace fltkpeer {

namespace {

// The _NET_WM_STATE client message's action for adding a state, and its source indication for a
// normal application.
constexpr long kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1;

// The Motif window manager hints: which fields hold, the functions and the decorations.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
// Function bits go in the second long of the hints, decoration bits in the third.
constexpr long kMwmFuncResize = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncMinimize = 1L << 3;
constexpr long kMwmFuncMaximize = 1L << 4;
constexpr long kMwmFuncClose = 1L << 5;
constexpr long kMwmDecorBorder = 1L << 1;
constexpr long kMwmDecorResizeH = 1L << 2;
constexpr long kMwmDecorTitle = 1L << 3;
constexpr long kMwmDecorMenu = 1L << 4;
constexpr long kMwmDecorMinimize = 1L << 5;
constexpr long kMwmDecorMaximize = 1L << 6;
// Flags, functions, decorations, input mode and status: the five longs of _MOTIF_WM_HINTS, of
// which DeclareStyle sets the first three.
constexpr int kMwmHintsFields = 5;

// ICCCM's WM_STATE value of an iconified window.
constexpr long kIconicState = 3;

// The handler dereferences each entry, so a window leaves this list through StopKeepingOnScreen
// before it is deleted.
std::vector<Fl_Window*>& KeptWindows() {
  static std::vector<Fl_Window*> kept;
  return kept;
}

// Interned on the first call and reused, against the display FLTK opened.
Atom WmStateAtom() {
  static const Atom atom = XInternAtom(fl_display, "WM_STATE", False);
  return atom;
}

// The WM_STATE the manager gave xid (0 when none).
long WmStateOf(Window xid) {
  const Atom wmState = WmStateAtom();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long state = 0;
  // Asks for one 32-bit item of type WM_STATE; a missing property, another type or a failed read
  // leaves state 0, which never equals kIconicState.
  if (XGetWindowProperty(fl_display, xid, wmState, 0, 1, False, wmState, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 1) state = reinterpret_cast<long*>(data)[0];
    XFree(data);
  }
  return state;
}

// Sees every display event before FLTK: a kept window the manager has just iconified is mapped
// again (the manager then shows it, and the owner it took along, as before).
int OnSystemEvent(void* event, void*) {
  const XEvent& e = *static_cast<const XEvent*>(event);
  // Returning 0 lets FLTK handle every event as usual; only a new value of WM_STATE on a kept
  // window matters here.
  if (e.type != PropertyNotify || e.xproperty.state != PropertyNewValue) return 0;
  // With nothing kept, the atom is never interned and the event costs nothing more.
  if (KeptWindows().empty() || e.xproperty.atom != WmStateAtom()) return 0;
  // Matches on the current X id, since FLTK makes a new one at each show; a window not shown is
  // skipped.
  for (Fl_Window* w : KeptWindows())
    if (w->shown() && fl_xid(w) == e.xproperty.window &&
        WmStateOf(e.xproperty.window) == kIconicState)
      XMapRaised(fl_display, e.xproperty.window);
  return 0;
}

}  // namespace

void SetTransientFor(Fl_Window* window, Fl_Window* owner, bool modal) {
  if (!window || !owner || !window->shown() || !owner->shown()) return;
  const Window xid = fl_xid(window), ownerXid = fl_xid(owner);
  if (!xid || !ownerXid) return;
  // The manager keeps window above the owner's X window.
  XSetTransientForHint(fl_display, xid, ownerXid);
  if (!modal) return;
  const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
  Atom modalState = XInternAtom(fl_display, "_NET_WM_STATE_MODAL", False);
  // The property for a manager that has not taken the window yet, the message for one that has.
  XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char*>(&modalState), 1);
  // Per EWMH, l[0] is the action, l[1] the first state, l[2] a second state left 0, l[3] the
  // source; sent to the root window, where the manager listens.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = state;
  e.xclient.format = 32;
  e.xclient.data.l[0] = kNetWmStateAdd;
  e.xclient.data.l[1] = static_cast<long>(modalState);
  e.xclient.data.l[3] = kSourceApplication;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void DeclareStyle(Fl_Window* window, const TWindowStyle& style) {
  // Popups and any other Kind stay unmanaged and get no type or border hints.
  if (!window || !window->shown() || style.Kind != TWindowKind::Normal) return;
  const Window xid = fl_xid(window);
  if (!xid) return;
  const Atom type = XInternAtom(fl_display, "_NET_WM_WINDOW_TYPE", False);
  Atom kind = XInternAtom(
      fl_display, style.Dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL",
      False);
  XChangeProperty(fl_display, xid, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&kind), 1);
  const bool maximize = style.MaximizeButton && style.Sizeable;
  // Example: Sizeable with only a close button gives functions Move, Resize and Close (0x26) and
  // decorations Border, ResizeH, Title and Menu (0x1E).
  long hints[kMwmHintsFields] = {kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove,
                                 kMwmDecorBorder | kMwmDecorTitle, 0, 0};
  if (style.Sizeable) hints[1] |= kMwmFuncResize, hints[2] |= kMwmDecorResizeH;
  if (style.CloseButton) hints[1] |= kMwmFuncClose, hints[2] |= kMwmDecorMenu;
  if (style.MinimizeButton) hints[1] |= kMwmFuncMinimize, hints[2] |= kMwmDecorMinimize;
  if (maximize) hints[1] |= kMwmFuncMaximize, hints[2] |= kMwmDecorMaximize;
  const Atom motif = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  // Replaces whatever FLTK last wrote, which is why this must follow each of FLTK's size-hint
  // writes.
  XChangeProperty(fl_display, xid, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), kMwmHintsFields);
}

bool DisplayEventsWaiting() {
  // XPending counts queued events without waiting; false before FLTK has opened the display.
  return fl_display && XPending(fl_display) > 0;
}

bool Viewable(Fl_Window* window) {
  const Window xid = window && window->shown() ? fl_xid(window) : 0;
  XWindowAttributes a{};
  // IsViewable needs every ancestor mapped too, so a window inside an unmapped manager frame reads
  // false.
  return xid && XGetWindowAttributes(fl_display, xid, &a) && a.map_state == IsViewable;
}

void WatchVisibility(Fl_Window* window) {
  const Window xid = window && window->shown() ? fl_xid(window) : 0;
  XWindowAttributes a{};
  if (!xid || !XGetWindowAttributes(fl_display, xid, &a)) return;
  // What FLTK asked for stays; the manager's WM_STATE (for the kept windows) comes too.
  XSelectInput(fl_display, xid, a.your_event_mask | VisibilityChangeMask | PropertyChangeMask);
}

void SendExpose(Fl_Window* window) {
  const Window xid = window && window->shown() ? fl_xid(window) : 0;
  if (!xid) return;
  XEvent e{};
  e.xexpose.type = Expose;
  e.xexpose.window = xid;
  e.xexpose.width = window->w();
  e.xexpose.height = window->h();
  // Sent through the server so FLTK receives it like a real expose and redraws the whole area;
  // XFlush sends it now instead of at the next read.
  XSendEvent(fl_display, xid, False, ExposureMask, &e);
  XFlush(fl_display);
}

void KeepOnScreen(Fl_Window* window) {
  auto& kept = KeptWindows();
  // A window is listed at most once.
  if (std::find(kept.begin(), kept.end(), window) != kept.end()) return;
  // Installed once and never removed; with an empty list the handler returns at once.
  static bool installed = false;
  if (!installed) {
    Fl::add_system_handler(OnSystemEvent, nullptr);
    installed = true;
  }
  kept.push_back(window);
}

void StopKeepingOnScreen(Fl_Window* window) {
  auto& kept = KeptWindows();
  // Removes every occurrence; nothing when the window is not listed.
  kept.erase(std::remove(kept.begin(), kept.end(), window), kept.end());
}

void MakeMouseTransparent(Fl_Window* window) {
  if (!window || !window->shown()) return;
  int event = 0, error = 0;
  // Without the shape extension the window keeps its full input area.
  if (!XShapeQueryExtension(fl_display, &event, &error)) return;
  // Zero rectangles set as the input shape leave no pixel taking input, so pointer events fall to
  // the windows below.
  XShapeCombineRectangles(fl_display, fl_xid(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet,
                          Unsorted);
}

}  // namespace fltkpeer
