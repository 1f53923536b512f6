// A request the display server refuses, for the tests of the display's error handling. Kept apart
// from the tests, whose window classes' names (Screen) Xlib's header would clash with.
#pragma once

namespace fltktest {

// Opens a connection of its own to the display, asks it to map a window it has just destroyed
// (the server answers BadWindow), waits for the answer and closes the connection. False when the
// display cannot be opened.
bool MapAWindowThatIsGone();

}  // namespace fltktest
