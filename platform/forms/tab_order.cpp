/*
 * Works out keyboard tab order: children are ranked by TabOrder, walk() goes depth-first into each
 * child before its later siblings, and press_tab moves the form's focus one step along that
 * sequence, wrapping at either end.
 */
#include "platform/forms/tab_order.h"

#include <algorithm>

#include "platform/forms/form.h"

namespace platform::forms {

namespace {

// Stable, so children with equal TabOrder keep the order children() gives them.
std::vector<Control*> ordered_children(const Control& parent) {
    std::vector<Control*> children = parent.children();
    std::stable_sort(children.begin(), children.end(),
                     [](const Control* a, const Control* b) { return a->TabOrder < b->TabOrder; });
    return children;
}

void walk(const Control& parent, std::vector<Control*>& out) {
    for (Control* child : ordered_children(parent)) {
        // A hidden or disabled control drops out together with everything inside it; a visible one
        // without TabStop is skipped itself, but its children are still walked.
        if (!child->Visible || !child->Enabled) continue;
        if (child->TabStop) out.push_back(child);
        walk(*child, out);
    }
}

}  // namespace

// Direct children only, with no Visible or Enabled filter.
std::vector<Control*> tab_order_children(const Control& parent) {
    std::vector<Control*> out;
    for (Control* child : ordered_children(parent))
        if (child->TabStop) out.push_back(child);
    return out;
}

std::vector<Control*> tab_sequence(const Form& form) {
    std::vector<Control*> out;
    walk(form, out);
    return out;
}

Control* press_tab(Form& form, bool backward) {
    const std::vector<Control*> sequence = tab_sequence(form);
    if (sequence.empty()) return nullptr;
    const auto n = static_cast<long>(sequence.size());
    const auto at = std::find(sequence.begin(), sequence.end(), form.ActiveControl);
    long next = 0;
    // With three stops, forward from index 2 gives (2+1)%3 = 0 and backward from 0 gives (0+2)%3 =
    // 2, since adding n-1 steps back without going negative. A focus outside the sequence starts
    // at the first stop, or the last going backward.
    if (at == sequence.end())
        next = backward ? n - 1 : 0;
    else
        next = ((at - sequence.begin()) + (backward ? n - 1 : 1)) % n;
    form.set_focus(sequence[static_cast<std::size_t>(next)]);
    // The control left may have kept the focus (its exit refused a value).
    return form.ActiveControl;
}

}  // namespace platform::forms
