#pragma once
// The program's message and question boxes: the text shown as plain text
// (file names, feature names and error texts never turn into rich text),
// modal for the whole program, and the standard buttons labelled in
// Vietnamese like every other button of the program.
#include <QMessageBox>
#include <QString>

class QInputDialog;
class QWidget;

namespace lw {

// "Có", "Không", "Đồng ý", "Hủy" (and the rarer standard buttons) for the
// button `b`; empty for a button the program never shows.
QString vietnamese_button_text(QMessageBox::StandardButton b);

// Gives every standard button of `box` its Vietnamese text.
void set_vietnamese_buttons(QMessageBox& box);

// Shows one box and returns the button that closed it.
QMessageBox::StandardButton run_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons);

// "Đồng ý" and "Hủy" on a text question.
void set_vietnamese_buttons(QInputDialog& dialog);

}  // namespace lw
