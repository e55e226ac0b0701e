#pragma once

namespace ostrel::ui::StaleFocus {

// The controls of the theme take the focus by keyboard only (FocusRing), so a click on another
// control did not take it from the one Tab reached last: its ring stayed, and in a rail or a tab
// bar two items looked selected. Once watched, a mouse press in a window takes the keyboard focus
// from such a keyboard-only control (one whose focus policy lacks Qt::ClickFocus) unless the press
// is on that control or inside it; a control that takes the focus on a click (a text field) keeps
// it or gives it up as Qt decides. Keyboard focus still shows: Tab brings the ring back.
//
// Watches every window of the application from the first call on; later calls do nothing. The
// application calls it when it starts, and every cloud window when it is made.
//
// Threading: the GUI thread only, after the QApplication is made.
void watch();

} // namespace ostrel::ui::StaleFocus
