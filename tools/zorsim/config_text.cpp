/*
 * Parses a configuration text of four sections (lists, classes, objects, atoms) into definitions
 * and collects every problem the host would refuse or silently alter, each tied to its 1-based
 * line where possible. from_text and from_lines store the lines and call read, which clears all
 * state, has Reader locate the sections in their required order, then runs one reader per section
 * through a member-function table. Checks that need every definition in place (object references,
 * atom parameter limits, frame size) run after their sections. download_object edits the stored
 * lines and re-reads the whole text, so derived state is always rebuilt from the lines.
 */
#include "tools/zorsim/config_text.h"

#include <array>

#include "tools/zorsim/limit_expression.h"
#include "tools/zorsim/text_rules.h"

namespace zorsim {
namespace {

// The host's fixed tables; a text that needs more is refused there.
constexpr int max_lists = 100;
constexpr std::size_t max_list_items = 40;
constexpr std::size_t max_classes = 32;
constexpr std::size_t max_attributes = 24;
constexpr std::size_t max_objects = 200;
constexpr std::size_t max_value_area = 40000;
constexpr std::size_t max_atoms_from_text = 51;  // 60 with the 9 the host adds itself
constexpr std::size_t max_params = 40;
// Checked on every record split through Reader::fields, so each section's records get this
// problem.
constexpr std::size_t max_fields = 41;
constexpr std::size_t name_width = 24;         // lists items, classes, objects, atoms
constexpr std::size_t member_name_width = 20;  // attributes and parameters
constexpr std::size_t unit_width = 4;
// Applies to the values of text and reference attributes in object lines.
constexpr std::size_t text_value_width = 19;
constexpr std::size_t limit_width = 42;

// The atoms the host carries out itself; one in the text is hidden by them.
constexpr std::array<std::string_view, 9> built_in_atoms = {
    "INC_INDEX",      "DEC_INDEX",      "REPEAT",           "END",         "WAIT_FOR_DS",
    "INC_USER_INDEX", "DEC_USER_INDEX", "RESET_USER_INDEX", "SET_INJECTED"};

// Drops one trailing carriage return so text with CRLF line ends gives the same lines as text with
// LF ends.
std::string strip_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

// An empty line also counts as blank, because find_first_not_of then returns npos.
bool is_blank(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
}

// Bytes the host keeps per attribute value: 8 for number and list, 20 for text and reference; a
// class with two numbers and one text costs 8 + 8 + 20 = 36 per object.
std::size_t slot_size(ValueKind kind) {
    return (kind == ValueKind::number || kind == ValueKind::list) ? 8 : 20;
}

}  // namespace

struct ConfigText::Section {
    // Index just after the section's header line.
    std::size_t begin = 0;  // first record line
    // Index of the next section's header, or the line count for the last section.
    std::size_t end = 0;    // one past the last
};

// One reading of the lines: where the sections are, and the problems noted on the way.
class ConfigText::Reader {
  public:
    // The sections in the order the text must give them, each with the function that reads it.
    struct SectionReader {
        // Compared with same_text against each line that starts with '['.
        std::string_view header;
        void (ConfigText::*read)(Reader& r, const Section& section);
    };
    // read calls these in array order, so lists exist before classes check list numbers, and
    // classes exist before objects and atoms look them up.
    static constexpr std::array<SectionReader, 4> sections = {{
        {"[LISTS]", &ConfigText::read_lists},
        {"[CLASSES]", &ConfigText::read_classes},
        {"[OBJECTS]", &ConfigText::read_objects},
        {"[ATOMS]", &ConfigText::read_atoms},
    }};

    // Holds references only, so a Reader must not outlive the ConfigText whose lines and problems
    // it was given.
    Reader(const std::vector<std::string>& lines, std::vector<std::string>& problems)
        : lines_(lines), problems_(problems) {}

    // Turns the 0-based index into the 1-based line number shown to the user.
    void problem(std::size_t line, const std::string& text) {
        problems_.push_back("line " + std::to_string(line + 1) + ": " + text);
    }
    // For problems about the text as a whole, which have no single line.
    void problem(const std::string& text) { problems_.push_back(text); }

