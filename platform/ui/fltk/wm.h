// What the window manager and the display are told about a shown window beyond what FLTK tells
// them: the window it belongs to (which the manager keeps it above; a modal one also takes the
// focus when its owner is clicked), what kind of window it is and which of the manager's actions
// its border allows, and, for a hint, that the mouse goes through it; and what the display says
// of a window: whether it shows. FLTK makes a new X window at every show, so each call follows
// the show it is for. GUI thread only.
#pragma once

#include "platform/ui/core/peer.h"

class Fl_Window;

namespace fltkpeer {

// Makes window belong to owner (WM_TRANSIENT_FOR), and marks it modal (_NET_WM_STATE_MODAL) when
// modal holds. Nothing when either is not shown.
void SetTransientFor(Fl_Window* window, Fl_Window* owner, bool modal);

// Tells the manager what style allows a managed window (Kind Normal): its type (a dialog, which
// the manager keeps with the window it belongs to, or a normal window) and the Motif functions
// and decorations (moving always; resizing and a resize frame when Sizeable; closing and the
// window menu with CloseButton; minimising and maximising, and their boxes, only with their
// buttons, maximising only when Sizeable). FLTK writes the Motif hints itself whenever it sends
// size hints (at a show, a size_range, a program's resize of a window without resizable()), so
// call this after each. Nothing when not shown or not Normal.
void DeclareStyle(Fl_Window* window, const TWindowStyle& style);

// Whether events of the display are waiting to be delivered (reads what has come; never blocks).
bool DisplayEventsWaiting();

// Whether window shows on the display: mapped, and so is everything above it (the manager's
// frame). False when not shown.
bool Viewable(Fl_Window* window);

// Asks the display to report changes of window's visibility too, so that a wait for it to show
// wakes when it does, even under other windows (where no expose comes). Nothing when not shown.
void WatchVisibility(Fl_Window* window);

// Sends window an expose of its whole area through the display, as the display sends when it
// shows a part of it: FLTK draws it when the event comes. Nothing when not shown.
void SendExpose(Fl_Window* window);

// While a window is kept on screen, the manager's iconifying of it (its minimise box, or its
// owner's, which takes it along) is undone at once: it is mapped again, which brings its owner
// back too. For modal windows, which the program's other windows wait for. Keeping a window that
// is not shown is remembered for its show.
void KeepOnScreen(Fl_Window* window);
void StopKeepingOnScreen(Fl_Window* window);

// Gives window an empty input shape: presses and moves reach whatever lies below it. Nothing
// where the display lacks the shape extension.
void MakeMouseTransparent(Fl_Window* window);

}  // namespace fltkpeer
