/*
 * Gives each shell list test its own temp tree, scripted dialog answers, an 800×600 form, an
 * opener that records paths instead of opening them, and a menu tracker that plays back queued
 * menu choices. TearDown undoes these in reverse order and puts the saved opener back. The helpers
 * make lists on the form, read a column, find an item by the name the screen shows, queue menu
 * paths and script drag input.
 */
#include "shellctl/tests/shell_list_fixture.h"

#include "platform/shell/ole.h"
#include "platform/text/text.h"
#include "shellctl/kw_draw.h"

namespace shellctl::testing {

namespace forms = platform::forms;
namespace shell = platform::shell;

void ShellListTest::SetUp() {
    TempTree::SetUp();
    ResetShellListUnitState();
    boxes_ = std::make_unique<forms::ScriptedInteraction>();
    boxes = boxes_.get();
    form_ = std::make_unique<forms::Form>("TShellListTestForm");
    form = form_.get();
    form->SetBounds(0, 0, 800, 600);
    // The opener only records the path in `opened` and reports success. The opener it replaces is
    // kept so TearDown can restore it.
    saved_opener_ = shell::set_opener([this](const std::string& path) {
        opened.push_back(path);
        return platform::com::S_OK;
    });
    // Returns 0 (no command) when no choice is queued, a caption on the path is missing, or the
    // last item is grayed. Either way `last_menu` holds the top-level captions without
    // accelerators.
    SetMenuTracker([this](TKwMenuTracking& t) -> int {
        last_menu.clear();
        for (const auto& item : t.popup.Items) last_menu.push_back(StripAccelerator(item.Caption));
        if (choices_.empty()) return 0;
        const auto path = choices_.front();
        choices_.pop_front();
        std::vector<TKwMenuItem>* items = &t.popup.Items;
        for (std::size_t level = 0; level < path.size(); ++level) {
            TKwMenuItem* found = nullptr;
            for (auto& item : *items)
                if (StripAccelerator(item.Caption) == path[level]) found = &item;
            if (!found) return 0;
            // Each item on the path with a nonzero Id is selected in turn, including the final
            // one.
            if (t.select && found->Id) t.select(found->Id);
            if (level + 1 == path.size()) return found->Grayed ? 0 : found->Id;
            // The submenu is copied into a popup so `init_popup` can fill it, then written back so
            // the next level searches the filled items. For example, the path {"View", "Details"}
            // searches the items of "View" as `init_popup` left them.
            TKwPopupMenu sub{found->Submenu};
            if (t.init_popup) t.init_popup(sub);
            found->Submenu = sub.Items;
            items = &found->Submenu;
        }
        return 0;
    });
}

// The drag input and menu tracker are cleared before the form is freed, because their lambdas
// capture this fixture.
void ShellListTest::TearDown() {
    shell::set_drag_input(nullptr);
    SetMenuTracker(nullptr);
    shell::set_opener(saved_opener_);
    shell::shell_clipboard().clear();
    form_.reset();
    boxes_.reset();
    TempTree::TearDown();
}

TKwShellList* ShellListTest::make_list(const std::string& name, const std::string& folder) {
    auto* list = form->add<TKwShellList>(name);
    list->SetBounds(0, 0, 600, 400);
    if (!folder.empty()) list->Locator().SetPath(at(folder));
    // The fill a new list asks for itself (message 1127) comes now, not in the middle of a
    // test's wait (an empty folder would be filled and watched again there).
    platform::window::process_messages();
    return list;
}

std::vector<std::string> ShellListTest::column(TKwCustomShellList& list, int c) {
    std::vector<std::string> out;
    // One entry per item, in list order.
    for (int i = 0; i < static_cast<int>(list.Items.size()); ++i) out.push_back(list.ItemText(i, c));
    return out;
}

int ShellListTest::index_of(TKwCustomShellList& list, const std::string& name) {
    // By the name as the screen shows it (UTF-8): the item's 8-bit text, or the name no 8-bit
    // text holds.
    for (int i = 0; i < static_cast<int>(list.Items.size()); ++i) {
        const std::string beyond = list.shown_name(i, 0);
        // Returns the first matching index, or -1 if none matches.
        if ((beyond.empty() ? platform::text::utf8_from_cp1252(list.ItemText(i, 0)) : beyond) == name)
            return i;
    }
    return -1;
}

void ShellListTest::choose_next(std::vector<std::string> path) {
    choices_.push_back(std::move(path));
}

void ShellListTest::drag_script(std::deque<shell::DragStep> steps) {
    // The lambda owns the steps and hands them out front to back, then nullopt once they run out.
    shell::set_drag_input([steps = std::move(steps)]() mutable -> std::optional<shell::DragStep> {
        if (steps.empty()) return std::nullopt;
        shell::DragStep s = steps.front();
        steps.pop_front();
        return s;
    });
}

}  // namespace shellctl::testing
