/*
 * Maps a just-destroyed window on its own display connection, so the server answers BadWindow.
 */
#include "tests/platform/ui/fltk/refused_request.h"

#include <X11/Xlib.h>

namespace fltktest {

bool MapAWindowThatIsGone() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Window gone =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XMapWindow(display, gone);
  // Waits until the server has handled both requests, so the BadWindow error reaches the error
  // handler before the connection closes.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace fltktest
