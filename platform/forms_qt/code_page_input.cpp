/*
 * Filters text going into 8-bit controls. kept_in_code_page splits a string into the characters
 * Windows-1252 holds and the rest. Line edits get a validator that refuses a whole edit holding
 * any refused character. The memo widget's key, input-method and paste paths instead insert only
 * the kept part. Each refusal shows one shared tooltip note below the control, and a single-shot
 * timer hides it.
 */
#include "platform/forms_qt/code_page_input.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QValidator>

#include "platform/forms_qt/screen_position.h"
#include "platform/text/text.h"

namespace platform::forms_qt {

namespace {

constexpr int note_shown_ms = 6000;

class CodePageValidator final : public QValidator {
  public:
    // Parented to the edit, so the edit owns it and deletes it.
    explicit CodePageValidator(QLineEdit& edit) : QValidator(&edit), edit_(edit) {}

    // An edit that brings in a character the code page does not hold is refused whole: the
    // text, the caret and the selection stay as they were (a typed key does not even replace
    // the selected text).
    State validate(QString& input, int&) const override {
        QString refused;
        kept_in_code_page(input, refused);
        if (refused.isEmpty()) return Acceptable;
        tell_not_kept(edit_, refused);
        return Invalid;
    }

  private:
    QLineEdit& edit_;
};

}  // namespace

QString kept_in_code_page(const QString& typed, QString& refused) {
    QString kept;
    kept.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        char32_t code = typed[i].unicode();
        qsizetype length = 1;
        // A surrogate pair is one code point, kept or refused as a unit: an emoji arrives as two
        // QChars, and both go to the same side.
        if (typed[i].isHighSurrogate() && i + 1 < typed.size() && typed[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(typed[i], typed[i + 1]);
            length = 2;
        }
        // Line ends are the lines' own (a memo keeps its lines apart).
        if (code == u'\n' || platform::text::cp1252_from_code_point(code))
            kept.append(typed.mid(i, length));
        else if (!refused.contains(typed.mid(i, length)))
            refused.append(typed.mid(i, length));
        // With the loop's ++i, this steps past the low surrogate of a pair.
        i += length - 1;
    }
    return kept;
}

void tell_not_kept(QWidget& at, const QString& refused) {
    // The note belongs to the window of the control, and goes with it.
    static QPointer<QLabel> note;
    // A note left on another window is deleted, so a fresh one is made on this control's window.
    if (note && note->parentWidget() != at.window()) delete note.data();
    if (!note) {
        note = new QLabel(at.window(), Qt::ToolTip);
        note->setObjectName(QStringLiteral("not_kept_note"));
        note->setTextFormat(Qt::PlainText);
        note->setMargin(4);
        // The timer is the note's child: it is found by name below and goes when the note is
        // deleted.
        auto* timer = new QTimer(note);
        timer->setObjectName(QStringLiteral("not_kept_timer"));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, note, &QWidget::hide);
    }
    const QString text =
        QStringLiteral("Only Western European (Windows-1252) characters can be kept here; \"") + refused +
        QStringLiteral("\" was not taken.");
    note->setText(text);
    note->setWindowTitle(text);
    note->adjustSize();
    note->move(global_position(at, QPoint(0, at.height())));
    note->show();
    note->raise();
    // Starting again restarts the countdown, so each refusal shows the note for the full time.
    note->findChild<QTimer*>(QStringLiteral("not_kept_timer"))->start(note_shown_ms);
}

void keep_code_page_only(QLineEdit& edit) {
    edit.setValidator(new CodePageValidator(edit));
}

void CodePageTextEdit::keyPressEvent(QKeyEvent* event) {
    QString refused;
    const QString kept = kept_in_code_page(event->text(), refused);
    if (refused.isEmpty()) return QPlainTextEdit::keyPressEvent(event);
    tell_not_kept(*this, refused);
    // Unlike the line edit, a partly refused key still inserts its kept characters, and the
    // accepted event is not handled again.
    if (!kept.isEmpty()) insertPlainText(kept);
    event->accept();
}

void CodePageTextEdit::inputMethodEvent(QInputMethodEvent* event) {
    QString refused;
    const QString kept = kept_in_code_page(event->commitString(), refused);
    if (refused.isEmpty()) return QPlainTextEdit::inputMethodEvent(event);
    tell_not_kept(*this, refused);
    // Keeps the preedit and attributes and replaces the same range, but commits only the kept
    // characters.
    QInputMethodEvent taken(event->preeditString(), event->attributes());
    taken.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&taken);
}

void CodePageTextEdit::insertFromMimeData(const QMimeData* source) {
    // Data without text goes to the base unchanged.
    if (!source || !source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
    QString refused;
    const QString kept = kept_in_code_page(source->text(), refused);
    if (refused.isEmpty()) return QPlainTextEdit::insertFromMimeData(source);
    tell_not_kept(*this, refused);
    insertPlainText(kept);
}

}  // namespace platform::forms_qt
