// Buttons: push buttons, bitmap buttons, speed buttons, check boxes, radio buttons and radio
// groups. A person's click clicks the control.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

#include "platform/forms_qt/backend_impl.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

// The pictures of the glyphs the forms name, as the style draws the same thing; an unknown
// name has none.
QIcon glyph_icon(const std::string& glyph, QStyle* style) {
    if (glyph == "kwbm_newfolder16_8bpp" || glyph == "KwFrmFolderBrowseDlg.CreateNewFolderBtn")
        return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    if (glyph == "kwbm_delete16_8bpp" || glyph == "KwFrmFolderBrowseDlg.DeleteFolderBtn")
        return style->standardIcon(QStyle::SP_TrashIcon);
    return {};
}

// ok and yes share the OK icon, and cancel, no and abort share the cancel icon. Any other kind
// gets a null icon, so the button shows only its text.
QIcon bit_button_icon(BitBtnKind kind, QStyle* style) {
    switch (kind) {
        case BitBtnKind::ok:
        case BitBtnKind::yes:
            return style->standardIcon(QStyle::SP_DialogOkButton);
        case BitBtnKind::cancel:
        case BitBtnKind::no:
        case BitBtnKind::abort:
            return style->standardIcon(QStyle::SP_DialogCancelButton);
        case BitBtnKind::help:
            return style->standardIcon(QStyle::SP_DialogHelpButton);
        case BitBtnKind::close:
            return style->standardIcon(QStyle::SP_DialogCloseButton);
        case BitBtnKind::retry:
            return style->standardIcon(QStyle::SP_BrowserReload);
        default:
            return {};
    }
}

void set_text_and_check(QAbstractButton& q, const std::string& caption, bool checked) {
    const QString text = to_qstring(caption);
    // Only a differing value is set, so a sync that changed nothing leaves the widget untouched.
    if (q.text() != text) q.setText(text);
    if (q.isChecked() != checked) q.setChecked(checked);
}

template <class W>
W* clicked_by_person(Impl& impl, W* w) {
    // The connection's context is the widget itself, so it ends when the widget is destroyed. impl
    // is captured by reference and must outlive every widget made here. Each click is handed to
    // impl.person with the widget, which then clicks the control.
    QObject::connect(w, &W::clicked, w,
                     [&impl, w] { impl.person<Control>(w, [](Control& c) { c.click(); }); });
    return w;
}

QWidget* make_push_button(Impl& impl, Control&, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // Without auto-default, a focused button does not become the default one; only the model's
    // Default, applied in update_push_button, makes a default button.
    button->setAutoDefault(false);
    return clicked_by_person(impl, button);
}

void update_push_button(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& button = static_cast<Button&>(control);
    auto* q = static_cast<QPushButton*>(b.widget);
    const QString text = to_qstring(button.Caption);
    if (q->text() != text) q->setText(text);
    if (q->isDefault() != button.Default) q->setDefault(button.Default);
}

// A button's picture, set when it is another than the one set last (a set repaints the button,
// and the style gives a new icon object for the same picture every time).
void set_icon_if_changed(QAbstractButton& button, const char* picture, const std::string& name,
                         const std::function<QIcon()>& icon) {
    const QString wanted = QString::fromStdString(name);
    // The name last set is kept on the button as a dynamic property under the given key. An
    // invalid variant means none was set yet, so the first update always sets the icon, even a
    // null one.
    const QVariant set = button.property(picture);
    if (set.isValid() && set.toString() == wanted) return;
    button.setProperty(picture, wanted);
    button.setIcon(icon());
}

void update_bit_button(Impl& impl, Control& control, Impl::Bound& b, Common& c) {
    update_push_button(impl, control, b, c);
    auto* q = static_cast<QPushButton*>(b.widget);
    const BitBtnKind kind = static_cast<BitBtn&>(control).Kind;
    // The kind's number serves as the picture's name, so the icon is fetched again only when Kind
    // changes.
    set_icon_if_changed(*q, "zor_kind", std::to_string(static_cast<int>(kind)),
                        [&] { return bit_button_icon(kind, q->style()); });
}

QWidget* make_speed_button(Impl& impl, Control&, QWidget* parent) {
    // A speed button never takes the focus: the window's first key goes to the control that
    // has it.
    auto* button = new QToolButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    return clicked_by_person(impl, button);
}

void update_speed_button(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& speed = static_cast<SpeedButton&>(control);
    auto* q = static_cast<QToolButton*>(b.widget);
    const QString text = to_qstring(speed.Caption);
    if (q->text() != text) q->setText(text);
    if (q->autoRaise() != speed.Flat) q->setAutoRaise(speed.Flat);
    set_icon_if_changed(*q, "zor_glyph", speed.Glyph, [&] { return glyph_icon(speed.Glyph, q->style()); });
    const bool no_icon = q->icon().isNull();
    // No icon gives text only, whatever the caption. An icon with an empty caption gives icon
    // only, and an icon with a caption gives both side by side. For example, an unknown glyph with
    // the caption "Go" shows text only.
    const Qt::ToolButtonStyle style = no_icon || speed.Caption.empty()
                                          ? (no_icon ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly)
                                          : Qt::ToolButtonTextBesideIcon;
    if (q->toolButtonStyle() != style) q->setToolButtonStyle(style);
}

