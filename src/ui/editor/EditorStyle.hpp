#pragma once

class QAbstractSpinBox;
class QComboBox;
class QLineEdit;

namespace ostrel::ui {

// The editor's pop-up choices and text field in the sky look: ink text in the rounded face on a
// white rounded box with a faint blue edge, so they read on the pale form like the chips beside
// them. A style sheet, not a style of our own: the desktop's editing stays; a choice box's list
// opens under it as a white rounded card of the same look.
void styleChoiceBox(QComboBox* box);
void styleTextField(QLineEdit* field);
void styleTimeField(QAbstractSpinBox* field, int fontSize);

} // namespace ostrel::ui
