// Pop-up menus on FLTK: a menu item tree turned into an Fl_Menu_Item array and shown with FLTK's
// own menu loop. GUI thread only.
#pragma once

#include "platform/ui/core/menus.h"
#include "platform/ui/core/peer.h"

namespace fltkpeer {

// Shows the visible children of parent with the menu's top left at screen point p, until the
// user chooses (that item is returned, not clicked), dismisses it (nothing), or, in a menu
// dropped from a bar (fromBar), steps to the bar's next menu. Captions are labels: "&" marks the
// shortcut letter, "@" shows as itself. An item with an ImageIndex in its menu's Images shows
// that picture before its caption (a label FLTK reads no letter from): the letters and the steps
// are MenuKeyAction's (menus.h), for the menu's first level.
TWidgetSet::TMenuBarTrack TrackMenu(TMenuItem& parent, TPoint p, bool fromBar);

}  // namespace fltkpeer
