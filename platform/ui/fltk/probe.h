// The display as a user sees it, for tests: the windows the window manager manages in their
// stacking order, the display window of a form among them, and the screen's pixels. Each call
// reads through a display connection of its own (named by $DISPLAY), so it works from any thread
// (a test's watcher while the GUI thread is busy) and sees what the server shows, not what the
// program believes.
#pragma once

#include <vector>

#include "platform/ui/core/forms.h"
#include "platform/ui/core/graphics.h"

namespace fltkpeer {

using TDisplayWindow = unsigned long;

// The display window of form's peer (0 while it has none on the display). GUI thread only.
TDisplayWindow DisplayWindowOf(const TCustomForm& form);

// The managed windows, bottom to top (the manager's _NET_CLIENT_LIST_STACKING); empty when no
// window manager runs or the display cannot be opened.
std::vector<TDisplayWindow> ManagedStacking();

// The screen's pixels in rect (0xFFRRGGBB); empty when the display cannot be opened or rect
// leaves the screen.
TBitmap GrabScreen(const TRect& rect);

// How far the window manager's frame reaches beyond window on each side (its
// _NET_FRAME_EXTENTS: the title bar lies in Top); empty when it has none.
TRect FrameExtents(TDisplayWindow window);

// Whether window shows on the display (it and everything above it mapped).
bool DisplayWindowViewable(TDisplayWindow window);

// The window that has the display's keyboard focus, which a key typed now reaches; 0 when none
// does (or the focus follows the pointer) or the display cannot be opened.
TDisplayWindow FocusedDisplayWindow();

// Watches window, from the moment it is made, for being unmapped (iconified, withdrawn) and
// mapped again, through a display connection of its own (any one thread at a time).
class TMapWatch {
 public:
  explicit TMapWatch(TDisplayWindow window);
  ~TMapWatch();
  TMapWatch(const TMapWatch&) = delete;
  TMapWatch& operator=(const TMapWatch&) = delete;
  // Reads the events that came (never blocks): whether the window has been unmapped since the
  // watch began, and whether it was mapped again after that.
  bool Unmapped();
  bool MappedAgain();

 private:
  void Read();
  void* display_;
  const TDisplayWindow window_;
  bool unmapped_ = false;
  bool mappedAgain_ = false;
};

}  // namespace fltkpeer
