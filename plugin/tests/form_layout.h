// The layout text of the plug-in's forms: the forms layer's, with the events of the
// spreadsheet the tray dialog keeps.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/tests/form_layout.h"
#include "plugin/grid_sheet.h"

namespace zorsetup_test {

namespace forms = platform::forms;

inline std::string layout_of(const forms::Form& form) {
    return forms::testing::layout_of(
        form, [](const forms::Component& component, const std::function<void(const char*, bool)>& event) {
            if (const auto* g = dynamic_cast<const zorsetup::TGridSheet*>(&component)) {
                event("OnLeaveCell", bool(g->OnLeaveCell));
                event("OnChange", bool(g->OnChange));
            }
        });
}

}  // namespace zorsetup_test
