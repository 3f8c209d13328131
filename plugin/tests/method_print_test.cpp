// The printed method: its lines, pages, coordinates and red underlines, on the recording
// device context.
#include "platform/print/device_context.h"
#include "plugin/method_editor.h"
#include "plugin/tests/editor_fixture.h"

namespace zorsetup_test {
namespace {

using namespace zorsetup;
using platform::print::DrawOp;
using platform::print::Point;
using platform::print::RecordingDeviceContext;

// Gathers the string of each text call, in the order the context recorded them, so that a whole
// page can be compared as a list of lines.
Lines texts_of(const RecordingDeviceContext& dc) {
    Lines texts;
    for (const auto& call : dc.calls_of(DrawOp::text)) texts.push_back(call.text);
    return texts;
}

// Widens a name to the 36-character value column with spaces; resize would also cut a longer
// string, so the long-name test at 55 writes out its expected line in full.
std::string padded(std::string text) {
    text.resize(36, ' ');
    return text;
}

TEST_F(EditorTest, the_printed_method_has_its_description_syringe_and_steps_with_units) {
    write_template("P", {"Demo", "second"}, "25ul", {"Load Sample(Tray1,5,2)", "Pause(90)"});
    Tmethod_editor& editor = open_editor();
    choose_template("P");
    EXPECT_EQ(editor.page_count(), 1);
    // Besides the page size, this context is built with the 8 and 16 that the underline checks
    // below use: 8 per character for an underline's length and 16 below a line's top for its
    // height.
    RecordingDeviceContext dc({2100, 2970}, 8, 16);
    // Takes the rectangle as left, top, right, bottom; every line starts at its left edge of 100,
    // and the first line starts at its top of 200.
    ASSERT_TRUE(editor.print_page(dc, {100, 200, 1100, 1200}, 1));
    // Each step adds a blank line, a numbered header and one line per parameter; Pause(90) prints
    // as 1:30 in minutes and seconds.
    EXPECT_EQ(texts_of(dc), (Lines{"Demo", "second", "", "Syringe: 25ul", "", "01 Load Sample",
                                   padded("    Tray") + "Tray1", padded("    Volume  (" + ul + ")") + "5",
                                   padded("    Speed  (" + ul + "/s)") + "2", "", "02 Pause",
                                   padded("    Time  (m:ss)") + "1:30"}));
    const auto texts = dc.calls_of(DrawOp::text);
    for (std::size_t n = 0; n < texts.size(); ++n)
        EXPECT_EQ(texts[n].points[0], (Point{100, 200 + static_cast<int>(n) * 20})) << "line " << n;

    const auto lines = dc.calls_of(DrawOp::line);
    ASSERT_EQ(lines.size(), 3u) << "the syringe and the two step headers";
    EXPECT_EQ(lines[0].points,
              (std::vector<Point>{{100, 200 + 3 * 20 + 16}, {100 + 13 * 8, 200 + 3 * 20 + 16}}));
    EXPECT_EQ(lines[1].points,
              (std::vector<Point>{{100, 200 + 5 * 20 + 16}, {100 + 14 * 8, 200 + 5 * 20 + 16}}));
    for (const auto& line : lines)
        EXPECT_EQ(line.pen,
                  (platform::print::Pen{platform::print::PenStyle::solid, 3, platform::print::red}));
    // The red pen must be released and the context's pen from before put back, or later drawing on
    // the same context would still use it.
    EXPECT_EQ(dc.live_pens(), 0u) << "every pen is deleted";
    EXPECT_EQ(dc.selected_pen_handle(), platform::print::stock_pen) << "the old pen is selected back";
}

TEST_F(EditorTest, a_padded_name_longer_than_the_column_is_not_cut) {
    // The parameter name is longer than the 36-character column, so the value follows the unit
    // directly instead of being padded.
    write_file("Long.pma", {"// long", "A very long parameter name here (" + ul + ");1;0;10", "WAIT(1)"});
    write_template("L", {}, "25ul", {"Long(3)"});
    Tmethod_editor& editor = open_editor();
    choose_template("L");
    RecordingDeviceContext dc;
    ASSERT_TRUE(editor.print_page(dc, {0, 0, 1000, 1000}, 1));
    EXPECT_EQ(texts_of(dc).back(), "    A very long parameter name here  (" + ul + ")3");
}

TEST_F(EditorTest, fifty_lines_fill_a_page_and_the_fifty_first_begins_the_next) {
    // Sixteen steps take 48 lines and the syringe takes 2, which is exactly one page; a single
    // description line in FiftyOne pushes the last value onto page 2.
    Lines sixteen(16, "Pause(5)");  // 2 + 16 x 3 = 50 lines
    write_template("Fifty", {}, "25ul", sixteen);
    write_template("FiftyOne", {"one"}, "25ul", sixteen);
    write_template("Nine", {"a", "b"}, "25ul", {"Load Sample(Tray1,5,2)"});  // 2 + 2 + 5
    Tmethod_editor& editor = open_editor();
    choose_template("Nine");
    EXPECT_EQ(editor.page_count(), 1);
    choose_template("Fifty");
    EXPECT_EQ(editor.page_count(), 1);
    choose_template("FiftyOne");
    EXPECT_EQ(editor.page_count(), 2);

    RecordingDeviceContext dc;
    ASSERT_TRUE(editor.print_page(dc, {0, 0, 1000, 1000}, 2));
    const auto texts = dc.calls_of(DrawOp::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, padded("    Time  (m:ss)") + "0:05");
    EXPECT_EQ(texts[0].points[0], (Point{0, 0}));
}

// The 200 characters of words wrap at spaces into 16, 16 and 8 words, and the 100 x's, which
// contain no space, are cut into 80 and 20.
TEST_F(EditorTest, ALongDescriptionLineIsPrintedOnLinesOfEightyAndCountsForThePages) {
    std::string long_line;
    for (int i = 0; i < 40; ++i) long_line += "word ";
    long_line += std::string(100, 'x');
    Lines description(46, "short");
    description.push_back(long_line);  // 46 + 5 + 2 + 3 = 56 lines
    write_template("W", description, "25ul", {"Pause(5)"});
    Tmethod_editor& editor = open_editor();
    choose_template("W");
    EXPECT_EQ(editor.page_count(), 2);
    RecordingDeviceContext dc;
    ASSERT_TRUE(editor.print_page(dc, {0, 0, 1000, 1000}, 1));
    const Lines printed = texts_of(dc);
    ASSERT_EQ(printed.size(), 50u);
    // Sixteen words fill 79 characters; the run of 100 does not fit behind the last eight.
    const std::string sixteen = long_line.substr(0, 79);
    const Lines pieces(printed.begin() + 46, printed.end());
    EXPECT_EQ(pieces, (Lines{sixteen, sixteen, sixteen.substr(0, 39), std::string(80, 'x')}));
    RecordingDeviceContext next;
    ASSERT_TRUE(editor.print_page(next, {0, 0, 1000, 1000}, 2));
    // The 20 x's left over from the cut run are the first line of page 2, so a wrapped line can be
    // split across pages.
    EXPECT_EQ(texts_of(next).front(), std::string(20, 'x'));
}

TEST_F(EditorTest, a_long_method_prints_every_line_once_fifty_to_a_page) {
    // Steps alternate between odd Load Sample steps, whose volume is i % 50 + 1, and even Pause(i)
    // steps, whose time is i / 60 minutes and zero-padded seconds; for example, i = 1000 gives
    // 16:40.
    Lines steps, expected{"Long", "", "Syringe: 25ul"};
    for (int i = 1; i <= 1000; ++i) {
        // Step numbers have two digits below 10 but grow to three and four digits, e.g. 100 and
        // 1000, without padding.
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        expected.push_back("");
        if (i % 2) {
            steps.push_back("Load Sample(Tray1," + std::to_string(i % 50 + 1) + ",2)");
            expected.push_back(number + " Load Sample");
            expected.push_back(padded("    Tray") + "Tray1");
            expected.push_back(padded("    Volume  (" + ul + ")") + std::to_string(i % 50 + 1));
            expected.push_back(padded("    Speed  (" + ul + "/s)") + "2");
        } else {
            steps.push_back("Pause(" + std::to_string(i) + ")");
            expected.push_back(number + " Pause");
            const std::string seconds = std::to_string(i % 60);
            expected.push_back(padded("    Time  (m:ss)") + std::to_string(i / 60) + ":" +
                               (seconds.size() < 2 ? "0" : "") + seconds);
        }
    }
    write_template("Long", {"Long"}, "25ul", steps);
    Tmethod_editor& editor = open_editor();
    choose_template("Long");
    const int pages = editor.page_count();
    // The total is 3 + 500 x 5 + 500 x 3 = 4003 lines, so this rounded-up division gives 81 pages,
    // and the last page holds 4003 - 80 x 50 = 3 lines.
    ASSERT_EQ(pages, static_cast<int>((expected.size() - 1) / 50 + 1));
    Lines printed;
    for (int page = 1; page <= pages; ++page) {
        RecordingDeviceContext dc;
        ASSERT_TRUE(editor.print_page(dc, {0, 0, 1000, 1000}, page));
        const auto texts = dc.calls_of(DrawOp::text);
        ASSERT_EQ(texts.size(),
                  page < pages ? 50u : expected.size() - 50u * static_cast<std::size_t>(pages - 1));
        for (std::size_t n = 0; n < texts.size(); ++n) {
            // Every page restarts at the rectangle's top, 20 apart.
            EXPECT_EQ(texts[n].points[0].y, static_cast<int>(n) * 20) << "page " << page << " line " << n;
            printed.push_back(texts[n].text);
        }
    }
    EXPECT_EQ(printed, expected);
}

TEST_F(EditorTest, a_method_changed_between_two_pages_prints_as_it_is_now) {
    write_template("FiftyOne", {"one"}, "25ul", Lines(16, "Pause(5)"));
    Tmethod_editor& editor = open_editor();
    choose_template("FiftyOne");
    ASSERT_EQ(editor.page_count(), 2);
    RecordingDeviceContext first;
    ASSERT_TRUE(editor.print_page(first, {0, 0, 1000, 1000}, 1));
    // Index 15 is the last of the sixteen steps; page 2 must show its new time, so nothing from
    // the earlier page count or from printing page 1 is reused.
    editor.current_method->Items.set(15, "Pause(7)");
    RecordingDeviceContext second;
    ASSERT_TRUE(editor.print_page(second, {0, 0, 1000, 1000}, 2));
    EXPECT_EQ(texts_of(second), Lines{padded("    Time  (m:ss)") + "0:07"});
    // An extra description line moves the last step's header onto page 2 as well.
    editor.method_descrip_box->Lines.add("two");
    RecordingDeviceContext third;
    ASSERT_TRUE(editor.print_page(third, {0, 0, 1000, 1000}, 2));
    EXPECT_EQ(texts_of(third), (Lines{"16 Pause", padded("    Time  (m:ss)") + "0:07"}));
    // One step less: 49 lines, one page, nothing left of the longer method.
    editor.current_method->Items.erase(15);
    EXPECT_EQ(editor.page_count(), 1);
    RecordingDeviceContext fourth;
    // Printing a page past the new count fails and leaves no text in the context, which is why
    // page 1 printed into the same context afterwards yields exactly 49 lines.
    EXPECT_FALSE(editor.print_page(fourth, {0, 0, 1000, 1000}, 2));
    ASSERT_TRUE(editor.print_page(fourth, {0, 0, 1000, 1000}, 1));
    const Lines texts = texts_of(fourth);
    ASSERT_EQ(texts.size(), 49u);
    EXPECT_EQ((Lines{texts.begin(), texts.begin() + 2}), (Lines{"one", "two"}));
    EXPECT_EQ((Lines{texts.end() - 2, texts.end()}),
              (Lines{"15 Pause", padded("    Time  (m:ss)") + "0:05"}));
}

TEST_F(EditorTest, a_page_that_does_not_exist_or_an_empty_rectangle_prints_nothing) {
    write_demo_template();
    Tmethod_editor& editor = open_editor();
    choose_template("Demo");
    RecordingDeviceContext dc;
    // Page numbers start at 1, so 0 and negative numbers fail, as does a page past the count.
    EXPECT_FALSE(editor.print_page(dc, {0, 0, 1000, 1000}, 0));
    EXPECT_FALSE(editor.print_page(dc, {0, 0, 1000, 1000}, -3));
    EXPECT_FALSE(editor.print_page(dc, {0, 0, 1000, 1000}, 2));
    // A rectangle whose top equals its bottom has no height, and at 185 one whose right edge lies
    // left of its left edge has no width; neither may draw anything, not even a pen change.
    EXPECT_FALSE(editor.print_page(dc, {0, 500, 1000, 500}, 1));
    EXPECT_FALSE(editor.print_page(dc, {800, 0, 100, 1000}, 1));
    EXPECT_TRUE(dc.calls().empty());
}

TEST_F(EditorTest, in_a_rectangle_too_low_for_fifty_lines_the_lines_do_not_overlap) {
    write_demo_template();
    Tmethod_editor& editor = open_editor();
    choose_template("Demo");
    RecordingDeviceContext dc({2100, 2970}, 8, 16);
    // Thirty units over fifty lines would give less than the text height of 16, so the lines are
    // spaced one text height apart instead, and more than two of them are still drawn.
    ASSERT_TRUE(editor.print_page(dc, {0, 0, 600, 30}, 1));
    const auto texts = dc.calls_of(DrawOp::text);
    ASSERT_GT(texts.size(), 2u);
    EXPECT_EQ(texts[1].points[0].y - texts[0].points[0].y, 16) << "one text height apart";
}

}  // namespace
}  // namespace zorsetup_test
