// What the editor takes from a person against what the run takes: many expressions made at
// random from the parts a value may have (numbers, m:ss times, run variables, syringe
// attributes, parentheses, unary minus and the four operators), each valid for its row's unit
// by the expression checker, and each typed into its row of a step and committed unchanged.
#include <random>

#include "core/expressions.h"
#include "platform/forms/controls.h"
#include "plugin/method_editor.h"
#include "plugin/tests/editor_fixture.h"
#include "utilities/text.h"

namespace zorsetup_test {
namespace {

// Expressions of one unit ("s", "µl" or "µl/s"), grown from a seed.
class ExpressionMaker {
  public:
    explicit ExpressionMaker(unsigned seed) : random_(seed) {}

    std::string of(const std::string& unit, int depth) {
        if (depth == 0 || pick(4) == 0) return leaf(unit);
        switch (pick(7)) {
            case 0:
                return "(" + of(unit, depth - 1) + ")";
            case 1:
                return "-" + of(unit, depth - 1);
            case 2:
                return of(unit, depth - 1) + "+" + of(unit, depth - 1);
            case 3:
                return of(unit, depth - 1) + " - " + of(unit, depth - 1);
            case 4:
                return pick(2) ? of(unit, depth - 1) + "*" + number() : number() + "*" + of(unit, depth - 1);
            case 5:
                return of(unit, depth - 1) + "/" + number();
            default:
                // The units that a product or quotient of two others makes.
                if (unit == "\xB5l/s") return of("\xB5l", depth - 1) + "/" + of("s", depth - 1);
                if (unit == "\xB5l") return of("\xB5l/s", depth - 1) + "*" + of("s", depth - 1);
                return "(" + of(unit, depth - 1) + ")";
        }
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string number() {
        static const char* numbers[] = {"2", "0.5", "12.25", "3", "100"};
        return numbers[pick(5)];
    }
    std::string leaf(const std::string& unit) {
        if (pick(3) == 0) return number();
        if (unit == "s") {
            // Minutes alone stand in parentheses: "2:-5" is refused as a time with signed seconds.
            static const char* times[] = {"0:35", "1:30", ":06", "(2:)", "0:05.5", "10:00"};
            return times[pick(6)];
        }
        if (unit == "\xB5l") {
            static const char* volumes[] = {"SL.volume", "SL.volume2", "SYR.Volume", "SYR.Min Volume"};
            return volumes[pick(4)];
        }
        return "SYR.Max Speed";
    }

    std::mt19937 random_;
};

TEST_F(EditorTest, EveryExpressionTheRunTakesIsTakenWhenTyped) {
    write_file("Timed Load.pma", {"// Draws at a speed, then waits.", "Volume (" + ul + ");5;0;SYR.Volume",
                                  "Speed (" + ul + "/s);2;0.1;SYR.Max Speed", "Wait (s);0:10;0;10:00",
                                  "ASPIRATE(SYR,Volume,Speed,0)", "WAIT(Wait)"});
    write_template("Timed", {"Timed"}, "25ul", {"Timed Load(5,2,10)"});
    zorsetup::Tmethod_editor& editor = open_editor();
    choose_template("Timed");
    ASSERT_TRUE(messages().empty()) << testing::PrintToString(messages());
    const std::string units[] = {"\xB5l", "\xB5l/s", "s"};
    ExpressionMaker maker(20261212);
    int tried = 0;
    while (tried < 300) {
        const int row = tried % 3;
        const std::string text = maker.of(units[row], 3);
        // A plain number or a lone time is pulled into the row's bounds; those are tested
        // elsewhere. Very long texts are no valid value at all.
        if (putils::is_real(putils::seconds_text(text)) || text.size() > 60) continue;
        ASSERT_TRUE(core::check_expression(text, units[row], true, false, -1, {})) << text;
        ++tried;
        editor.param_edit(row)->SetFocus();
        editor.param_edit(row)->Text.clear();
        editor.param_edit(row)->type_text(text);
        leave_field();
        ASSERT_TRUE(messages().empty()) << text << ": " << testing::PrintToString(messages());
        Lines values = {""};
        const std::string step = steps()[0];
        for (char c : step.substr(step.find('(') + 1, step.size() - step.find('(') - 2))
            if (c == ',')
                values.emplace_back();
            else
                values.back().push_back(c);
        ASSERT_EQ(values.size(), 3u) << step;
        EXPECT_EQ(values[static_cast<std::size_t>(row)], text);
    }
}

}  // namespace
}  // namespace zorsetup_test
