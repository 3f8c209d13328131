// Reading the configuration text: what a realistic configuration gives in the model, the
// format's corner cases, and one clear message for every damaged or oversized text.
#include <gmock/gmock.h>

#include <fstream>

#include "core/tests/engine_fixture.h"
#include "core/zor_lib_form.h"
#include "utilities/log.h"

namespace core_test {
namespace {

using core::config_model;
using testing::ElementsAre;

// Adds nothing to EngineTest. Each test reports failures through the fixture's messages(),
// debug_lines() and the files it writes with write_file.
class ReadConfiguration : public EngineTest {};

// The standard configuration gives 4 lists, 16 objects and 9 atoms of its own. The built-in atoms
// are counted in atom_count as well, so it is 9 plus builtin_atom_count.
TEST_F(ReadConfiguration, RealisticConfigurationInUserUnits) {
    load_standard_configuration();
    const core::Tconfig_model& m = config_model();
    EXPECT_EQ(m.list_count, 4);
    EXPECT_EQ(m.object_count, 16);
    EXPECT_EQ(m.text_atom_count, 9);
    EXPECT_EQ(m.atom_count, 9 + core::builtin_atom_count);

    // The number the reader should give for one object's attribute, already divided into user
    // units.
    struct Value {
        const char* object;
        const char* attribute;
        double expected;
    };
    // Number values are divided by 1000 for nl, µm, nl/s and m°C; "E" values are not.
    const Value values[] = {
        {"10ul", "Volume", 10},         {"10ul", "Max Speed", 50},     {"10ul", "Needle Length", 51},
        {"500ul", "Volume", 500},       {"Inj1", "Loop Volume", 20},   {"Wash1", "Depth", 20},
        {"Wash1", "Solvent Level", 1},  {"Wash2", "Solvent Level", 2}, {"VT54R", "Row Length X", 90},
        {"VT54R", "Col Length Y", -60}, {"VT96", "Spl Per Col", 8},    {"VT96BC", "Barcode", 1},
        {"Tray1", "Temperature", 4},  // "Off" is the attribute's min, 4000 m°C
        {"Tray2", "Temperature", 20},   {"Ready Out", "Pulse", 2},
    };
    // Each failing row streams its object and attribute name, so the report shows which row of the
    // table failed.
    for (const Value& v : values)
        EXPECT_EQ(core::get_number_attribute(v.object, v.attribute), v.expected)
            << v.object << ":" << v.attribute;
    EXPECT_EQ(core::get_text_attribute("Start In", "Description"), "Contact input");
    EXPECT_EQ(core::get_text_attribute("Tray3", "TrayTypeGroup"), "B");

    // Class limits stay in instrument units.
    const core::Tattribute_rec& volume = m.classes[m.syringe_class].attributes[0];
    // Unlike object values, the class's min and max stay in nl: 1000 and 1000000. Only the unit
    // text becomes µl.
    EXPECT_EQ(volume.min, 1000);
    EXPECT_EQ(volume.max, 1000000);
    EXPECT_EQ(volume.unit.view(), MU "l");
    // Index 5 is Temperature. The TRAY class's attributes run Tray Type, Tray Holder, Offset x,
    // Offset y, Path Offset z, then Temperature. Its unit m°C is shown as °C.
    const core::Tattribute_rec& temperature = m.classes[m.tray_class].attributes[5];
    EXPECT_EQ(temperature.unit.view(), DEG "C");
    // An "E" unit is read as the empty unit.
    EXPECT_EQ(m.classes[m.tray_type_class].attributes[0].unit.view(), "");
    EXPECT_EQ(m.classes[m.tray_class].attributes[0].kind, core::ValueKind::object);
    // An attribute that names a class holds that class's bit in list_or_mask, so it can be matched
    // against objects of that class.
    EXPECT_EQ(m.classes[m.tray_class].attributes[0].list_or_mask, core::class_bit("TRAY_TYPE"));
}

// Atom limits are kept as text expressions, rescaled to user units. A default of 1000 nl is stored
// as "1", an increment of 1 nl as "0.001", and an expression such as SYR.Volume is kept as it is.
TEST_F(ReadConfiguration, AtomLimitsAreExpressionsInUserUnits) {
    load_standard_configuration();
    struct Limits {
        const char* atom;
        int param;
        const char* unit;
        const char* min;
        const char* max;
        const char* default_value;
        const char* increment;
        bool required;
    };
    // Each row is one parameter's expected kind, unit and limit texts. The last flag is false only
    // for a parameter written with "?".
    const Limits limits[] = {
        {"MOVE_TO_VIAL", 1, "", "1", "Tray.Max Index", "1", "1", true},
        {"MOVE_TO_VIAL", 2, "mm", "0", "50", "10", "0.1", true},
        {"ASPIRATE", 1, MU "l", "0", "SYR.Volume", "1", "0.001", true},
        {"ASPIRATE", 2, MU "l/s", "0.1", "SYR.Max Speed", "5", "0.001", true},
        {"ASPIRATE", 3, "s", "0", "60", "0", "1", false},
        {"HEAT_TRAY", 1, DEG "C", "4", "40", "20", "0.1", true},
        {"REPEAT", 0, "", "0", "1000000", "1", "1", true},
    };
    for (const Limits& l : limits) {
        const core::Tatom_rec& atom = config_model().atoms[core::find_atom(l.atom)];
        // Parameters count from 0 in text order. For ASPIRATE, 0 is Syringe, so 1 is Volume, 2 is
        // Speed and 3 is the optional Delay.
        const core::Tatom_param_rec& p = atom.params[l.param];
        SCOPED_TRACE(std::string(l.atom) + ":" + p.name.str());
        EXPECT_EQ(p.kind, core::ValueKind::number);
        EXPECT_EQ(p.unit.view(), l.unit);
        EXPECT_EQ(p.min.view(), l.min);
        EXPECT_EQ(p.max.view(), l.max);
        EXPECT_EQ(p.default_value.view(), l.default_value);
        EXPECT_EQ(p.increment.view(), l.increment);
        EXPECT_EQ(p.required, l.required);
    }
    const core::Tatom_rec& inject = config_model().atoms[core::find_atom("INJECT")];
    EXPECT_EQ(inject.params[1].kind, core::ValueKind::list);
    // A list parameter holds its list number in list_or_mask: INJECT's second parameter uses list
    // 2.
    EXPECT_EQ(inject.params[1].list_or_mask, 2u);
    const core::Tatom_rec& set_out = config_model().atoms[core::find_atom("SET_OUT")];
    // A parameter that names two classes holds the OR of both class bits.
    EXPECT_EQ(set_out.params[0].list_or_mask, core::out_signal_class_bit() | core::sync_signal_class_bit());
}

// split_fields returns one less than the number of fields it read. Five fields give 4, two give 1,
// 41 give 40, and an empty line gives 0.
TEST_F(ReadConfiguration, FieldsSplitAtSemicolons) {
    core::FieldTable f;
    EXPECT_EQ(core::split_fields("3;5;A;;B", f), 4);
    EXPECT_THAT(std::vector<std::string>(f.fields.begin(), f.fields.begin() + 5),
                ElementsAre("3", "5", "A", "", "B"));
    EXPECT_EQ(core::split_fields("a;b;", f), 1);  // a trailing ";" adds nothing
    EXPECT_EQ(core::split_fields("  a;  b c ;", f), 1);
    EXPECT_EQ(f[0], "a");
    // The field table answers beyond the last field with an empty text instead of failing.
    EXPECT_EQ(f[1], "b c ");  // leading blanks skipped, trailing ones kept
    EXPECT_EQ(f[2], "");      // beyond the line
    EXPECT_EQ(core::split_fields("", f), 0);
    // With an explicit length of 8 the NUL is inside the string, yet splitting stops there: only
    // "a;b" is read, which gives 1.
    EXPECT_EQ(core::split_fields(std::string("a;b\0;c;d", 8), f), 1);  // a NUL ends the line
    std::string forty_one = "0";
    for (int i = 1; i < 41; ++i) forty_one += ";" + std::to_string(i);
    // 41 fields fill the table exactly, without overflow. A trailing ";" after them adds no field,
    // so it does not overflow either.
    EXPECT_EQ(core::split_fields(forty_one, f), 40);
    EXPECT_FALSE(f.overflow);
    EXPECT_EQ(core::split_fields(forty_one + ";", f), 40);
    EXPECT_FALSE(f.overflow);
    // Only a 42nd real field sets overflow.
    core::split_fields(forty_one + ";41", f);
    EXPECT_TRUE(f.overflow);
}

// Headers match in any letter case, and lines before the first header are skipped without a
// message.
TEST_F(ReadConfiguration, FormatCornerCases) {
    ASSERT_TRUE(core::read_configuration({
        "lines before the first header are outside every section",
        "[lists]",
        "3;5;A;;B",
        "0;1;X",
        "[Classes]",
        "!SYRINGE",
        "Volume;-1;1000;0;1;nl",
        "&Label",
        "Link;SYRINGE",
        "[OBJECTS]",
        "SYRINGE;S1;Off",
        "[ATOMS]",
        "!REPEAT",
        "Times;0;5;1;1;E",
    }));
    EXPECT_TRUE(messages().empty());
    const core::Tconfig_model& m = config_model();
    // Items stop at the first empty field, so "B" after ";;" is lost and the list has one item.
    // The maximum 5 is still kept.
    EXPECT_EQ(m.lists[3].item_count, 1);  // the list of values ends at the empty field
    EXPECT_EQ(m.lists[3].items[0].view(), "A");
    EXPECT_EQ(m.lists[3].maximum, 5);
    // list_count is the number of list lines read (two), not the highest list number plus one
    // (four).
    EXPECT_EQ(m.list_count, 2);
    // "Off" is the min, -1 nl: -0.001 µl. Missing text values are empty.
    EXPECT_DOUBLE_EQ(core::get_number_attribute("S1", "Volume"), -0.001);
    EXPECT_EQ(core::get_text_attribute("S1", "Label"), "");
    EXPECT_EQ(core::get_text_attribute("S1", "Link"), "");
    // The built-in REPEAT hides the text's atom of that name.
    EXPECT_EQ(core::find_atom("REPEAT"), 1 + 2);
    EXPECT_EQ(m.atoms[core::find_atom("REPEAT")].params[0].name.view(), "Count");
}

// A repeated header starts its section again, so only the second [LISTS] line is kept.
TEST_F(ReadConfiguration, LaterHeaderWinsAndAnOutOfOrderSectionIsEmpty) {
    ASSERT_TRUE(core::read_configuration({
        "[LISTS]",
        "0;1;Old",
        "[LISTS]",
        "0;1;New",
        "[CLASSES]",
        "!SYRINGE",
        "[OBJECTS]",
        "SYRINGE;S1",
        "[ATOMS]",
        "!GO",
    }));
    EXPECT_EQ(config_model().lists[0].items[0].view(), "New");
    EXPECT_EQ(config_model().list_count, 1);

    // [OBJECTS] after [ATOMS]: the objects section ends before it begins and is empty, while the
    // classes section runs up to [OBJECTS] and takes the stray [ATOMS] as a record.
    EXPECT_FALSE(core::read_configuration({"[LISTS]", "[CLASSES]", "!SYRINGE", "[ATOMS]", "[OBJECTS]"}));
    EXPECT_EQ(config_model().object_count, 0);
    // The message quotes the stray header as if it were an attribute name, because it was read as
    // a class record.
    EXPECT_THAT(messages(), ElementsAre("Not a real number:SYRINGE:[ATOMS] min"));
}

// Names are cut to a fixed width, without a message: list items, object names and atom names to 24
// characters, attribute names to 20.
TEST_F(ReadConfiguration, NamesAreCutToTheirWidth) {
    ASSERT_TRUE(core::read_configuration({
        "[LISTS]",
        "0;1;An item of twenty-nine chars",
        "[CLASSES]",
        "!SYRINGE",
        "An attribute named too long;0;1;0;1;E",
        "[OBJECTS]",
        "SYRINGE;An object name of 30 chars...;1",
        "[ATOMS]",
        "!An atom name of thirty chars.",
    }));
    const core::Tconfig_model& m = config_model();
    EXPECT_EQ(m.lists[0].items[0].view(), "An item of twenty-nine c");
    EXPECT_EQ(m.classes[0].attributes[0].name.view(), "An attribute named t");
    EXPECT_EQ(m.objects[0].name.view(), "An object name of 30 cha");
    EXPECT_EQ(m.atoms[0].name.view(), "An atom name of thirty c");
}

// A second read starts from an empty model. Indices and names from the first read must not survive
// into it.
TEST_F(ReadConfiguration, ARereadForgetsTheFormerModel) {
    load_standard_configuration();
    ASSERT_TRUE(core::read_configuration({"[LISTS]", "[CLASSES]", "!SYRINGE", "[OBJECTS]", "[ATOMS]"}));
    const core::Tconfig_model& m = config_model();
    // -1 marks "no TRAY class".
    EXPECT_EQ(m.tray_class, -1);  // not the index of the former configuration's TRAY class
    EXPECT_EQ(core::find_list_item(1, "Low"), -1);
    // With no atoms in the text, only the built-ins remain.
    EXPECT_EQ(m.atom_count, core::builtin_atom_count);
}

// A small configuration that reads cleanly; the damaged fixtures below each change one line.
std::vector<std::string> small_configuration() {
    // A new copy is returned on each call, so each damaged case edits its own text.
    return {
        "[LISTS]",
        "0;2;None;AutoFix",
        "[CLASSES]",
        "!SYRINGE",
        "Volume;1000;1000000;10000;1;nl",
        "!TRAY",
        "Rows;1;50;8;1;E",
        "&Label",
        "Holder;TRAY",
        "#Barcode;0;1;0;0",
        "[OBJECTS]",
        "SYRINGE;10ul;10000",
        "TRAY;T1;8;first;None;0",
        "[ATOMS]",
        "!ASPIRATE",
        "Syringe;SYRINGE",
        "Volume;0;SYR.Volume;1000;1;nl",
        "#Mode;0;1;0;0",
    };
}

// Replaces the first line equal to old_line with new_lines, in the same place. A missing line is
// reported as a test failure.
std::vector<std::string> replaced(std::vector<std::string> text, const std::string& old_line,
                                  const std::vector<std::string>& new_lines) {
    auto it = std::find(text.begin(), text.end(), old_line);
    if (it == text.end()) ADD_FAILURE() << "fixture has no line " << old_line;
    // erase returns the position of the removed line, so the insert puts the new lines exactly
    // where the old one was.
    it = text.erase(it);
    text.insert(it, new_lines.begin(), new_lines.end());
    return text;
}

// One damaged variant of the small configuration, and the single message the reader must give for
// it.
struct Damage {
    const char* what;
    const char* line;               // the line of the small configuration replaced ...
    std::vector<std::string> with;  // ... by these
    const char* message;
};

// One damaged line each, and the one message it must give.
const Damage damages[] = {
    {"no syringe class", "!SYRINGE", {"!PUMP"}, "No syringe class was found!"},
    {"a section missing", "[ATOMS]", {"[ATOM]"}, "The configuration has no [ATOMS] section"},
    {"list number too high", "0;2;None;AutoFix", {"100;2;A"}, "bad list id 100"},
    {"list number negative", "0;2;None;AutoFix", {"-1;2;A"}, "bad list id -1"},
    // The message names the list, not the maximum.
    {"negative list maximum", "0;2;None;AutoFix", {"7;-1;A"}, "bad list max 7"},
    {"list number not a number", "0;2;None;AutoFix", {"x;2;A"}, "Not a number:list 1"},
    {"list maximum not a number", "0;2;None;AutoFix", {"0;2;None;AutoFix", "1;two;A"}, "Not a number:list 2"},
    {"missing number value", "TRAY;T1;8;first;None;0", {"TRAY;T1"}, "Not a real number:T1:Rows"},
    {"missing list value",
     "TRAY;T1;8;first;None;0",
     {"TRAY;T1;8;first;None"},
     "Not a real number:T1:Barcode"},
    {"number value with exponent",
     "TRAY;T1;8;first;None;0",
     {"TRAY;T1;8e1;first;None;0"},
     "Not a real number:T1:Rows"},
    {"object of an unknown class", "TRAY;T1;8;first;None;0", {"BOX;B1"}, "BOX is not a known class!"},
    {"object without a name",
     "TRAY;T1;8;first;None;0",
     {"TRAY;"},
     "an object of class TRAY must have a name to be defined"},
    {"blank line among the objects",
     "TRAY;T1;8;first;None;0",
     {"TRAY;T1;8;first;None;0", ""},
     " is not a known class!"},
    {"blank line among the classes", "&Label", {"&Label", ""}, "Not a real number:TRAY: min"},
    {"reference to no class", "Holder;TRAY", {"Holder;TRAY;BOX"}, "BOX in class TRAY is not a class!"},
    {"bad class limit", "Rows;1;50;8;1;E", {"Rows;1;5O;8;1;E"}, "Not a real number:TRAY:Rows max"},
    {"list attribute list number",
     "#Barcode;0;1;0;0",
     {"#Barcode;0;1;0;zero"},
     "Not a number:TRAY:#Barcode list number"},
    {"list attribute list number out of range",
     "#Barcode;0;1;0;0",
     {"#Barcode;0;1;0;100"},
     "TRAY:#Barcode list number: bad list id 100"},
    {"atom object parameter of no class",
     "Syringe;SYRINGE",
     {"Syringe;SYRINGE;PUMP"},
     "PUMP in ASPIRATE:Syringe is not a class!"},
    // A limit the checker rejects: reported, and sent to the debug output too.
    {"atom limit not an expression",
     "Volume;0;SYR.Volume;1000;1;nl",
     {"Volume;0;SYR.Weight;1000;1;nl"},
     "problem with ASPIRATE:Volume"},
    {"atom limit in the wrong unit",
     "Volume;0;SYR.Volume;1000;1;nl",
     {"Volume;0;SYR.Volume;1000;1;E"},
     "problem with ASPIRATE:Volume"},
    {"atom list parameter list number",
     "#Mode;0;1;0;0",
     {"#Mode;0;1;0;none"},
     "Not a number:ASPIRATE:Mode list number"},
    // Outside the format: refused, never read past a table.
    {"attribute before the first class",
     "!SYRINGE",
     {"Rows;1;50;8;1;E", "!SYRINGE"},
     "Attribute line before the first class: Rows;1;50;8;1;E"},
    {"parameter before the first atom",
     "!ASPIRATE",
     {"X;0;1;0;1;E", "!ASPIRATE"},
     "Parameter line before the first atom: X;0;1;0;1;E"},
    {"number value beyond the range",
     "TRAY;T1;8;first;None;0",
     {"TRAY;T1;10000000000000000;first;None;0"},
     "Number out of range:T1:Rows"},
    {"class limit beyond the range",
     "Rows;1;50;8;1;E",
     {"Rows;1;50;8;1000000000000000.5;E"},
     "Number out of range:TRAY:Rows increment"},
    {"line of 42 fields",
     "0;2;None;AutoFix",
     {"0;2;a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;t;u;v;w;x;y;z;A;B;C;D;E;F;G;H;I;J;K;L;M;N"},
     "Line has more than 41 fields: 0;2;a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;t;u;v;w;x;y;z;A;B;..."},
};

// The reader must refuse every damaged text and give exactly one message for each.
TEST_F(ReadConfiguration, DamagedTextsStopWithOneMessage) {
    // First checks that the untouched fixture reads without error, so any refusal below comes from
    // the replaced line alone.
    ASSERT_TRUE(core::read_configuration(small_configuration())) << testing::PrintToString(messages());
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Messages and debug lines from the previous case are cleared, so ElementsAre sees only
        // this case's output.
        clear_messages();
        debug_lines().clear();
        EXPECT_FALSE(core::read_configuration(replaced(small_configuration(), d.line, d.with)));
        EXPECT_THAT(messages(), ElementsAre(d.message));
    }
}

// Texts too long for their field are cut and logged but still accepted, and no message box is
// shown. A label or holder is cut to 19 characters, a unit to 4, and an atom limit to 42.
TEST_F(ReadConfiguration, TextsLongerThanTheirFieldAreCutAndLogged) {
    putils::session().log_enabled = true;
    std::vector<std::string> text = replaced(small_configuration(), "TRAY;T1;8;first;None;0",
                                             {"TRAY;T1;8;twenty characters long;A Tray Of 22 Letters;0"});
    text = replaced(text, "Volume;0;SYR.Volume;1000;1;nl",
                    {"Volume;0;SYR.Volume-SYR.Volume+SYR.Volume-SYR.Volume;1000;1;nl"});
    text = replaced(text, "Rows;1;50;8;1;E", {"Rows;1;50;8;1;counts"});
    // The read succeeds even with three cut fields; a cut is not a read failure.
    ASSERT_TRUE(core::read_configuration(text)) << testing::PrintToString(messages());
    EXPECT_THAT(messages(), testing::IsEmpty());
    EXPECT_EQ(core::get_text_attribute("T1", "Label"), "twenty characters l");
    EXPECT_EQ(core::get_text_attribute("T1", "Holder"), "A Tray Of 22 Letter");
    const core::Tatom_param_rec& volume = config_model().atoms[core::find_atom("ASPIRATE")].params[1];
    EXPECT_EQ(volume.max.view(), "SYR.Volume-SYR.Volume+SYR.Volume-SYR.Volum");
    EXPECT_EQ(volume.max.view().size(), 42u);
    EXPECT_EQ(config_model().classes[core::find_class("TRAY")].attributes[0].unit.view(), "coun");

    std::ifstream log(putils::log_file_path());
    std::vector<std::string> logged;
    // Each log line is kept from just after its first " : " onward, so only the reason is
    // compared.
    for (std::string line; std::getline(log, line);) logged.push_back(line.substr(line.find(" : ") + 3));
    // Each logged line ends in "\r" because the log is written with CRLF line ends and getline
    // strips only the "\n".
    EXPECT_THAT(logged,
                ElementsAre("TRAY:Rows: the unit counts is cut to 4 characters\r",
                            "T1:Label: the text twenty characters long is cut to 19 characters\r",
                            "T1:Holder: the text A Tray Of 22 Letters is cut to 19 characters\r",
                            "ASPIRATE:Volume: the limit SYR.Volume-SYR.Volume+SYR.Volume-SYR.Volume is "
                            "cut to 42 characters\r"));
}

// Control bytes from the instrument's text are written to the log as \xNN escapes: CR becomes \x0D
// and ESC becomes \x1B. Printable text such as "$(touch x)" is kept as it is.
TEST_F(ReadConfiguration, AnInstrumentsControlCharactersReachTheLogEscaped) {
    putils::session().log_enabled = true;
    ASSERT_TRUE(core::read_configuration(replaced(small_configuration(), "TRAY;T1;8;first;None;0",
                                                  {"TRAY;T1;8;$(touch x)\r\x1B[2J label;None;0"})))
        << testing::PrintToString(messages());
    std::ifstream log(putils::log_file_path());
    std::vector<std::string> logged;
    for (std::string line; std::getline(log, line);) logged.push_back(line.substr(line.find(" : ") + 3));
    EXPECT_THAT(logged,
                ElementsAre("T1:Label: the text $(touch x)\\x0D\\x1B[2J label is cut to 19 characters\r"));
}

// A limit the checker rejects is reported on the debug output while a debug hook is installed.
TEST_F(ReadConfiguration, AtomProblemsGoToTheDebugOutput) {
    EXPECT_FALSE(core::read_configuration(
        replaced(small_configuration(), "Volume;0;SYR.Volume;1000;1;nl", {"Volume;0;SYR.Weight;1000;1;nl"})));
    EXPECT_THAT(debug_lines(), ElementsAre("problem with ASPIRATE:Volume"));
    // Without a debug sink the message box still tells the user.
    core::reset_engine_hooks();
    clear_messages();
    EXPECT_FALSE(core::read_configuration(
        replaced(small_configuration(), "Volume;0;SYR.Volume;1000;1;nl", {"Volume;0;1;1000;x;nl"})));
    EXPECT_THAT(messages(), ElementsAre("problem with ASPIRATE:Volume"));
}

// A refused text empties the model. Nothing read before the failing line is kept, and nothing from
// the earlier standard configuration is kept either.
TEST_F(ReadConfiguration, AFailedReadLeavesNoHalfReadModel) {
    // The objects are named but the tray has no values: trays of no vials, were any of it kept.
    load_standard_configuration();
    EXPECT_FALSE(
        core::read_configuration(replaced(small_configuration(), "TRAY;T1;8;first;None;0", {"TRAY;T1"})));
    const core::Tconfig_model& m = config_model();
    EXPECT_EQ(m.list_count, 0);
    EXPECT_EQ(m.class_count, 0);
    EXPECT_EQ(m.object_count, 0);
    EXPECT_EQ(m.atom_count, 0);
    EXPECT_EQ(m.syringe_class, -1);
    EXPECT_EQ(m.tray_class, -1);
    // Without a match, find_object answers object_count, here 0.
    EXPECT_EQ(core::find_object("10ul"), m.object_count);  // no such object
}

// The small configuration already has two objects. Adding max_objects more makes 202, which is
// above the limit of 200, so the whole cache is refused.
TEST_F(ReadConfiguration, ACacheRefusedAsAWholeLeavesTheLastGoodModel) {
    std::vector<std::string> too_many = small_configuration();
    auto objects_end = std::find(too_many.begin(), too_many.end(), "[ATOMS]");
    std::vector<std::string> more;
    for (int k = 0; k < core::max_objects; ++k)
        more.push_back("TRAY;Extra" + std::to_string(k) + ";8;x;None;0");
    too_many.insert(objects_end, more.begin(), more.end());
    // At the start there is none to keep: the model stays empty.
    write_file("latest_zor.pol", too_many);
    // load_latest_configuration answers 0 on refusal, and 1 once the cache is read.
    EXPECT_EQ(core::load_latest_configuration(), 0);
    EXPECT_THAT(messages(), ElementsAre("Too many objects: the configuration holds at most 200"));
    EXPECT_EQ(config_model().object_count, 0);
    EXPECT_EQ(config_model().class_count, 0);
    // A good cache, then a refused one: the good model stays whole.
    write_file("latest_zor.pol", standard_configuration());
    ASSERT_EQ(core::load_latest_configuration(), 1);
    const std::string good = describe_model();
    write_file("latest_zor.pol", too_many);
    // The refused cache leaves the good model exactly as it was. The later check shows its values
    // are still there.
    EXPECT_EQ(core::load_latest_configuration(), 0);
    EXPECT_EQ(describe_model(), good);
    EXPECT_GT(core::get_number_attribute("VT96", "Spl Per Col"), 0);
}

// Texts that need one more entry than a table of the model has.
struct Overflow {
    const char* what;
    std::vector<std::string> text;
    const char* message;
};

// SYRINGE is always the first class, then C1 up to C(count-1), so there are count classes in all.
// For example, with_classes(33) gives SYRINGE plus C1..C32.
std::vector<std::string> with_classes(int count, const std::vector<std::string>& rest) {
    std::vector<std::string> text{"[LISTS]", "[CLASSES]", "!SYRINGE"};
    for (int c = 1; c < count; ++c) text.push_back("!C" + std::to_string(c));
    text.insert(text.end(), rest.begin(), rest.end());
    return text;
}

// Each case goes exactly one past a limit: 33 classes, 25 attributes, 201 objects, 52 atoms, or 41
// parameters of one atom.
std::vector<Overflow> overflows() {
    std::vector<Overflow> cases;
    cases.push_back({"33 classes", with_classes(33, {"[OBJECTS]", "[ATOMS]"}),
                     "Too many classes: the configuration holds at most 32"});

    std::vector<std::string> attributes{"[LISTS]", "[CLASSES]", "!SYRINGE"};
    for (int a = 0; a < 25; ++a) attributes.push_back("A" + std::to_string(a) + ";0;1;0;1;E");
    attributes.insert(attributes.end(), {"[OBJECTS]", "[ATOMS]"});
    cases.push_back({"25 attributes", attributes, "SYRINGE: a class holds at most 24 attributes"});

    std::vector<std::string> objects{"[LISTS]", "[CLASSES]", "!SYRINGE", "[OBJECTS]"};
    for (int k = 0; k < 201; ++k) objects.push_back("SYRINGE;S" + std::to_string(k));
    objects.push_back("[ATOMS]");
    cases.push_back({"201 objects", objects, "Too many objects: the configuration holds at most 200"});

    // 24 text attributes take 480 bytes an object: the 84th object needs more than 40000.
    std::vector<std::string> area{"[LISTS]", "[CLASSES]", "!SYRINGE"};
    for (int a = 0; a < 24; ++a) area.push_back("&T" + std::to_string(a));
    area.push_back("[OBJECTS]");
    for (int k = 0; k < 84; ++k) area.push_back("SYRINGE;S" + std::to_string(k));
    area.push_back("[ATOMS]");
    cases.push_back({"value area", area, "Object values need more than 40000 bytes, at object S83"});

    std::vector<std::string> atoms{"[LISTS]", "[CLASSES]", "!SYRINGE", "[OBJECTS]", "[ATOMS]"};
    for (int t = 0; t < 52; ++t) atoms.push_back("!A" + std::to_string(t));
    cases.push_back({"52 atoms", atoms, "Too many atoms: the configuration holds at most 51"});

    std::vector<std::string> params{"[LISTS]", "[CLASSES]", "!SYRINGE", "[OBJECTS]", "[ATOMS]", "!BIG"};
    for (int p = 0; p < 41; ++p) params.push_back("P" + std::to_string(p) + ";0;1;0;1;E");
    cases.push_back({"41 parameters", params, "BIG: an atom holds at most 40 parameters"});
    return cases;
}

// The same text with its last record removed must read. This pins each limit from both sides.
TEST_F(ReadConfiguration, OneEntryBeyondATableIsRefused) {
    for (const Overflow& o : overflows()) {
        SCOPED_TRACE(o.what);
        clear_messages();
        EXPECT_FALSE(core::read_configuration(o.text));
        EXPECT_THAT(messages(), ElementsAre(o.message));
        // One entry fewer fits.
        std::vector<std::string> fitting = o.text;
        // Finds the last line that is neither empty nor a header, such as "!C32" or "S200".
        auto last_record = std::find_if(fitting.rbegin(), fitting.rend(),
                                        [](const std::string& l) { return !l.empty() && l.front() != '['; });
        // std::next(...).base() turns the reverse iterator into a forward one that points at that
        // same line.
        fitting.erase(std::next(last_record).base());
        clear_messages();
        EXPECT_TRUE(core::read_configuration(fitting)) << testing::PrintToString(messages());
    }
}

// Fills each table to its limit exactly: 32 classes, and 51 text atoms of 40 parameters each.
TEST_F(ReadConfiguration, ExactlyFullModelReads) {
    // 32 classes, 51 atoms of 40 parameters: the built-in atoms make 60.
    std::vector<std::string> text = with_classes(32, {"[OBJECTS]", "[ATOMS]"});
    for (int t = 0; t < 51; ++t) {
        text.push_back("!A" + std::to_string(t));
        for (int p = 0; p < 40; ++p) text.push_back("P" + std::to_string(p) + ";0;1;0;1;E");
    }
    ASSERT_TRUE(core::read_configuration(text)) << testing::PrintToString(messages());
    // The 51 text atoms plus the built-ins fill max_atoms exactly.
    EXPECT_EQ(config_model().atom_count, core::max_atoms);
    // The last slot holds the built-in SET_INJECTED, so the built-ins come after the text's atoms.
    EXPECT_EQ(config_model().atoms[core::max_atoms - 1].name.view(), "SET_INJECTED");
}

// A missing file returns false but is not reported; only a file that exists and cannot be read
// gives a message.
TEST_F(ReadConfiguration, MissingFileIsNoError) {
    EXPECT_FALSE(core::read_configuration_file(path("nothing.pol")));
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace core_test
