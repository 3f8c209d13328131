/*
 * An in-place line editor for renaming an item in a tree or list. follow_label_edit creates it
 * when the model starts an edit and dismisses it when the model stops one. Committing happens
 * through Enter, Escape or loss of focus, all via finish. finish calls the end callback once,
 * which reports the text to the control and returns the focus to the view. dismiss removes the
 * editor without calling back. Either way, the editor is deleted later rather than at once,
 * because one of its own handlers may be running.
 */
#include "platform/forms_qt/label_editor.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>

#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/code_page_input.h"
#include "platform/forms_qt/key_route.h"

namespace platform::forms_qt {

LabelEditor::LabelEditor(QWidget* parent, const QString& text, std::function<void(const QString&, bool)> end)
    : QLineEdit(text, parent), end_(std::move(end)) {
    // The constructor selects the whole text, shows the editor and focuses it, so typing replaces
    // the old label at once.
    setFrame(true);
    keep_code_page_only(*this);
    selectAll();
    show();
    setFocus();
}

void LabelEditor::dismiss() {
    // The callback is cleared first, so a focus-out caused by hide() finds end_ empty and reports
    // nothing.
    end_ = nullptr;
    hide();
    delete_when_idle(this);
}

void LabelEditor::finish(bool accept) {
    if (!end_) return;
    // The callback is taken out before hide(), because hiding moves the focus away, which
    // re-enters finish through focusOutEvent. The re-entered call finds end_ empty and returns.
    // The callback runs last, after the editor is hidden.
    auto end = std::exchange(end_, nullptr);
    const QString typed = text();
    hide();
    delete_when_idle(this);
    end(typed, accept);
}

void LabelEditor::keyPressEvent(QKeyEvent* event) {
    // The label_edit stage of the key's route (key_route.h). Every key ends here and goes no
    // further (Enter would press the form's default button too).
    switch (route_key(*event, KeyStage::label_edit, {}).then) {
        case KeyThen::end_edit:
            finish(true);
            break;
        case KeyThen::cancel_edit:
            finish(false);
            break;
        default:
            QLineEdit::keyPressEvent(event);
    }
    // Accepting every key keeps it from propagating to the view or the form.
    event->accept();
}

void LabelEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Clicking or tabbing away commits the typed text, the same as Enter.
    finish(true);
}

void follow_label_edit(Impl& impl, QAbstractScrollArea& view, Impl::Bound& b, bool editing, const QRect& rect,
                       const std::string& text, const std::string& shown_name,
                       std::function<void(forms::Control&, const std::string&, bool)> end) {
    // When the model no longer edits, any editor is dismissed without a callback, and the binding
    // forgets it.
    if (!editing) {
        if (auto* editor = static_cast<LabelEditor*>(b.editor.data())) editor->dismiss();
        b.editor = nullptr;
        return;
    }
    // While an edit is running, later syncs leave the existing editor and its typed text alone.
    if (b.editor) return;
    QAbstractScrollArea* at = &view;
    // If shown_name is given, it is displayed instead of the control's text.
    const QString shown = shown_name.empty() ? to_qstring(text) : QString::fromUtf8(shown_name);
    auto* editor = new LabelEditor(
        view.viewport(), shown, [&impl, at, end, shown, text](const QString& typed, bool accept) {
            // A text left as shown is the control's own text, whatever the editor could show of it.
            const std::string result = typed == shown ? text : from_qstring(typed);
            impl.person<forms::Control>(at, [&](forms::Control& c) { end(c, result, accept); });
            at->setFocus();
        });
    // The item rectangle is enlarged by 2 on every side and widened to at least 120. For example,
    // 10,10 40x16 becomes 8,8 122x20.
    editor->setGeometry(rect.adjusted(-2, -2, 2, 2).united(QRect(rect.topLeft(), QSize(120, rect.height()))));
    b.editor = editor;
}

}  // namespace platform::forms_qt
