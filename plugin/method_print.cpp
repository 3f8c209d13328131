// The printed form of a method: 50 lines a page, the syringe and every step's header
// underlined in red.
#include "core/command_text.h"
#include "platform/print/device_context.h"
#include "plugin/method_editor.h"
#include "utilities/form_helpers.h"
#include "utilities/text.h"

namespace zorsetup {

namespace {

constexpr int lines_per_page = 50;
constexpr std::size_t value_column = 36;
// The characters of a printed line: the page count is asked before any page or device context
// is known, so the width is the printer's classic line, which a page takes at the usual sizes.
constexpr std::size_t printed_width = 80;

// A description line as printed lines within the page: broken at the last blank that lets a
// piece fit, a word longer than a whole line cut where the line ends.
std::vector<std::string> wrapped(std::string_view text) {
    std::vector<std::string> pieces;
    while (text.size() > printed_width) {
        std::size_t cut = text.rfind(' ', printed_width);
        if (cut == std::string_view::npos || cut == 0) cut = printed_width;
        pieces.emplace_back(text.substr(0, cut));
        const std::size_t next = text.find_first_not_of(' ', cut);
        if (next == std::string_view::npos) return pieces;
        text = text.substr(next);
    }
    pieces.emplace_back(text);
    return pieces;
}

}  // namespace

void Tmethod_editor::build_print_lines(PrintedLines& out) {
    out.text.clear();
    out.lines.clear();
    for (const std::string& line : method_descrip_box->Lines)
        for (const std::string& piece : wrapped(line)) out.add_line(piece, false);
    out.add_line("", false);
    out.add_line("Syringe: " + putils::combo_text(*syringe_box), true);
    const platform::forms::StringList& steps = current_method->Items;
    DeclarationsByMacro library;
    std::string macro;
    std::vector<std::string> values;
    for (int i = 0; i < steps.count(); ++i) {
        split_step(steps[i], macro, values);
        out.add_line("", false);
        std::size_t start = out.text.size();
        if (i + 1 < 10) out.text += '0';
        out.text += std::to_string(i + 1);
        out.text += ' ';
        out.text += macro;
        out.end_line(start, true);
        const LibraryDeclarations& declared = declarations_once(macro, library);
        const int n = declared.count;
        for (std::size_t k = 0; k < values.size(); ++k) {
            // A value the macro does not declare (its file changed) prints without a name.
            const core::MacroParam none;
            const core::MacroParam& param = static_cast<int>(k) < n ? declared.params[k] : none;
            start = out.text.size();
            out.text += "    ";
            out.text += param.name;
            if (!param.unit.empty()) {
                out.text += "  (";
                out.text += putils::same_text(param.unit, "s") ? std::string_view("m:ss")
                                                               : std::string_view(param.unit);
                out.text += ')';
            }
            if (out.text.size() - start < value_column) out.text.resize(start + value_column, ' ');
            out.text += putils::display_value(values[k], param.unit);
            out.end_line(start, false);
        }
    }
}

const Tmethod_editor::PrintedLines& Tmethod_editor::current_print_lines() {
    // The lists' stamps tell a change without comparing their texts: a page costs its own
    // lines, not a pass over the whole method.
    const std::uint64_t description = method_descrip_box->Lines.stamp();
    const std::string syringe = putils::combo_text(*syringe_box);
    const std::uint64_t steps = current_method->Items.stamp();
    if (!print_lines_built_ || print_source_.description != description || print_source_.syringe != syringe ||
        print_source_.steps != steps) {
        print_lines_built_ = false;  // until the lines are whole again
        build_print_lines(printed_lines_);
        print_source_ = {description, syringe, steps};
        print_lines_built_ = true;
    }
    return printed_lines_;
}

int Tmethod_editor::page_count() {
    const int count = static_cast<int>(current_print_lines().lines.size());
    return (count - 1) / lines_per_page + 1;
}

bool Tmethod_editor::print_page(platform::print::DeviceContext& dc, PrintRect rect, int page) {
    const PrintedLines& printed = current_print_lines();
    const std::vector<PrintLine>& lines = printed.lines;
    const int pages = (static_cast<int>(lines.size()) - 1) / lines_per_page + 1;
    if (page < 1 || page > pages) return false;
    if (rect.bottom <= rect.top || rect.right <= rect.left) return false;
    const platform::print::Size digit = dc.text_extent("9");
    // In a rectangle too low for 50 lines the lines still do not overlap.
    const int line_height = std::max((rect.bottom - rect.top) / lines_per_page, digit.cy);
    const std::size_t first = static_cast<std::size_t>(page - 1) * lines_per_page;
    for (int n = 0; n < lines_per_page && first + static_cast<std::size_t>(n) < lines.size(); ++n) {
        const PrintLine& line = lines[first + static_cast<std::size_t>(n)];
        const std::string_view text = printed.text_of(line);
        const int y = rect.top + n * line_height;
        dc.text_out(rect.left, y, text);
        if (!line.underlined) continue;
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) continue;
        const std::string_view shown = text.substr(start);
        const platform::print::Size extent = dc.text_extent(text);
        const platform::print::PenHandle pen =
            dc.create_pen(platform::print::PenStyle::solid, 3, platform::print::red);
        const platform::print::PenHandle old = dc.select_pen(pen);
        const int x = rect.left + static_cast<int>(start) * digit.cx;
        dc.move_to(x, y + extent.cy);
        dc.line_to(x + dc.text_extent(shown).cx, y + extent.cy);
        dc.select_pen(old);
        dc.delete_pen(pen);
    }
    return true;
}

}  // namespace zorsetup
