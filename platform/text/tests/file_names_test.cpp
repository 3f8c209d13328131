// Names crossing between the system's Windows-1252 texts and the file system's UTF-8.
#include <gtest/gtest.h>

#include "platform/text/file_names.h"

namespace {

namespace text = platform::text;

TEST(FileNames, AccentedLatinNameIsUtf8OnDiskAndComesBackAsTyped) {
    const std::string typed = "M\xE9thodes";  // Windows-1252
    EXPECT_EQ(text::file_name_from_ansi(typed), "M\xC3\xA9thodes");
    EXPECT_EQ(text::ansi_from_file_name("M\xC3\xA9thodes"), typed);
    EXPECT_EQ(text::ansi_from_file_name("/data/M\xC3\xA9thodes/M\xC3\xA9thode.PME"),
              "/data/M\xE9thodes/M\xE9thode.PME");
}

TEST(FileNames, NameBeyondTheCodePageIsNoTextAndNeverQuestionMarks) {
    EXPECT_EQ(text::ansi_from_file_name("\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0"), std::nullopt);  // Проба
    EXPECT_EQ(text::ansi_from_file_name("\xE6\x96\xB9\xE6\xB3\x95.zor"), std::nullopt);              // 方法
    // Bytes that are not UTF-8 (a name another system wrote in its code page) are no text either.
    EXPECT_EQ(text::ansi_from_file_name("M\xE9thodes"), std::nullopt);
}

TEST(FileNames, EveryWindows1252TextSurvivesTheWayOutAndIn) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(text::ansi_from_file_name(text::file_name_from_ansi(all)), all);
    EXPECT_EQ(text::file_name_from_ansi("\x80 \x9F"), "\xE2\x82\xAC \xC5\xB8");  // € Ÿ
}

}  // namespace
