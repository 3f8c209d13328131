// Lists: list boxes and list views. A person's click selects an item; on a list view a key
// that moves the current item selects it, a double click and a click on a column's header
// reach the list, and other keys its key handling.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/drag_drop.h"
#include "platform/forms_qt/item_keys.h"
#include "platform/forms_qt/item_looks.h"
#include "platform/forms_qt/item_wheel.h"
#include "platform/forms_qt/keys.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

class ListViewWidget : public QTreeWidget {
  public:
    ListViewWidget(Impl& impl, QWidget* parent) : QTreeWidget(parent), impl_(impl) {
        setProperty(own_keys, true);
        setProperty(own_right_click, true);
    }
    bool keying = false;  // the current item moves by a key, not by a click

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!key_to_control(impl_, this, *event)) return;
        keying = true;
        QTreeWidget::keyPressEvent(event);
        keying = false;
    }
    // A right click asks for the context menu of the item under the mouse (-1: none).
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::RightButton) return QTreeWidget::mousePressEvent(event);
        const int index = indexOfTopLevelItem(itemAt(event->position().toPoint()));
        impl_.person<ListView>(this, [index](ListView& l) { l.right_click_item(index); });
    }

    // The list's own wheel handling scrolls it; the widget shows where it scrolled to.
    void wheelEvent(QWheelEvent* event) override {
        if (!wheel_to_control<ListView>(impl_, *this, *event)) QTreeWidget::wheelEvent(event);
    }

  private:
    Impl& impl_;
};

void set_selection_mode(QAbstractItemView& view, bool multi) {
    const auto mode = multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection;
    if (view.selectionMode() != mode) view.setSelectionMode(mode);
}

QWidget* make_list_box(Impl& impl, Control&, QWidget* parent) {
    auto* list = new QListWidget(parent);
    QObject::connect(list, &QListWidget::currentRowChanged, list, [&impl, list](int row) {
        impl.person<ListBox>(list, [&](ListBox& l) { l.select(row); });
    });
    // One scroll step per item: the bar's value is the top item, which a person's scrolling
    // gives to the list.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QObject::connect(list->verticalScrollBar(), &QScrollBar::valueChanged, list, [&impl, list](int top) {
        impl.person<ListBox>(list, [&](ListBox& l) { l.TopIndex = top; });
    });
    return list;
}

void update_list_box(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& list = static_cast<ListBox&>(control);
    auto* q = static_cast<QListWidget*>(b.widget);
    const auto items = list.Items.strings();
    const bool rebuilt = items != b.items;
    if (rebuilt) {
        q->clear();
        for (const std::string& item : items) q->addItem(to_qstring(item));
        b.items = items;
    }
    // The top item where code moved it (or the items were made anew), as close to the top as
    // the list stays filled; the selection below then still scrolls into sight.
    if ((rebuilt || list.TopIndex != b.top_index) && list.TopIndex >= 0 && list.TopIndex < q->count())
        q->scrollToItem(q->item(list.TopIndex), QAbstractItemView::PositionAtTop);
    b.top_index = list.TopIndex;
    set_selection_mode(*q, list.MultiSelect);
    if (q->currentRow() != list.ItemIndex) q->setCurrentRow(list.ItemIndex);
    if (list.MultiSelect) {
        for (int i = 0; i < q->count(); ++i)
            if (q->item(i)->isSelected() != list.selected(i)) q->item(i)->setSelected(list.selected(i));
    }
}

QWidget* make_list_view(Impl& impl, Control&, QWidget* parent) {
    auto* list = new ListViewWidget(impl, parent);
    list->setRootIsDecorated(false);
    list->header()->setSectionsClickable(true);
    own_item_drawing(*list);
    take_drags_and_drops(impl, *list);
    QObject::connect(list, &QTreeWidget::itemClicked, list, [&impl, list](QTreeWidgetItem* item, int) {
        const ShiftState shift = shift_state(QApplication::keyboardModifiers());
        impl.person<ListView>(list,
                              [&](ListView& l) { l.click_item(list->indexOfTopLevelItem(item), shift); });
    });
    // The current item moved by a key selects it, as a click does.
    QObject::connect(
        list, &QTreeWidget::currentItemChanged, list, [&impl, list](QTreeWidgetItem* now, QTreeWidgetItem*) {
            if (!list->keying || !now) return;
            impl.person<ListView>(list, [&](ListView& l) { l.click_item(list->indexOfTopLevelItem(now)); });
        });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [&impl, list](QTreeWidgetItem* item, int) {
        impl.person<ListView>(list,
                              [&](ListView& l) { l.double_click_item(list->indexOfTopLevelItem(item)); });
    });
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list, [&impl, list](int column) {
        impl.person<ListView>(list, [&](ListView& l) { l.click_column(column); });
    });
    return list;
}

// What a list view shows: the texts of each item, and a signature of all it shows (columns,
// texts, overlays) that tells when the widget's items are to be made anew.
struct ShownItems {
    std::vector<QStringList> texts;
    std::vector<std::string> signature;
};

