#pragma once

class QScrollArea;

namespace ostrel::ui {

// Makes a scrolling page of controls work from the keyboard: the area itself takes no focus (Tab
// goes straight to the controls in it), and whenever the focus lands on a control inside it, by
// Tab or Shift+Tab from anywhere, the page scrolls so that control and its focus ring are in view.
//
// Threading: the GUI thread only.
void keepFocusInView(QScrollArea& area);

} // namespace ostrel::ui