    // Splits one record, noting what the host would refuse in any line.
    std::vector<std::string> fields(std::size_t i) {
        auto f = split_fields(lines_[i]);
        if (f.size() > max_fields) problem(i, "more than 41 fields");
        return f;
    }

    void check_width(std::size_t i, std::string_view what, const std::string& name, std::size_t width) {
        // An empty name never exceeds the width, so a missing unit or name adds no problem here.
        if (name.size() > width) {
            problem(i, std::string(what) + " \"" + name + "\" is longer than " + std::to_string(width) +
                           " characters and would be cut");
        }
    }

    // Where each section's records are; false, with the problem noted, when a header is
    // missing or out of order.
    bool find_sections(std::array<Section, sections.size()>& found_sections) {
        // Index of each section's header line; when a header repeats, the later index overwrites
        // the earlier.
        std::array<std::size_t, sections.size()> at{};
        std::array<bool, sections.size()> found{};
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].empty() || lines_[i][0] != '[') continue;
            for (std::size_t k = 0; k < sections.size(); ++k) {
                // A line must match a header exactly under same_text; other bracketed lines are
                // left as records of the section they fall in.
                if (!same_text(lines_[i], sections[k].header)) continue;
                if (found[k])
                    problem(i,
                            std::string(sections[k].header) + " appears again; the earlier one is ignored");
                found[k] = true;
                at[k] = i;
            }
        }
        bool ok = true;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            if (!found[k]) {
                problem("the header " + std::string(sections[k].header) + " is missing");
                ok = false;
            }
        }
        // Section bounds cannot be worked out without all four headers, so nothing is read in this
        // case.
        if (!ok) return false;
        // With all four headers found, checking each neighbouring pair is enough to prove the full
        // order.
        for (std::size_t k = 1; k < sections.size(); ++k) {
            if (at[k] < at[k - 1]) {
                problem(at[k], std::string(sections[k].header) + " stands before " +
                                   std::string(sections[k - 1].header) +
                                   "; the sections must come in the order LISTS, CLASSES, OBJECTS, ATOMS");
                return false;
            }
        }
        if (at[0] > 0) problem(0, "lines before [LISTS] belong to no section and are ignored");
        for (std::size_t k = 0; k < sections.size(); ++k) {
            found_sections[k].begin = at[k] + 1;
            // Each section runs up to the next header, so no record can fall between sections; the
            // last runs to the end of the text.
            found_sections[k].end = k + 1 < sections.size() ? at[k + 1] : lines_.size();
            for (std::size_t i = found_sections[k].begin; i < found_sections[k].end; ++i) {
                // A line of spaces is reported too, since read_* skip such lines while the host
                // treats them as records.
                if (lines_[i].empty() || lines_[i].find_first_not_of(' ') == std::string::npos) {
                    problem(i, "blank line inside " + std::string(sections[k].header) +
                                   " (the host reads it as a record)");
                }
            }
        }
        return true;
    }

  private:
    const std::vector<std::string>& lines_;
    std::vector<std::string>& problems_;
};