// The texts as the list shows them (a list may compute them only now).
ShownItems shown_items(ListView& view, int columns) {
    ShownItems shown;
    for (const ListColumn& c : view.Columns)
        shown.signature.push_back("\x02" + c.Caption + std::to_string(c.Width));
    for (int i = 0; i < static_cast<int>(view.Items.size()); ++i) {
        const ListItem& item = view.Items[static_cast<std::size_t>(i)];
        QStringList texts;
        std::string row = std::to_string(item.OverlayIndex) + (item.Cut ? "c" : "");
        for (int c = 0; c < columns; ++c) {
            // A name no 8-bit text holds is shown from its own UTF-8.
            const std::string name = view.shown_name(i, c);
            const std::string text = name.empty() ? view.shown_text(i, c) : std::string();
            texts << (name.empty() ? to_qstring(text) : QString::fromUtf8(name));
            row += "\x01" + text + "\x03" + name;
        }
        shown.texts.push_back(std::move(texts));
        shown.signature.push_back(row);
    }
    return shown;
}

// The widget's header and items made anew from the texts the list shows.
void make_list_view_items(QTreeWidget& q, ListView& view, const LayoutScale& sc, bool report, int columns,
                          const std::vector<QStringList>& shown) {
    q.clear();
    q.setHeaderHidden(!report);
    q.setColumnCount(columns);
    if (report) {
        QStringList headers;
        for (const ListColumn& c : view.Columns) headers << to_qstring(c.Caption);
        q.setHeaderLabels(headers);
        for (std::size_t i = 0; i < view.Columns.size(); ++i)
            q.setColumnWidth(static_cast<int>(i), sc.map_x(view.Columns[i].Width));
    }
    for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
        const QStringList& texts = shown[static_cast<std::size_t>(i)];
        auto* row = new QTreeWidgetItem(&q);
        for (int c = 0; c < columns; ++c) row->setText(c, texts[c]);
        const ListItem& item = view.Items[static_cast<std::size_t>(i)];
        row->setIcon(0, image_icon(view.SmallImages, view.shown_image(i), -1, {item.OverlayIndex, item.Cut}));
    }
}

// The list's custom drawing, asked as the platform's paint would ask it: for the rows in sight
// (a row scrolled into sight is asked at the sync after the scroll), of the first `rows_shown`.
void apply_list_item_looks(QTreeWidget& q, ListView& view, int columns, int rows_shown) {
    const bool per_item = view.draws_items();
    for_each_item_in_sight(q, [&](QTreeWidgetItem& row, const Rect& bounds) {
        const int i = q.indexFromItem(&row).row();
        if (i < 0 || i >= rows_shown) return;
        apply_item_look(row, columns, per_item ? view.item_look(i, bounds) : ItemLook{}, bounds, q.palette(),
                        view.Items[static_cast<std::size_t>(i)].Cut);
    });
}

void show_sort_indicator(QTreeWidget& q, ListView& view, int columns) {
    const int sorted = view.sort_column();
    q.header()->setSortIndicatorShown(sorted >= 0 && sorted < columns);
    if (sorted >= 0 && sorted < columns)
        q.header()->setSortIndicator(sorted,
                                     view.sort_descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void follow_list_label_edit(Impl& impl, QTreeWidget& q, Impl::Bound& b, ListView& view) {
    const int edited = view.edited_item();
    QTreeWidgetItem* item = edited >= 0 && edited < q.topLevelItemCount() ? q.topLevelItem(edited) : nullptr;
    follow_label_edit(impl, q, b, item != nullptr, item ? q.visualItemRect(item) : QRect(),
                      view.edited_text() ? *view.edited_text() : std::string(),
                      item && view.edited_text() && view.edited_text()->empty() ? view.shown_name(edited, 0)
                                                                                : std::string(),
                      [](Control& c, const std::string& text, bool accept) {
                          auto& l = static_cast<ListView&>(c);
                          if (l.edited_item() < 0) return;
                          *l.edited_text() = text;
                          l.end_label_edit(accept);
                      });
}

void update_list_view(Impl& impl, Control& control, Impl::Bound& b, Common& common) {
    auto& view = static_cast<ListView&>(control);
    auto* q = static_cast<QTreeWidget*>(b.widget);
    const bool report = view.ViewStyle == ViewStyle::report && !view.Columns.empty();
    const int columns = report ? static_cast<int>(view.Columns.size()) : 1;
    ShownItems shown = shown_items(view, columns);
    if (shown.signature != b.items) {
        make_list_view_items(*q, view, impl.scale, report, columns, shown.texts);
        b.items = std::move(shown.signature);
    }
    // Only the rows of the list's items: the view holds no others of its own.
    const int rows_shown = std::min(q->topLevelItemCount(), static_cast<int>(view.Items.size()));
    // The rows in sight are those of the list's size (a new widget has not had it yet).
    if (q->geometry() != common.geometry) q->setGeometry(common.geometry);
    apply_list_item_looks(*q, view, columns, rows_shown);
    if (report) show_sort_indicator(*q, view, columns);
    set_selection_mode(*q, view.MultiSelect);
    for (int i = 0; i < rows_shown; ++i) {
        const bool selected = view.Items[static_cast<std::size_t>(i)].Selected;
        if (q->topLevelItem(i)->isSelected() != selected) q->topLevelItem(i)->setSelected(selected);
    }
    follow_list_label_edit(impl, *q, b, view);
}

constexpr AdapterRow list_rows[] = {
    {.kind = kind_with_base<ListBox, Control>, .make = make_list_box, .update = update_list_box},
    {.kind = kind_with_base<ListView, Control>, .make = make_list_view, .update = update_list_view},
};

}  // namespace

void add_list_adapters(Adapters& a) {
    add_adapters(a, list_rows);
}

}  // namespace platform::forms_qt
