// Run preparation from compound files: the raw-data file's storage "Zor" and stream "Data",
// what each kind of unreadable document gives, and ValidateMethod on storage bytes.
#include <cstring>
#include <fstream>

#include "core/method_expansion.h"
#include "core/run_variables.h"
#include "core/session_state.h"
#include "core/step_queue.h"
#include "driver/zorrun/automation.h"
#include "driver/zorrun/method_document.h"
#include "driver/zorrun/run_preparation.h"
#include "driver/zorrun/status_model.h"
#include "driver/zorrun/tests/support/compound_writer.h"
#include "driver/zorrun/tests/support/driver_fixture.h"
#include "driver/zorrun/tizor.h"

namespace zorrun_test {
namespace {

using namespace zorrun;
namespace com = platform::com;

// A syringe line, one step line and one macro that the step calls.
const std::vector<std::string> method_lines = {"10ul", "Wash()", "[MACRO Wash]", "WASH(Wash1,2)"};

class DriverDocument : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // The error macros are written because preparation refuses to queue anything without them.
        load_example_configuration();
        write_macro("ERROR ENTRY", {"WASH(Wash1,1)"});
        write_macro("ERROR EXIT", {"WASH(Wash2,1)"});
        // Every test starts from status 1, the only status that prepare accepts.
        set_status_idle();
    }
    // Writes raw bytes with no compound-file wrapping, for the damaged and non-compound cases.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string document(const std::vector<std::string>& lines) const {
        return write("run.raw", make_compound_file({CompoundNode::folder(
                                    "Zor", {CompoundNode::stream("Data", method_stream_bytes(lines))})}));
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> texts;
        for (const auto& b : interaction->boxes()) texts.push_back(b.request.text);
        return texts;
    }
    // 0 when the call fails; `failure` then holds its reason.
    std::int32_t prepare(const std::string& path, const std::string& vial = "Tray2:5") {
        // Clearing first makes `failure` describe only this call.
        failure.clear();
        try {
            return prepare_for_run("", path, "", 0, 0, vial, 1.0, 0);
        } catch (const AutomationFailure& e) {
            failure = e.what();
            return 0;
        }
    }
    std::string failure;
};

// A good document reads its syringe line into method_syringe. It reads the rest into
// method_source, the file name without its folder, and two queued steps: GET_SYR and the syringe
// check.
TEST_F(DriverDocument, a_good_document_gives_the_syringe_and_the_method_and_status_3) {
    const std::string path = document(method_lines);
    EXPECT_EQ(prepare(path), 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(run_preparation_state().method_syringe, "10ul");
    EXPECT_EQ(run_preparation_state().method_file_name, "run.raw");
    EXPECT_EQ(core::method_state().method_source,
              (std::vector<std::string>{"Wash()", "[MACRO Wash]", "WASH(Wash1,2)"}));
    EXPECT_EQ(vzor_state().status_code, status_starting_method);
    EXPECT_EQ(core::step_queue().size, 2);
}

// The names are matched without regard to case: "zor" and "data" are found. A root "Data" inside a
// different storage and the root "Text" stream are ignored.
TEST_F(DriverDocument, other_streams_and_storages_beside_it_do_not_matter) {
    const std::string path = write(
        "run.raw",
        make_compound_file({CompoundNode::stream("Text", method_stream_bytes({"x"})),
                            CompoundNode::folder("Other", {CompoundNode::stream("Data", "zz")}),
                            CompoundNode::folder(
                                "zor", {CompoundNode::stream("Text", "a"),
                                        CompoundNode::stream("data", method_stream_bytes(method_lines))})}));
    EXPECT_EQ(prepare(path), 1);
    EXPECT_EQ(run_preparation_state().method_syringe, "10ul");
}

TEST_F(DriverDocument, a_missing_file_is_unreadable) {
    // A missing file is reported at the storage open, and status and queue stay as they were.
    EXPECT_EQ(prepare((folder / "nothing.raw").string()), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"cant open storage: 0080030002"});
    EXPECT_EQ(vzor_state().status_code, status_idle);
    EXPECT_EQ(core::step_queue().size, 0);
}

