#pragma once

class QMainWindow;

namespace nalu {

// The main window has a fixed size in pixels; on a small or strongly scaled
// screen it can be larger than the screen. Then its client goes into a
// scroll area and the window takes the screen's available size, so every
// control stays on screen or within reach of the scroll bars. Returns true
// when the window was changed.
bool fitMainWindow(QMainWindow &window);

// No window opens partly outside the available area of its screen: a window
// about to be shown there is moved inside it (as far as its size allows).
void keepWindowsOnScreen();

} // namespace nalu