QWidget* make_check_box(Impl& impl, Control&, QWidget* parent) {
    return clicked_by_person(impl, new QCheckBox(parent));
}

void update_check_box(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& check = static_cast<CheckBox&>(control);
    set_text_and_check(*static_cast<QCheckBox*>(b.widget), check.Caption, check.Checked);
}

QWidget* make_radio_button(Impl& impl, Control&, QWidget* parent) {
    auto* radio = new QRadioButton(parent);
    radio->setAutoExclusive(false);  // the model unchecks the siblings
    return clicked_by_person(impl, radio);
}

void update_radio_button(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& radio = static_cast<RadioButton&>(control);
    set_text_and_check(*static_cast<QRadioButton*>(b.widget), radio.Caption, radio.Checked);
}

QWidget* make_radio_group(Impl&, Control&, QWidget* parent) {
    return new QGroupBox(parent);
}

void update_radio_group(Impl& impl, Control& control, Impl::Bound& b, Common& c) {
    auto& group = static_cast<RadioGroup&>(control);
    auto* q = static_cast<QGroupBox*>(b.widget);
    const LayoutScale& sc = impl.scale;
    // The group's radios get the font one by one below, so the common step is told not to set one.
    c.set_font = false;
    const QString title = to_qstring(group.Caption);
    if (q->title() != title) q->setTitle(title);
    const auto items = group.Items.strings();
    // The radios are made anew only when the item strings differ from b.items, the ones last
    // built. A change of geometry alone does not lay them out again.
    if (items != b.items) {
        for (QRadioButton* r : q->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) delete r;
        const int columns = std::max(group.Columns, 1);
        const int count = static_cast<int>(items.size());
        // Items fill each column top to bottom. With 5 items in 2 columns, rows = (5 + 1) / 2 = 3,
        // so item 3 sits in column 3 / 3 = 1 and row 3 % 3 = 0. With no items there is still one
        // row, so the height is never divided by zero.
        const int rows = std::max((count + columns - 1) / columns, 1);
        // In design units, 16 are taken off the width to leave 8 at each side. 20 are taken off
        // the height: the radios start 16 down, leaving 4 at the bottom.
        const int column_width = (c.geometry.width() - sc.map_x(16)) / columns;
        const int row_height = std::max((c.geometry.height() - sc.map_y(20)) / rows, 1);
        for (int i = 0; i < count; ++i) {
            auto* r = new QRadioButton(to_qstring(strip_accelerator(items[static_cast<std::size_t>(i)])), q);
            r->setAutoExclusive(false);
            r->setGeometry(sc.map_x(8) + (i / rows) * column_width, sc.map_y(16) + (i % rows) * row_height,
                           column_width, row_height);
            r->setFont(c.font);
            r->show();
            // The index is captured by value, and the selection goes to the model through the
            // group's widget q, not through the radio itself.
            QObject::connect(r, &QRadioButton::clicked, q, [&impl, q, i] {
                impl.person<RadioGroup>(q, [&](RadioGroup& g) { g.select(i); });
            });
        }
        b.items = items;
    }
    // Checks follow ItemIndex by position among q's direct radio children in findChildren's order.
    // An ItemIndex of -1, or one past the last item, leaves every radio unchecked.
    int i = 0;
    for (QRadioButton* r : q->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
        const bool checked = i++ == group.ItemIndex;
        if (r->isChecked() != checked) r->setChecked(checked);
    }
}

// Each row gives the kind with its registered base (which resolve's walk follows), the make and
// update functions, and how the caption's room is measured. RadioGroup keeps the default
// caption_room.
constexpr AdapterRow button_rows[] = {
    {.kind = kind_with_base<Button, Control>,
     .make = make_push_button,
     .update = update_push_button,
     .caption_room = CaptionRoom::push_button},
    {.kind = kind_with_base<BitBtn, Button>,
     .make = make_push_button,
     .update = update_bit_button,
     .caption_room = CaptionRoom::push_button},
    {.kind = kind_with_base<SpeedButton, Button>,
     .make = make_speed_button,
     .update = update_speed_button,
     .caption_room = CaptionRoom::push_button},
    {.kind = kind_with_base<CheckBox, Control>,
     .make = make_check_box,
     .update = update_check_box,
     .caption_room = CaptionRoom::style_hint},
    {.kind = kind_with_base<RadioButton, Control>,
     .make = make_radio_button,
     .update = update_radio_button,
     .caption_room = CaptionRoom::style_hint},
    {.kind = kind_with_base<RadioGroup, Control>, .make = make_radio_group, .update = update_radio_group},
};

}  // namespace

void add_button_adapters(Adapters& a) {
    add_adapters(a, button_rows);
}

}  // namespace platform::forms_qt
