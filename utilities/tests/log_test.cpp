/*
 * Tests append_log and log_file_path against a log in a temporary method folder, with each test
 * starting and ending on a reset session. The file is created by the first line and later lines
 * are appended. Each line is a time stamp, " : " and the escaped text, ending in CR LF. Logging
 * off, a missing folder, no method folder, a planted link and a FIFO each leave no line written.
 */
#include "utilities/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utilities/session.h"
#include "utilities/tests/temp_store.h"
#include "utilities/text.h"

namespace {

using putils_test::TempFolder;

// "yyyy/mm/dd hh:nn:ss" with digits where the letters are.
bool is_time_stamp(std::string_view text) {
    // 19 characters; each 'd' place must hold a digit and every other character must match
    // exactly.
    constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

// Splits at CR LF; every line must end with one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // A last piece without CR LF fails the test instead of being dropped unseen.
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string contents(const std::string& path) {
    // Binary mode, so the CR LF bytes come back as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class EventLog : public ::testing::Test {
  protected:
    void SetUp() override {
        putils::reset_session();
        // The log lives in the method folder, so each test's log stays in its own temporary
        // folder.
        putils::session().method_folder = folder.path().string();
    }
    void TearDown() override { putils::reset_session(); }
    std::string log_path() const { return folder.file("tsk_weav.log"); }
    TempFolder folder;
};

TEST_F(EventLog, NothingIsWrittenWhileLoggingIsOff) {
    // log_enabled is off after reset_session.
    putils::append_log("zorrun: GetStatus");
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(EventLog, TheFirstLineCreatesTheFileAndLaterLinesAppend) {
    putils::session().log_enabled = true;
    EXPECT_EQ(putils::log_file_path(), log_path());
    putils::append_log("zorrun: GetStatus");
    ASSERT_TRUE(std::filesystem::exists(log_path()));
    // A byte above 127 is not escaped; only control bytes are.
    putils::append_log("zorsetup : Volume \xB5l");

    const std::vector<std::string> lines = lines_of(contents(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> texts{"zorrun: GetStatus", "zorsetup : Volume \xB5l"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(is_time_stamp(std::string_view(lines[i]).substr(0, 19))) << lines[i];
        // The stamp fills the first 19 characters; the rest is " : " and the text as given.
        EXPECT_EQ(lines[i].substr(19), " : " + texts[i]);
    }
}

TEST_F(EventLog, AnExistingLogIsKept) {
    {
        std::ofstream out(log_path(), std::ios::binary);
        out << "earlier line\r\n";
    }
    putils::session().log_enabled = true;
    putils::append_log("next");
    const std::string text = contents(log_path());
    // rfind from position 0 checks that the file still starts with the earlier line.
    EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u);
    EXPECT_NE(text.find(" : next\r\n"), std::string::npos);
}

TEST_F(EventLog, ALineThatCannotBeWrittenIsLostSilently) {
    putils::session().log_enabled = true;
    // open does not create folders, so this line fails and no folder is made.
    putils::session().method_folder = folder.file("missing-folder");
    EXPECT_NO_THROW(putils::append_log("lost"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing-folder")));
    // The next call tries again.
    putils::session().method_folder = folder.path().string();
    putils::append_log("found");
    EXPECT_NE(contents(log_path()).find(" : found\r\n"), std::string::npos);
}

TEST_F(EventLog, NoMethodFolderMeansNoLog) {
    putils::session().log_enabled = true;
    putils::session().method_folder.clear();
    const auto cwd = std::filesystem::current_path();
    // Working in the temporary folder, a log written to a relative path would land where log_path
    // looks; the old working folder is restored before the check.
    std::filesystem::current_path(folder.path());
    putils::append_log("nowhere");
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(EventLog, ALinkPlantedAtTheLogLeavesItsTargetUnchanged) {
    const std::string target = folder.file("someone-elses.txt");
    {
        std::ofstream out(target, std::ios::binary);
        out << "kept\n";
    }
    // The log's name is a link to another file before any line is written.
    ASSERT_EQ(::symlink(target.c_str(), log_path().c_str()), 0);
    putils::session().log_enabled = true;
    putils::append_log("zorrun: GetStatus");
    EXPECT_EQ(contents(target), "kept\n");
    // The link stays in place; no regular file replaces it.
    EXPECT_TRUE(std::filesystem::is_symlink(log_path()));
}

TEST_F(EventLog, AFifoAtTheLogIsNotWrittenAndDoesNotHoldTheCaller) {
    // Opening a FIFO for writing without blocking fails while no reader has it open, so append_log
    // returns at once.
    ASSERT_EQ(::mkfifo(log_path().c_str(), 0600), 0);
    putils::session().log_enabled = true;
    putils::append_log("zorrun: GetStatus");  // returns: nobody reads the FIFO
    EXPECT_TRUE(std::filesystem::is_fifo(log_path()));
}

TEST_F(EventLog, ControlBytesOfATextAreEscapedAndALongTextIsCut) {
    putils::session().log_enabled = true;
    // CR, LF and ESC are written as \x0D, \x0A and \x1B escapes, so the text stays on one line;
    // the shell characters are printable and pass unchanged.
    putils::append_log("CONFIG 1;$(rm x)\r\n\x1B[2Jnext");
    putils::append_log(std::string(5000, 'a'));
    const std::vector<std::string> lines = lines_of(contents(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(19), " : CONFIG 1;$(rm x)\\x0D\\x0A\\x1B[2Jnext");
    // The long text is cut at message_text_limit bytes and followed by the count cut off, 5000 -
    // message_text_limit.
    EXPECT_EQ(lines[1].substr(19), " : " + std::string(putils::message_text_limit, 'a') + " [" +
                                       std::to_string(5000 - putils::message_text_limit) + " more bytes]");
}

}  // namespace
