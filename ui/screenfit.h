#pragma once

class QMainWindow;
class QWidget;

namespace nalu {

// The main window has a fixed size in pixels; on a small or strongly scaled
// screen it can be larger than the screen. Then its client goes into a
// scroll area and the window takes the screen's available size, so every
// control stays on screen or within reach of the scroll bars. Returns true
// when the window was changed.
bool fitMainWindow(QMainWindow &window);

// The same for any other window (dialogs): when it is larger than the
// available area of its screen, its content goes into a scroll area, a row of
// dialog buttons under it stays outside the scroll area, and the window takes
// the room there is. Message boxes and progress dialogs, which size
// themselves, and main windows are left alone. Returns true when the window
// was changed.
bool fitWindow(QWidget &window);

// No window opens partly outside the available area of its screen: a window
// about to be shown there is first fitted (fitWindow), then moved inside it.
void keepWindowsOnScreen();

} // namespace nalu
