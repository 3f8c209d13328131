// What a person types, pastes or composes into a control that shows an 8-bit text. The control
// keeps Windows-1252, so it takes only the characters Windows-1252 holds: what the person sees
// is what is kept, and nothing becomes "?" later. The rest is refused at once, and a note at
// the control says which characters were not taken.
//
// Main thread only.
#pragma once

#include <QPlainTextEdit>
#include <QString>

class QLineEdit;
class QWidget;

namespace platform::forms_qt {

// The characters of `typed` that Windows-1252 holds; the others go to `refused`.
QString kept_in_code_page(const QString& typed, QString& refused);

// The note at the widget that `refused` was not taken; it goes by itself after a while. Its
// window is titled with its text.
void tell_not_kept(QWidget& at, const QString& refused);

// A line edit (an edit, a combo box's, an in-place label editor) takes only what the code page
// holds.
void keep_code_page_only(QLineEdit& edit);

// The memo's widget: typed keys, composed text and pasted or dropped text likewise.
class CodePageTextEdit : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace platform::forms_qt