ConfigText ConfigText::from_text(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // "a\n\nb" gives ["a", "", "b"]; a final newline adds no empty line, since the loop stops once
    // pos reaches the end.
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            lines.push_back(strip_cr(text.substr(pos)));
            break;
        }
        lines.push_back(strip_cr(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return from_lines(std::move(lines));
}

ConfigText ConfigText::from_lines(std::vector<std::string> lines) {
    ConfigText config;
    config.lines_ = std::move(lines);
    config.read();
    return config;
}

const ListDef* ConfigText::find_list(int number) const {
    // Keeps scanning after a match, so when a number is defined twice the later definition is the
    // one returned.
    const ListDef* found = nullptr;
    for (const auto& l : lists_) {
        if (l.number == number) found = &l;
    }
    return found;
}

const ClassDef* ConfigText::find_class(std::string_view name) const {
    const ClassDef* found = nullptr;
    for (const auto& c : classes_) {
        // Names compare with same_text; as with lists, the last class with the name wins.
        if (same_text(c.name, name)) found = &c;
    }
    return found;
}

const ObjectDef* ConfigText::find_object(std::string_view name) const {
    const ObjectDef* found = nullptr;
    for (const auto& o : objects_) {
        if (same_text(o.name, name)) found = &o;
    }
    return found;
}

const AtomDef* ConfigText::find_atom(std::string_view name) const {
    // A text atom named like a built-in one is never returned, matching the host, where the
    // built-in hides it.
    for (auto b : built_in_atoms) {
        if (same_text(b, name)) return nullptr;
    }
    const AtomDef* found = nullptr;
    for (const auto& a : atoms_) {
        if (same_text(a.name, name)) found = &a;
    }
    return found;
}

std::vector<std::string> ConfigText::object_names_of_class(std::string_view class_name) const {
    std::vector<std::string> names;
    for (const auto& o : objects_) {
        if (same_text(o.class_name, class_name)) names.push_back(o.name);
    }
    return names;
}

void ConfigText::read() {
    // Every derived member is cleared first, so calling read again after the lines change leaves
    // no stale definitions or problems.
    problems_.clear();
    lists_.clear();
    classes_.clear();
    objects_.clear();
    atoms_.clear();
    objects_end_ = 0;

    Reader r(lines_, problems_);
    std::array<Section, Reader::sections.size()> found;
    // On failed section detection only the header problems remain and all definition lists stay
    // empty.
    if (!r.find_sections(found)) return;
    for (std::size_t k = 0; k < found.size(); ++k) (this->*Reader::sections[k].read)(r, found[k]);
    // Runs after read_atoms because limits may refer to any list and to the atom's parameters,
    // which must all be known.
    check_limits();
    // Frame limits concern the raw lines, so they are checked even when records had problems.
    check_frame(r);
}

// Lists: number;maximum;item;item;... with the items up to the first empty field.
void ConfigText::read_lists(Reader& r, const Section& section) {
    for (std::size_t i = section.begin; i < section.end; ++i) {
        if (is_blank(lines_[i])) continue;
        const auto f = r.fields(i);
        // A bad number or maximum drops the whole line, so later list references to it report an
        // undefined list.
        if (!is_integer_text(f[0])) {
            r.problem(i, "list number \"" + f[0] + "\" is not an integer");
            continue;
        }
        ListDef list;
        list.number = integer_value(f[0]);
        if (list.number < 0 || list.number >= max_lists) {
            r.problem(i, "list number " + f[0] + " is outside 0..99");
            continue;
        }
        if (f.size() < 2 || !is_integer_text(f[1]) || integer_value(f[1]) < 0) {
            r.problem(i, "list " + f[0] + " needs a maximum of 0 or more as its second field");
            continue;
        }
        list.maximum = integer_value(f[1]);
        // Items stop at the first empty field, so "3;5;A;;B" keeps only A.
        for (std::size_t k = 2; k < f.size() && !f[k].empty(); ++k) {
            r.check_width(i, "list item", f[k], name_width);
            list.items.push_back(f[k]);
        }
        if (list.items.size() > max_list_items) r.problem(i, "more than 40 items");
        // Looked up before the push, so only earlier definitions are found; both are kept and
        // find_list then returns this later one.
        if (find_list(list.number) != nullptr) r.problem(i, "list " + f[0] + " is defined again");
        lists_.push_back(std::move(list));
    }
}

// Classes: "!NAME", then one line per attribute.
void ConfigText::read_classes(Reader& r, const Section& section) {
    // First their names (a reference may name a class defined further down).
    for (std::size_t i = section.begin; i < section.end; ++i) {
        // First pass: only the names, so an attribute may reference a class that is defined
        // further down.
        if (lines_[i].empty() || lines_[i][0] != '!') continue;
        ClassDef cls;
        // The name is the first field without its '!'; anything after it on the line is ignored.
        cls.name = split_fields(lines_[i])[0].substr(1);
        r.check_width(i, "class name", cls.name, name_width);
        classes_.push_back(std::move(cls));
    }
    if (classes_.size() > max_classes) r.problem("more than 32 classes");
    // Checked after all names are collected, so SYRINGE may stand anywhere in the section.
    if (find_class("SYRINGE") == nullptr) r.problem("there is no class SYRINGE (the host refuses the text)");

    // Then their attributes.
    ClassDef* current = nullptr;
    // The second pass meets the '!' lines in the same order as the first, so classes_[next] is the
    // class that line created.
    std::size_t next = 0;
    for (std::size_t i = section.begin; i < section.end; ++i) {
        if (is_blank(lines_[i])) continue;
        if (lines_[i][0] == '!') {
            current = &classes_[next++];
            continue;
        }
        if (current == nullptr) {
            r.problem(i, "attribute line before the first class (\"!NAME\") line");
            continue;
        }
        read_attribute(r, i, *current);
    }
}

// An attribute: "#name" a list item, "&name" a text, a name followed by classes a reference,
// else a number with its limits and unit.
void ConfigText::read_attribute(Reader& r, std::size_t i, ClassDef& owner) {
    const auto f = r.fields(i);
    AttributeDef a;
    const std::string context = owner.name + ":" + f[0];
    // On a bad or missing field this notes a problem and yields 0.0, so that limit becomes 0.
    auto real_field = [&](std::size_t k, const char* what) {
        if (k >= f.size() || !is_real_text(f[k])) {
            r.problem(i, context + " " + what + " is not a real number");
            return 0.0;
        }
        return real_value(f[k]);
    };
    if (f[0].starts_with('#')) {
        a.kind = ValueKind::list;
        a.name = f[0].substr(1);
        a.min = real_field(1, "min");
        a.max = real_field(2, "max");
        // The default is only validated; its value is not stored.
        real_field(3, "default");
        if (f.size() < 5 || !is_integer_text(f[4])) {
            r.problem(i, context + " list number is not an integer");
        } else {
            a.list = integer_value(f[4]);
            if (find_list(a.list) == nullptr)
                r.problem(i, context + " uses list " + f[4] + ", which is not defined");
        }
    } else if (f[0].starts_with('&')) {
        a.kind = ValueKind::text;
        a.name = f[0].substr(1);
    } else if (f.size() > 1 && find_class(f[1]) != nullptr) {
        a.kind = ValueKind::reference;
        a.name = f[0];
        // Every non-empty field from the second on must be a class; unknown ones are reported and
        // left out of the allowed list.
        for (std::size_t k = 1; k < f.size() && !f[k].empty(); ++k) {
            if (find_class(f[k]) == nullptr) {
                r.problem(i, f[k] + " in class " + owner.name + " is not a class");
            } else {
                a.classes.push_back(f[k]);
            }
        }
    } else {
        a.kind = ValueKind::number;
        a.name = f[0];
        a.min = real_field(1, "min");
        a.max = real_field(2, "max");
        real_field(3, "default");
        real_field(4, "increment");
        // The unit is the sixth field and empty when absent; to_user_unit converts it for display.
        const std::string unit = f.size() > 5 ? f[5] : "";
        r.check_width(i, "unit", unit, unit_width);
        a.unit = to_user_unit(unit);
    }
    r.check_width(i, "attribute name", a.name, member_name_width);
    owner.attributes.push_back(std::move(a));
    // Compared with equality so a class with many extra attributes is reported once, on the line
    // that first passes 24.
    if (owner.attributes.size() == max_attributes + 1)
        r.problem(i, "class " + owner.name + " has more than 24 attributes");
}

// Objects: CLASS;name;one value per attribute.
void ConfigText::read_objects(Reader& r, const Section& section) {
    // Saves the index of the [ATOMS] header, where download_object inserts new object lines.
    objects_end_ = section.end;
    std::size_t value_area = 0;
    for (std::size_t i = section.begin; i < section.end; ++i) {
        if (is_blank(lines_[i])) continue;
        // Refused lines add 0, so only accepted objects count toward the value area.
        value_area += read_object(r, i);
    }
    if (objects_.size() > max_objects) r.problem("more than 200 objects");
    if (value_area > max_value_area) r.problem("the objects need more than 40000 bytes of values");
    // Run after every object is read, so a reference may name an object defined on a later line.
    check_references(r, section);
}

// One object line; the bytes of values the host keeps for it (0 for a line it refuses).
std::size_t ConfigText::read_object(Reader& r, std::size_t i) {
    const auto f = r.fields(i);
    const ClassDef* cls = find_class(f[0]);
    if (cls == nullptr) {
        r.problem(i, f[0] + " is not a known class");
        return 0;
    }
    if (f.size() < 2 || f[1].empty()) {
        r.problem(i, "an object of class " + f[0] + " must have a name");
        return 0;
    }
    ObjectDef o;
    o.class_name = cls->name;
    o.name = f[1];
    r.check_width(i, "object name", o.name, name_width);
    std::size_t value_area = 0;
    for (std::size_t k = 0; k < cls->attributes.size(); ++k) {
        const auto& a = cls->attributes[k];
        // A missing value becomes an empty string, which then fails the number or list check.
        const std::string v = k + 2 < f.size() ? f[k + 2] : "";
        const std::string context = o.name + ":" + a.name;
        // For numbers "Off" is accepted as well as a real value; only real values are checked
        // against the class limits below.
        if (a.kind == ValueKind::number && !same_text(v, "Off") && !is_real_text(v)) {
            r.problem(i, context + " value \"" + v + "\" is not a real number or Off");
        } else if (a.kind == ValueKind::list && !is_real_text(v)) {
            r.problem(i, context + " value \"" + v + "\" is not an item index");
        } else if (a.kind == ValueKind::text || a.kind == ValueKind::reference) {
            if (v.size() > text_value_width) r.problem(i, context + " value is longer than 19 characters");
        }
        if (a.kind == ValueKind::number && is_real_text(v) &&
            (real_value(v) < a.min || real_value(v) > a.max)) {
            r.problem(i, context + " value " + v + " is outside the class limits");
        }
        if (a.kind == ValueKind::list && is_real_text(v)) {
            const ListDef* list = find_list(a.list);
            if (list != nullptr &&
                (real_value(v) < 0 || real_value(v) >= static_cast<double>(list->items.size()))) {
                r.problem(i, context + " value " + v + " is not an item of list " + std::to_string(a.list));
            }
        }
        o.values.push_back(v);
        value_area += slot_size(a.kind);
    }
    // Extra values are reported but the object is still kept with one value per attribute.
    if (f.size() > cls->attributes.size() + 2) {
        r.problem(i, o.name + " has more values than class " + cls->name + " has attributes");
    }
    objects_.push_back(std::move(o));
    return value_area;
}

// References must name an object of an allowed class, or "None".
void ConfigText::check_references(Reader& r, const Section& section) {
    for (std::size_t i = section.begin; i < section.end; ++i) {
        if (is_blank(lines_[i])) continue;
        // Uses split_fields directly rather than Reader::fields, so the field-count problem is not
        // reported a second time.
        const auto f = split_fields(lines_[i]);
        const ClassDef* cls = find_class(f[0]);
        // Lines read_object refused are skipped; it has already reported them.
        if (cls == nullptr || f.size() < 2) continue;
        for (std::size_t k = 0; k < cls->attributes.size(); ++k) {
            const auto& a = cls->attributes[k];
            // "None" and missing values are not looked up.
            if (a.kind != ValueKind::reference || k + 2 >= f.size() || same_text(f[k + 2], "None")) continue;
            // With duplicate object names the last definition is the one checked.
            const ObjectDef* target = find_object(f[k + 2]);
            bool allowed = false;
            // Stays false when the target does not exist, but that case is reported as missing
            // instead.
            for (const auto& c : a.classes) allowed = allowed || (target && same_text(c, target->class_name));
            if (target == nullptr) {
                r.problem(i, f[1] + " references " + f[k + 2] + " which does not exist");
            } else if (!allowed) {
                r.problem(i, f[1] + ":" + a.name + " references " + f[k + 2] + " of class " +
                                 target->class_name + ", which the attribute does not allow");
            }
        }
    }
}

// Atoms: "!NAME", then one line per parameter in command order.
void ConfigText::read_atoms(Reader& r, const Section& section) {
    for (std::size_t i = section.begin; i < section.end; ++i) {
        if (is_blank(lines_[i])) continue;
        const auto f = r.fields(i);
        // A text atom named like a built-in one is still stored, but find_atom never returns it.
        if (f[0].starts_with('!')) {
            AtomDef atom;
            atom.name = f[0].substr(1);
            r.check_width(i, "atom name", atom.name, name_width);
            for (auto b : built_in_atoms) {
                if (same_text(b, atom.name))
                    r.problem(i, "atom " + atom.name + " is hidden by the host's own atom of that name");
            }
            atoms_.push_back(std::move(atom));
            continue;
        }
        if (atoms_.empty()) {
            r.problem(i, "parameter line before the first atom (\"!NAME\") line");
            continue;
        }
        // A parameter line belongs to the most recent atom line above it.
        read_parameter(r, i, f, atoms_.back());
    }
    // 51 leaves room for the host's own 9 atoms in its table of 60.
    if (atoms_.size() > max_atoms_from_text) r.problem("more than 51 atoms");
}

// A parameter: "?" before the name when it may be left out, "#" a list item, a name followed
// by classes an object, else a number; the limits stay as written until check_limits.
void ConfigText::read_parameter(Reader& r, std::size_t i, const std::vector<std::string>& f, AtomDef& atom) {
    ParamDef p;
    std::string name = f[0];
    // The '?' must come first, so "?#name" is an optional list parameter while "#?name" keeps the
    // '?' in its name.
    if (name.starts_with('?')) {
        p.required = false;
        name.erase(0, 1);
    }
    if (name.starts_with('#')) {
        p.kind = ValueKind::list;
        name.erase(0, 1);
    } else if (f.size() > 1 && find_class(f[1]) != nullptr) {
        p.kind = ValueKind::reference;
    } else {
        p.kind = ValueKind::number;
        const std::string unit = f.size() > 5 ? f[5] : "";
        r.check_width(i, "unit", unit, unit_width);
        p.unit = to_user_unit(unit);
    }
    p.name = name;
    r.check_width(i, "parameter name", p.name, member_name_width);
    if (p.kind == ValueKind::reference) {
        for (std::size_t k = 1; k < f.size() && !f[k].empty(); ++k) {
            if (find_class(f[k]) == nullptr) {
                r.problem(i, f[k] + " in " + atom.name + ":" + p.name + " is not a class");
            } else {
                p.classes.push_back(f[k]);
            }
        }
    } else {
        // Missing fields become empty strings; check_limits later decides whether such text is a
        // valid expression.
        auto field = [&](std::size_t k) { return k < f.size() ? f[k] : std::string(); };
        p.min = field(1);
        p.max = field(2);
        p.def = field(3);
        if (p.kind == ValueKind::list) {
            if (!is_integer_text(field(4))) {
                r.problem(i, atom.name + ":" + p.name + " list number is not an integer");
            } else {
                // The list number is checked here since lists are read before atoms.
                p.list = integer_value(field(4));
                if (find_list(p.list) == nullptr)
                    r.problem(i,
                              atom.name + ":" + p.name + " uses list " + field(4) + ", which is not defined");
            }
        } else {
            p.increment = field(4);
        }
    }
    atom.params.push_back(std::move(p));
    // Equality reports the limit once, on the 41st parameter.
    if (atom.params.size() == max_params + 1)
        r.problem(i, "atom " + atom.name + " has more than 40 parameters");
}

// Limits are checked once every atom is known: they may name the atom's object parameters.
void ConfigText::check_limits() {
    for (const auto& atom : atoms_) {
        for (const auto& p : atom.params) {
            // Object parameters have no min, max or default.
            if (p.kind == ValueKind::reference) continue;
            const std::string context = atom.name + ":" + p.name;
            std::vector<std::pair<const char*, const std::string*>> limits = {
                {"min", &p.min}, {"max", &p.max}, {"default", &p.def}};
            // Only number parameters carry an increment; list parameters use field 4 as the list
            // number.
            if (p.kind == ValueKind::number) limits.emplace_back("increment", &p.increment);
            for (const auto& [what, text] : limits) {
                // These problems have no line number, because the lines of parameters are not
                // kept.
                if (text->size() > limit_width)
                    problems_.push_back(context + " " + what + " is longer than 42 characters");
                if (!is_limit_expression(*this, atom, *text, p.unit)) {
                    problems_.push_back(context + " " + what + " \"" + *text +
                                        "\" is not a valid expression" +
                                        (p.unit.empty() ? std::string() : " in " + p.unit));
                }
            }
        }
    }
}

// The lines travel in one reply frame, which has no escapes.
void ConfigText::check_frame(Reader& r) {
    // Each line adds its length plus one separator; lines of 10 and 5 bytes give 1 + 11 + 6 = 18.
    std::size_t payload = 1;  // the final "|"
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        payload += lines_[i].size() + 1;
        for (char c : lines_[i]) {
            if (c == 0x03 || c == 0x11 || c == 0x13) {
                r.problem(i, "holds a control byte (ETX, XON or XOFF) that cannot travel in a frame");
                // Stops at the first such byte, so each line gets at most one problem from this
                // loop.
                break;
            }
            if (c == '~' || c == 0x7F) {
                r.problem(i, "holds a byte that the host turns into another character (0x7E or 0x7F)");
                break;
            }
        }
    }
    // 0xFFFF is the most the frame can carry, so 65535 bytes are accepted and 65536 refused.
    if (payload > 0xFFFF)
        problems_.push_back("the text is longer than one reply frame can carry (65535 bytes)");
}