TEST_F(DriverDocument, a_file_that_is_no_compound_file_is_unreadable) {
    // Plain text and an empty file both fail as non-compound files with the same code.
    EXPECT_EQ(prepare(write("text.raw", "10ul\r\nWash()\r\n")), 0);
    EXPECT_EQ(prepare(write("empty.raw", "")), 0);
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{"cant open storage: 00800300FB", "cant open storage: 00800300FB"}));
    EXPECT_EQ(vzor_state().status_code, status_idle);
}

TEST_F(DriverDocument, a_document_without_the_zor_storage_is_unreadable) {
    // A stream named "Zor" is not a storage, so opening the substorage fails.
    const std::string path =
        write("run.raw", make_compound_file({CompoundNode::stream("Zor", "not a storage")}));
    EXPECT_EQ(prepare(path), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"cant open Zor substorage: 0080030002"});
    EXPECT_EQ(vzor_state().status_code, status_idle);
}

TEST_F(DriverDocument, a_zor_storage_without_the_data_stream_is_unreadable) {
    const std::string path = write(
        "run.raw", make_compound_file({CompoundNode::folder("Zor", {CompoundNode::stream("Text", "x")})}));
    EXPECT_EQ(prepare(path), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"cant open Data stream: 0080030002"});
    EXPECT_EQ(vzor_state().status_code, status_idle);
}

TEST_F(DriverDocument, cr_lf_a_lone_cr_and_a_lone_lf_each_end_one_line_as_the_plug_in_reads_them) {
    // Another writer's line ends, the last line without one. The plug-in reads the same bytes
    // into the same lines (PluginHost.ReadsCrLfLoneCrAndLoneLfAsTheDriverDoes).
    const std::string text = "10ul\rWash()\nInject(Inj1)\r\nWash()";
    std::string data;
    // Each ASCII byte followed by a NUL is its UTF-16LE form.
    for (char c : text) data += std::string{c, '\0'};
    const std::string path = write(
        "ends.raw", make_compound_file({CompoundNode::folder("Zor", {CompoundNode::stream("Data", data)})}));
    std::vector<std::string> lines;
    // read_document_method returns 0 on success and fills `lines`, syringe line included.
    ASSERT_EQ(read_document_method(path, lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"10ul", "Wash()", "Inject(Inj1)", "Wash()"}));
}

TEST_F(DriverDocument, a_damaged_stream_chain_cannot_be_read) {
    // 5000 bytes is above the 4096-byte mini-stream cutoff, so the stream lives in regular sectors
    // chained through the FAT.
    std::string bytes = make_compound_file(
        {CompoundNode::folder("Zor", {CompoundNode::stream("Data", std::string(5000, 'a'))})});
    // The large stream's first sector points to itself in the FAT: a cycle.
    std::uint32_t first_fat = 0, fat_entry_of_stream = 0;
    // Header offset 0x4C holds the first FAT sector. Sector n starts at (n + 1) * 512, past the
    // 512-byte header.
    std::memcpy(&first_fat, bytes.data() + 0x4C, 4);
    // Find the stream's start from its directory entry (the third entry).
    std::uint32_t first_directory = 0;
    std::memcpy(&first_directory, bytes.data() + 0x30, 4);
    // Directory entries are 128 bytes each. Offset 0x74 in the third entry holds the stream's
    // starting sector.
    std::memcpy(&fat_entry_of_stream, bytes.data() + (first_directory + 1) * 512 + 2 * 128 + 0x74, 4);
    // Each FAT entry is 4 bytes. Writing the sector's own number into its entry makes the chain
    // loop.
    std::memcpy(bytes.data() + (first_fat + 1) * 512 + 4 * fat_entry_of_stream, &fat_entry_of_stream, 4);
    EXPECT_EQ(prepare(write("cycle.raw", bytes)), 0);
    // Every chain is checked when the file is opened, so the damage is found there.
    EXPECT_EQ(boxes(), std::vector<std::string>{"cant open storage: 0080030109"});
}

TEST_F(DriverDocument, a_file_cut_short_is_refused) {
    const std::string whole = make_compound_file(
        {CompoundNode::folder("Zor", {CompoundNode::stream("Data", method_stream_bytes(method_lines))})});
    // 100 bytes is shorter than the header, 512 is only the header, 1024 adds one sector, and the
    // last size drops the final sector. Each must give exactly one box.
    for (std::size_t size : {std::size_t(100), std::size_t(512), std::size_t(1024), whole.size() - 512}) {
        // The record is cleared on each pass so that boxes() counts only this size's box.
        interaction->clear_record();
        EXPECT_EQ(prepare(write("cut.raw", whole.substr(0, size))), 0) << size;
        ASSERT_EQ(boxes().size(), 1u) << size;
    }
    EXPECT_EQ(vzor_state().status_code, status_idle);
}

