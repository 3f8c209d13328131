// What trees and lists draw per item: the colours and font their custom drawing gives, the
// images of their image lists as icons with the items' overlay marks, dimmed for cut items,
// and what a handler draws on an item itself.
#pragma once

#include <QIcon>
#include <functional>

#include "platform/forms/common_controls.h"

class QPalette;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform::forms_qt {

// Sets the item's colours and font in its `columns` columns as `look` gives them, dimmed for
// a `cut` item; what the look leaves unset goes back to the widget's own. What an item that
// draws itself drew on its rectangle `bounds` is kept on the item for the view's own drawing
// (own_item_drawing).
void apply_item_look(QTreeWidgetItem& item, int columns, const forms::ItemLook& look,
                     const forms::Rect& bounds, const QPalette& palette, bool cut = false);

// The marks an item shows on its image: its overlay index (the image list's overlay index + 1,
// -1 none) and whether it is cut.
struct ItemMarks {
    int overlay = -1;
    bool cut = false;
};

// Image `index` of `images` as an icon (with `selected`, when not -1, for the selected state)
// with the item's marks; a null icon without images or for an index the list does not have.
QIcon image_icon(const forms::ImageList* images, int index, int selected = -1, ItemMarks marks = {});

// The item's rectangle in the view's viewport, as the controls' custom drawing takes it.
forms::Rect item_bounds(const QTreeWidget& view, const QTreeWidgetItem& item);
// Calls f(item, its bounds) for the items in sight in the view's viewport, top to bottom.
// Costs the rows in sight, not the rows above them.
void for_each_item_in_sight(QTreeWidget& view,
                            const std::function<void(QTreeWidgetItem& item, const forms::Rect& bounds)>& f);

// Lets the items that draw themselves do so when the view paints them: what their custom
// drawing drew at the last sync (apply_item_look) is painted in place of the default drawing
// or over it, moved with the row where it moved since. A paint never asks the control: between
// syncs the model may have erased what the items stand for.
void own_item_drawing(QTreeWidget& view);

}  // namespace platform::forms_qt