// Adds or replaces one object line; returns an empty string on success, else the reason, with the
// stored text untouched.
std::string ConfigText::download_object(std::string_view line) {
    const auto f = split_fields(line);
    const ClassDef* cls = find_class(f[0]);
    if (cls == nullptr) return f[0] + " is not a known class";
    if (f.size() < 2 || f[1].empty()) return "the object has no name";
    // f.size() is at least 2 here, so the subtraction cannot wrap; extra values beyond the
    // attributes are accepted.
    if (f.size() - 2 < cls->attributes.size()) {
        return "class " + cls->name + " has " + std::to_string(cls->attributes.size()) +
               " attributes, the line gives " + std::to_string(f.size() - 2) + " values";
    }
    for (std::size_t k = 0; k < cls->attributes.size(); ++k) {
        const auto& a = cls->attributes[k];
        const std::string& v = f[k + 2];
        if ((a.kind == ValueKind::number && !same_text(v, "Off") && !is_real_text(v)) ||
            (a.kind == ValueKind::list && !is_real_text(v))) {
            return cls->name + ":" + a.name + " value \"" + v + "\" is not a number";
        }
        // Unlike read_object, this only checks that the named object exists, not that its class is
        // allowed; read then reports that.
        if (a.kind == ValueKind::reference && !same_text(v, "None") && find_object(v) == nullptr) {
            return cls->name + ":" + a.name + " names " + v + ", which is not an object";
        }
    }
    const ObjectDef* existing = find_object(f[1]);
    // A name may only be replaced by an object of the same class.
    if (existing != nullptr && !same_text(existing->class_name, cls->name)) {
        return f[1] + " is an object of class " + existing->class_name + ", not " + cls->name;
    }
    // Edits go to a copy that replaces lines_ as a whole just before the re-read.
    std::vector<std::string> lines = lines_;
    bool replaced = false;
    if (existing != nullptr) {
        // Walks backward from the line before [ATOMS] and stops at the [OBJECTS] header, so only
        // object lines are touched; the last match is the definition find_object returned.
        for (std::size_t i = objects_end_; i-- > 0;) {
            const auto g = split_fields(lines[i]);
            if (g.size() > 1 && same_text(g[0], cls->name) && same_text(g[1], f[1])) {
                lines[i] = std::string(line);
                replaced = true;
                break;
            }
            if (same_text(lines[i], "[OBJECTS]")) break;
        }
    }
    // A new object goes just before the [ATOMS] header, at the end of the objects section.
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(objects_end_), std::string(line));
    lines_ = std::move(lines);
    // Rebuilds all definitions and problems from the edited lines; problems found there are left
    // in problems_, not returned.
    read();
    return {};
}

}  // namespace zorsim