TEST_F(DriverDocument, a_stream_over_40000_bytes_is_read_to_its_end) {
    std::vector<std::string> lines = {"10ul", "Wash()", "[MACRO Wash]"};
    // 2,500 lines of WASH take 2,500 x 15 x 2 bytes: the text goes on long after byte 40,000.
    for (int i = 0; i < 2500; ++i) lines.push_back("WASH(Wash1,1)");
    lines.insert(lines.end(), {"[MACRO METHOD EXIT]", "WASH(Wash2,3)"});
    ASSERT_GT(method_stream_bytes(lines).size(), 70000u);
    EXPECT_EQ(prepare(document(lines)), 1) << failure;
    // method_source is every line but the first, the syringe line.
    EXPECT_EQ(core::method_state().method_source, std::vector<std::string>(lines.begin() + 1, lines.end()));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DriverDocument, a_stream_longer_than_a_method_can_be_is_refused_with_its_length) {
    // Lines of 1,000 characters until the stream is one line past the limit.
    std::vector<std::string> lines = {"10ul", "Wash()", "[MACRO Wash]", "WASH(Wash1,1)"};
    const std::string comment = "// " + std::string(997, 'x');
    // 1000 characters plus CR LF at 2 bytes each make 2004 bytes per comment line.
    const std::size_t comment_bytes = (comment.size() + 2) * 2;  // UTF-16, CR LF
    std::size_t size = method_stream_bytes(lines).size();
    // The loop stops at the first size over the limit. The stream is then at most 2004 bytes past
    // it, and dropping one line brings it back within the limit.
    while (size <= method_stream_limit) {
        lines.push_back(comment);
        size += comment_bytes;
    }
    // This checks that the arithmetic above agrees with the bytes actually written.
    ASSERT_EQ(method_stream_bytes(lines).size(), size);
    EXPECT_EQ(prepare(document(lines)), 0);
    const std::string shown = "cant read Data stream: 0080030111 (" + std::to_string(size) +
                              " bytes; a method holds at most " + std::to_string(method_stream_limit) + ")";
    EXPECT_EQ(boxes(), std::vector<std::string>{shown});
    // The call's failure carries the file path in parentheses; the box shows the message without
    // it.
    EXPECT_EQ(failure, shown + " (" + (folder / "run.raw").string() + ")");
    EXPECT_EQ(vzor_state().status_code, status_idle);
    EXPECT_EQ(core::step_queue().size, 0);
    EXPECT_TRUE(core::method_state().method_source.empty());
    // One line less, and it is read whole.
    interaction->clear_record();
    lines.pop_back();
    EXPECT_EQ(prepare(document(lines)), 1) << failure;
    // All lines but the syringe line reach method_source, including every comment line.
    EXPECT_EQ(core::method_state().method_source.size(), lines.size() - 1);
}

TEST_F(DriverDocument, an_empty_data_stream_fails_the_call_and_keeps_the_status) {
    const std::string path = document({});
    // The COM object is called directly, so the failure shows as the HRESULT E_FAIL, and it is
    // released through Release.
    TIZor* driver = new TIZor;
    std::int32_t result = -1;
    com::Bstr name(path), vial(std::string("Tray2:5")), none;
    EXPECT_EQ(driver->PrepareForRun(none.get(), name.get(), none.get(), 0, 0, vial.get(), 1.0, 0, &result),
              com::E_FAIL);
    EXPECT_EQ(vzor_state().status_code, status_idle);
    EXPECT_EQ(core::step_queue().size, 0);
    driver->Release();
}

