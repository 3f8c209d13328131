// Texts: labels, edits, memos and combo boxes. A person's typing reaches the control as
// typed text.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/code_page_input.h"
#include "platform/forms_qt/screen_position.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

// A combo box that lets the model's drop_down run before Qt shows the list, and then moves the
// list to where the box really is on the screen.
class ComboWidget : public QComboBox {
  public:
    ComboWidget(Impl& impl, QWidget* parent) : QComboBox(parent), impl_(impl) {}
    void showPopup() override {
        impl_.person<ComboBox>(this, [](ComboBox& c) { c.drop_down(); });
        // The drop-down's handler may have waited and the box gone or been hidden meanwhile.
        if (!impl_.controls.count(this) || !isVisible()) return;
        QComboBox::showPopup();
        // Qt placed the list from its idea of where the window is; where it stays in a host's
        // window that moved, the list is moved to the box.
        QWidget* list = view()->window();
        // off is the gap between the box's real place on the screen and where Qt maps it. It is
        // zero when they agree, and a list shown inside the box's own window is never moved.
        const QPoint off = global_position(*this, {0, 0}) - mapToGlobal(QPoint(0, 0));
        if (list != window() && !off.isNull()) list->move(list->pos() + off);
    }

  private:
    Impl& impl_;
};

QWidget* make_label(Impl&, Control&, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so a caption holding markup characters is shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void update_label(Impl&, Control& control, Impl::Bound& b, Common& c) {
    auto& label = static_cast<Label&>(control);
    auto* q = static_cast<QLabel*>(b.widget);
    const Form* form = control.form();
    const Font form_font = form ? form->Font : Font{};
    // A label with the default font takes the form's font, or the default font when it has no
    // form. The font is applied here, so the common step is told to skip it.
    c.font = to_qfont(label.Font == Font{} ? form_font : label.Font);
    c.set_font = false;
    const QString text = to_qstring(strip_accelerator(label.Caption));
    if (q->text() != text) q->setText(text);
    // Always top-aligned vertically, whatever the horizontal alignment.
    const Qt::Alignment alignment = to_alignment(label.Alignment) | Qt::AlignTop;
    if (q->alignment() != alignment) q->setAlignment(alignment);
    if (q->wordWrap() != label.WordWrap) q->setWordWrap(label.WordWrap);
    set_palette_color_if_changed(*q, QPalette::WindowText, to_qcolor(label.Font.Color, q->palette()));
    set_font_if_changed(*q, c.font);
    // Without wrapping, the size is the text's own, measured in a nearly unbounded box. With
    // wrapping, the current width is kept and only the height follows the text, and a zero-width
    // label is wrapped against 1 pixel.
    if (label.AutoSize) {
        const QFontMetrics fm(c.font);
        const int wrap_width = std::max(c.geometry.width(), 1);
        const QRect need = fm.boundingRect(QRect(0, 0, label.WordWrap ? wrap_width : 100000, 100000),
                                           (label.WordWrap ? Qt::TextWordWrap : 0) | Qt::AlignLeft, text);
        c.geometry.setSize(QSize(label.WordWrap ? wrap_width : need.width(), need.height()));
    }
}

QWidget* make_edit(Impl& impl, Control&, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    keep_code_page_only(*edit);
    // textEdited fires only for the person's typing, not for setText in update_edit, so the model
    // is not fed back its own text.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&impl, edit](const QString& text) {
        impl.person<Edit>(edit, [&](Edit& e) { e.type_text(from_qstring(text)); });
    });
    return edit;
}

void update_edit(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& edit = static_cast<Edit&>(control);
    auto* q = static_cast<QLineEdit*>(b.widget);
    const QString text = to_qstring(edit.Text);
    if (q->text() != text) q->setText(text);
    if (q->isReadOnly() != edit.ReadOnly) q->setReadOnly(edit.ReadOnly);
    // Setting the length sets the text again, losing the person's selection: only when it
    // changed.
    const int max_length = edit.MaxLength > 0 ? edit.MaxLength : 32767;
    if (q->maxLength() != max_length) q->setMaxLength(max_length);
}

