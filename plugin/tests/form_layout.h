// A form as its constructor builds it, as text: every component in the order it is made, with
// its parent, its place and every property, each parent's children in their order, the events
// that have a handler, and the order Tab visits the controls. A layout test compares it line by
// line.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/properties.h"
#include "plugin/grid_sheet.h"

namespace zorsetup_test {

namespace forms = platform::forms;

inline const char* alignment_text(forms::Alignment alignment) {
    switch (alignment) {
        case forms::Alignment::left:
            return "left";
        case forms::Alignment::right:
            return "right";
        case forms::Alignment::center:
            return "center";
    }
    return "";
}

// The events that have a handler.
inline std::string events_of(const forms::Component& component) {
    std::string names;
    auto event = [&names](const char* name, bool wired) {
        if (wired) names += std::string(" ") + name;
    };
    if (const auto* c = dynamic_cast<const forms::Control*>(&component)) {
        event("OnClick", bool(c->OnClick));
        event("OnDblClick", bool(c->OnDblClick));
        event("OnEnter", bool(c->OnEnter));
        event("OnExit", bool(c->OnExit));
        event("OnMouseDown", bool(c->OnMouseDown));
        event("OnMouseUp", bool(c->OnMouseUp));
        event("OnMouseMove", bool(c->OnMouseMove));
        event("OnKeyDown", bool(c->OnKeyDown));
        event("OnKeyUp", bool(c->OnKeyUp));
    }
    if (const auto* c = dynamic_cast<const forms::ComboBox*>(&component)) {
        event("OnChange", bool(c->OnChange));
        event("OnDropDown", bool(c->OnDropDown));
        event("OnSelect", bool(c->OnSelect));
    }
    if (const auto* e = dynamic_cast<const forms::Edit*>(&component)) event("OnChange", bool(e->OnChange));
    if (const auto* m = dynamic_cast<const forms::Memo*>(&component)) event("OnChange", bool(m->OnChange));
    if (const auto* p = dynamic_cast<const forms::PaintBox*>(&component)) event("OnPaint", bool(p->OnPaint));
    if (const auto* g = dynamic_cast<const zorsetup::TGridSheet*>(&component)) {
        event("OnLeaveCell", bool(g->OnLeaveCell));
        event("OnChange", bool(g->OnChange));
    }
    if (const auto* m = dynamic_cast<const forms::MenuItem*>(&component)) event("OnClick", bool(m->OnClick));
    if (const auto* m = dynamic_cast<const forms::PopupMenu*>(&component)) event("OnPopup", bool(m->OnPopup));
    if (const auto* t = dynamic_cast<const forms::Timer*>(&component)) event("OnTimer", bool(t->OnTimer));
    if (const auto* f = dynamic_cast<const forms::Form*>(&component)) {
        event("OnCreate", bool(f->OnCreate));
        event("OnShow", bool(f->OnShow));
        event("OnActivate", bool(f->OnActivate));
        event("OnClose", bool(f->OnClose));
        event("OnCloseQuery", bool(f->OnCloseQuery));
        event("OnDestroy", bool(f->OnDestroy));
        event("OnPaint", bool(f->OnPaint));
        event("OnResize", bool(f->OnResize));
    }
    return names.empty() ? names : " events:" + names;
}

// One line per component: its class, name and parent, then each property as name=value (the
// ones the property table does not carry are added by hand).
inline std::string component_line(const forms::Component& component) {
    std::string line = std::string(component.class_name()) + " " + component.Name;
    if (const auto* control = dynamic_cast<const forms::Control*>(&component); control && control->parent()) {
        const forms::Control& parent = *control->parent();
        line += " in " + (parent.Name.empty() ? std::string(parent.class_name()) : parent.Name);
    }
    line += ":";
    for (const std::string& name : forms::property_names(component)) {
        if (name == "Name" || name == "ClassName") continue;
        line += " " + name + "=" + forms::get_property(component, name);
    }
    if (const auto* label = dynamic_cast<const forms::Label*>(&component)) {
        line += std::string(" Alignment=") + alignment_text(label->Alignment);
        line += std::string(" AutoSize=") + forms::bool_text(label->AutoSize);
    }
    if (const auto* box = dynamic_cast<const forms::ScrollBox*>(&component))
        line += " BorderStyle=" + std::to_string(static_cast<int>(box->BorderStyle));
    if (const auto* form = dynamic_cast<const forms::Form*>(&component)) {
        line += " BorderStyle=" + std::to_string(static_cast<int>(form->BorderStyle));
        line += " Position=" + std::to_string(static_cast<int>(form->Position));
    }
    if (const auto* control = dynamic_cast<const forms::Control*>(&component);
        control && !control->children().empty()) {
        line += " children:";
        for (const forms::Control* child : control->children()) line += " " + child->Name;
    }
    line += events_of(component);
    return line;
}

inline void add_lines(const forms::Component& component, std::vector<std::string>& lines) {
    for (const forms::Component* owned : component.components()) {
        lines.push_back(component_line(*owned));
        add_lines(*owned, lines);
    }
}

inline std::string layout_of(const forms::Form& form) {
    std::vector<std::string> lines{component_line(form)};
    add_lines(form, lines);
    std::string tab = "Tab:";
    for (const forms::Control* control : forms::tab_sequence(form)) tab += " " + control->Name;
    lines.push_back(tab);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace zorsetup_test