TEST_F(DriverDocument, a_data_stream_that_is_not_utf16_text_is_refused_by_prepare_and_validate_method) {
    const std::string utf8 = "10ul\r\nWash()\r\n[MACRO Wash]\r\nWASH(Wash1,2)\r\n";
    // Read as UTF-16LE, the first two bytes '1' (0x31) and '0' (0x30) make U+3031, the code point
    // the message names.
    const std::string shown =
        "cant read Data stream: 0080070459 (the stream is not UTF-16 text: bytes 0-1 read "
        "as U+3031, which no method line holds (8-bit text such as UTF-8 reads so))";
    EXPECT_EQ(prepare(write("utf8.raw", make_compound_file({CompoundNode::folder(
                                            "Zor", {CompoundNode::stream("Data", utf8)})}))),
              0);
    EXPECT_EQ(failure, shown + " (" + (folder / "utf8.raw").string() + ")");
    // ValidateMethod puts its own prefix before the same reason and reads "Data" at the storage
    // root.
    EXPECT_EQ(validate_method(make_compound_file({CompoundNode::stream("Data", utf8)})),
              "The ZOR Method is not readable: " + shown);
    // An odd number of bytes is no UTF-16 either.
    EXPECT_EQ(
        prepare(write("odd.raw",
                      make_compound_file({CompoundNode::folder(
                          "Zor", {CompoundNode::stream("Data", method_stream_bytes(method_lines) + "x")})}))),
        0);
    EXPECT_NE(failure.find("not UTF-16 text: it holds an odd number of bytes"), std::string::npos) << failure;
    // The refusals leave the status code at 1 and queue nothing.
    EXPECT_EQ(vzor_state().status_code, 1);
    EXPECT_EQ(core::step_queue().size, 0);
    // A byte-order mark and characters of the code page's upper half are UTF-16 text of it.
    const std::vector<std::string> upper = {"10ul", "Wash()", "[MACRO Wash]", "// \xB5l \x80",
                                            "WASH(Wash1,2)"};
    EXPECT_EQ(
        prepare(write("mark.raw",
                      make_compound_file({CompoundNode::folder(
                          "Zor", {CompoundNode::stream("Data", "\xFF\xFE" + method_stream_bytes(upper))})}))),
        1)
        << failure;
    EXPECT_EQ(core::method_state().method_source, std::vector<std::string>(upper.begin() + 1, upper.end()));
}

TEST_F(DriverDocument, a_method_of_no_step_is_refused_before_anything_is_queued) {
    // The three cases are only a syringe line, blank lines only, and only a METHOD EXIT section.
    // None has a step before the macros.
    for (const std::vector<std::string>& lines : std::vector<std::vector<std::string>>{
             {"10ul"}, {"10ul", "", " "}, {"10ul", "[MACRO METHOD EXIT]", "WASH(Wash2,2)"}}) {
        SCOPED_TRACE(lines.size());
        const std::string path = document(lines);
        try {
            prepare_for_run("", path, "", 0, 0, "Tray2:5", 1.0, 0);
            ADD_FAILURE() << "prepared";
        } catch (const std::exception& e) {
            // The exception is thrown before the status changes or a step is queued, as the checks
            // below show.
            EXPECT_STREQ(e.what(),
                         "the method holds no step: nothing stands between its syringe line and its "
                         "macro definitions");
        }
        EXPECT_EQ(vzor_state().status_code, 1);
        EXPECT_EQ(core::step_queue().size, 0);
    }
}