QWidget* make_memo(Impl& impl, Control&, QWidget* parent) {
    auto* memo = new CodePageTextEdit(parent);
    // textChanged fires for any change, including setPlainText in update_memo. Each change passes
    // the whole plain text to type_text.
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [&impl, memo] {
        impl.person<Memo>(memo, [&](Memo& m) { m.type_text(from_qstring(memo->toPlainText())); });
    });
    return memo;
}

void update_memo(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& memo = static_cast<Memo&>(control);
    auto* q = static_cast<QPlainTextEdit*>(b.widget);
    // Set only when the lines differ from the ones the widget shows: setting the text puts the
    // person's caret back at the start.
    StringList shown;
    // The shown text is split by the same StringList rules as the model's lines, so the two are
    // compared line by line.
    shown.set_text(from_qstring(q->toPlainText()));
    if (shown.strings() != memo.Lines.strings()) {
        QStringList lines;
        for (const std::string& line : memo.Lines) lines << to_qstring(line);
        q->setPlainText(lines.join(QLatin1Char('\n')));
    }
    if (q->isReadOnly() != memo.ReadOnly) q->setReadOnly(memo.ReadOnly);
    const auto wrap = memo.WordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (q->lineWrapMode() != wrap) q->setLineWrapMode(wrap);
    // tabChangesFocus is the opposite of WantTabs, so equal values mean the widget is out of step
    // with the model.
    if (q->tabChangesFocus() == memo.WantTabs) q->setTabChangesFocus(!memo.WantTabs);
}

QWidget* make_combo_box(Impl& impl, Control&, QWidget* parent) {
    auto* combo = new ComboWidget(impl, parent);
    QObject::connect(combo, &QComboBox::activated, combo, [&impl, combo](int index) {
        impl.person<ComboBox>(combo, [&](ComboBox& c) { c.select(index); });
    });
    return combo;
}

void update_combo_box(Impl& impl, Control& control, Impl::Bound& b, Common&) {
    auto& combo = static_cast<ComboBox&>(control);
    auto* q = static_cast<QComboBox*>(b.widget);
    // Only the drop_down_list style has no edit field.
    const bool editable = combo.Style != ComboStyle::drop_down_list;
    if (q->isEditable() != editable) q->setEditable(editable);
    // The edit field exists only while the box is editable. A dynamic property marks a field once
    // it is connected, so a field made anew after the style toggles back is connected afresh.
    if (editable && q->lineEdit() && !q->lineEdit()->property("zor_connected").toBool()) {
        QLineEdit* line = q->lineEdit();
        line->setProperty("zor_connected", true);
        keep_code_page_only(*line);
        QObject::connect(line, &QLineEdit::textEdited, q, [&impl, q](const QString& text) {
            impl.person<ComboBox>(q, [&](ComboBox& c) { c.type_text(from_qstring(text)); });
        });
    }
    const auto items = combo.Items.strings();
    if (items != b.items) {
        // Clearing and refilling resets the current index, which is set again from ItemIndex
        // below.
        q->clear();
        for (const std::string& item : items) q->addItem(to_qstring(item));
        b.items = items;
    }
    // A DropDownCount below 1 still shows one row.
    if (q->maxVisibleItems() != std::max(combo.DropDownCount, 1))
        q->setMaxVisibleItems(std::max(combo.DropDownCount, 1));
    if (q->currentIndex() != combo.ItemIndex) q->setCurrentIndex(combo.ItemIndex);
    // The field's text is written after the index, because setting the index also puts that item's
    // text in the field.
    if (editable && q->lineEdit()) {
        const QString text = to_qstring(combo.text());
        if (q->lineEdit()->text() != text) q->lineEdit()->setText(text);
    }
}

// Edit, Memo and ComboBox keep the default caption_room.
constexpr AdapterRow edit_rows[] = {
    {.kind = kind_with_base<Label, Control>,
     .make = make_label,
     .update = update_label,
     .caption_room = CaptionRoom::label_text},
    {.kind = kind_with_base<Edit, Control>, .make = make_edit, .update = update_edit},
    {.kind = kind_with_base<Memo, Control>, .make = make_memo, .update = update_memo},
    {.kind = kind_with_base<ComboBox, Control>, .make = make_combo_box, .update = update_combo_box},
};

}  // namespace

void add_edit_adapters(Adapters& a) {
    add_adapters(a, edit_rows);
}

}  // namespace platform::forms_qt
