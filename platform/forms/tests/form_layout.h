// A form as its constructor builds it, as text: every component in the order it is made, with
// its parent, its place and every property, each parent's children in their order, the events
// that have a handler, and the order Tab visits the controls. A form's layout test compares it
// line by line; the snapshots show what a person sees of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/properties.h"

namespace platform::forms::testing {

// Names the wired events of a component whose class is not the forms layer's own, through
// `event(name, wired)`; they follow the events of the classes it derives from.
using MoreEvents = void (*)(const Component& component, const std::function<void(const char*, bool)>& event);

inline const char* alignment_text(Alignment alignment) {
    switch (alignment) {
        case Alignment::left:
            return "left";
        case Alignment::right:
            return "right";
        case Alignment::center:
            return "center";
    }
    return "";
}

// The events that have a handler.
inline std::string events_of(const Component& component, MoreEvents more_events) {
    std::string names;
    auto event = [&names](const char* name, bool wired) {
        if (wired) names += std::string(" ") + name;
    };
    if (const auto* c = dynamic_cast<const Control*>(&component)) {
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
    if (const auto* c = dynamic_cast<const ComboBox*>(&component)) {
        event("OnChange", bool(c->OnChange));
        event("OnDropDown", bool(c->OnDropDown));
        event("OnSelect", bool(c->OnSelect));
    }
    if (const auto* e = dynamic_cast<const Edit*>(&component)) event("OnChange", bool(e->OnChange));
    if (const auto* m = dynamic_cast<const Memo*>(&component)) event("OnChange", bool(m->OnChange));
    if (const auto* p = dynamic_cast<const PaintBox*>(&component)) event("OnPaint", bool(p->OnPaint));
    if (const auto* m = dynamic_cast<const MenuItem*>(&component)) event("OnClick", bool(m->OnClick));
    if (const auto* m = dynamic_cast<const PopupMenu*>(&component)) event("OnPopup", bool(m->OnPopup));
    if (const auto* t = dynamic_cast<const Timer*>(&component)) event("OnTimer", bool(t->OnTimer));
    if (more_events) more_events(component, event);
    if (const auto* f = dynamic_cast<const Form*>(&component)) {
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
inline std::string component_line(const Component& component, MoreEvents more_events) {
    std::string line = std::string(component.class_name()) + " " + component.Name;
    if (const auto* control = dynamic_cast<const Control*>(&component); control && control->parent()) {
        const Control& parent = *control->parent();
        line += " in " + (parent.Name.empty() ? std::string(parent.class_name()) : parent.Name);
    }
    line += ":";
    for (const std::string& name : property_names(component)) {
        if (name == "Name" || name == "ClassName") continue;
        line += " " + name + "=" + get_property(component, name);
    }
    if (const auto* label = dynamic_cast<const Label*>(&component)) {
        line += std::string(" Alignment=") + alignment_text(label->Alignment);
        line += std::string(" AutoSize=") + bool_text(label->AutoSize);
    }
    if (const auto* box = dynamic_cast<const ScrollBox*>(&component))
        line += " BorderStyle=" + std::to_string(static_cast<int>(box->BorderStyle));
    if (const auto* form = dynamic_cast<const Form*>(&component)) {
        line += " BorderStyle=" + std::to_string(static_cast<int>(form->BorderStyle));
        line += " Position=" + std::to_string(static_cast<int>(form->Position));
    }
    if (const auto* control = dynamic_cast<const Control*>(&component);
        control && !control->children().empty()) {
        line += " children:";
        for (const Control* child : control->children()) line += " " + child->Name;
    }
    line += events_of(component, more_events);
    return line;
}

inline void add_lines(const Component& component, std::vector<std::string>& lines, MoreEvents more_events) {
    for (const Component* owned : component.components()) {
        lines.push_back(component_line(*owned, more_events));
        add_lines(*owned, lines, more_events);
    }
}

inline std::string layout_of(const Form& form, MoreEvents more_events = nullptr) {
    std::vector<std::string> lines{component_line(form, more_events)};
    add_lines(form, lines, more_events);
    std::string tab = "Tab:";
    for (const Control* control : tab_sequence(form)) tab += " " + control->Name;
    lines.push_back(tab);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace platform::forms::testing