TEST_F(DriverDocument, is_refused_unless_the_status_is_1_and_no_run_is_active) {
    const std::string path = document(method_lines);
    // At status 0 the call is refused. The status moves to not ready, and the failure quotes the
    // status number and text it had before.
    set_status(status_start, "The Zor is Idle");
    EXPECT_EQ(prepare(path), 0);
    EXPECT_EQ(vzor_state().status_code, status_not_ready);
    EXPECT_EQ(status_text(), "Got a run command, but not ready");
    EXPECT_EQ(core::step_queue().size, 0);
    EXPECT_EQ(failure, "Got a run command, but not ready (status 0: The Zor is Idle)");
    // Status 1 while a run still goes on (a Reset during a run) is not ready either; the status
    // goes on telling about that run.
    set_status_idle();
    // A run still marked active refuses the call even at status 1, and the status is left alone.
    core::run_state().run_active = true;
    EXPECT_EQ(prepare(path), 0);
    EXPECT_EQ(failure, "Got a run command, but not ready: a run is under way");
    EXPECT_EQ(vzor_state().status_code, status_idle);
    core::run_state().run_active = false;
    EXPECT_EQ(prepare(path), 1);
    // A second one while the first waits for its syringe check.
    EXPECT_EQ(prepare(path), 0);
    EXPECT_EQ(vzor_state().status_code, status_starting_method);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(DriverDocument, validate_method_reads_the_data_stream_of_the_storage_it_gets) {
    const std::string good =
        make_compound_file({CompoundNode::stream("Data", method_stream_bytes(method_lines))});
    // A good storage gives an empty string. Unreadable bytes, including an empty string, give the
    // not-a-compound-file text.
    EXPECT_EQ(validate_method(good), "");
    EXPECT_EQ(validate_method("not a compound file"),
              "The ZOR Method is not readable: the storage is no compound file");
    EXPECT_EQ(validate_method(""), "The ZOR Method is not readable: the storage is no compound file");
    EXPECT_TRUE(boxes().empty());
    // A storage without the stream: the reader says so too, and the answer carries it.
    EXPECT_EQ(validate_method(make_compound_file({CompoundNode::stream("Text", "x")})),
              "The ZOR Method is not readable: cant open Data stream: 0080030002");
    // A missing stream also shows the reader's box, which unreadable bytes do not.
    EXPECT_EQ(boxes(), std::vector<std::string>{"cant open Data stream: 0080030002"});
}

TEST_F(DriverDocument, validate_method_leaves_a_prepared_method_alone) {
    ASSERT_EQ(prepare(document(method_lines)), 1);
    // Validation reads only the bytes it is given; the method that prepare stored stays as it was.
    EXPECT_EQ(validate_method(make_compound_file(
                  {CompoundNode::stream("Data", method_stream_bytes({"500ul", "Other()"}))})),
              "");
    EXPECT_EQ(core::method_state().method_source,
              (std::vector<std::string>{"Wash()", "[MACRO Wash]", "WASH(Wash1,2)"}));
}

// The documents the test support writes (a writer sharing no code with the storage layer) read
// back through the storage layer the driver uses.
TEST(DriverCompoundReader, reads_small_and_large_streams_and_refuses_junk_in_the_directory) {
    namespace stg = platform::storage;
    const auto open = [](const std::string& bytes) {
        return stg::CompoundFile::open_bytes(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    // Each read works on a copy, so reading the same stream twice starts from its beginning both
    // times.
    const auto read = [](const stg::Stream& stream, std::size_t limit) {
        stg::Stream copy = stream;
        std::string bytes(limit, '\0');
        bytes.resize(copy.read(bytes.data(), bytes.size()));
        return bytes;
    };
    const std::string small(100, 's');
    std::string large(9000, '\0');
    // Repeating every 251 bytes, the pattern shows a sector read out of order or from the wrong
    // place.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
    auto file =
        open(make_compound_file({CompoundNode::stream("small", small), CompoundNode::stream("Large", large),
                                 CompoundNode::stream("empty", "")}));
    ASSERT_TRUE(file.ok()) << file.describe();
    // "SMALL" opens the stream "small": the lookup ignores case.
    auto stream = file->root().open_stream("SMALL");
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(read(*stream, 40000), small);
    stream = file->root().open_stream("large");
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(read(*stream, 40000), large);
    // A limit of 4097 stops the read there, one byte past 4096, even though the stream is longer.
    EXPECT_EQ(read(*stream, 4097), large.substr(0, 4097));
    stream = file->root().open_stream("empty");
    ASSERT_TRUE(stream.ok());
    EXPECT_TRUE(read(*stream, 40000).empty());
    // Opening a stream's name as a storage fails with not_found.
    EXPECT_EQ(file->root().open_storage("small").error(), stg::StgError::not_found);

    // A sibling that points back at the first child: a cycle in the tree.
    std::string cyclic = make_compound_file({CompoundNode::stream("a", "1"), CompoundNode::stream("b", "2")});
    std::uint32_t first_directory = 0;
    std::memcpy(&first_directory, cyclic.data() + 0x30, 4);
    const std::uint32_t back = 1;
    // Offset 0x48 of a directory entry is its right sibling. Setting the third entry's right
    // sibling to 1 makes the tree loop, which open reports as file_corrupt.
    std::memcpy(cyclic.data() + (first_directory + 1) * 512 + 2 * 128 + 0x48, &back, 4);
    EXPECT_EQ(open(cyclic).error(), stg::StgError::file_corrupt);
}

}  // namespace
}  // namespace zorrun_test
