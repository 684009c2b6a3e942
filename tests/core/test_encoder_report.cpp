/*
 * Checks how the error text ffmpeg leaves behind is reduced to a few facts, how those words are
 * shortened for the log, and how the setting that asks for the report is escaped. A report goes in
 * whole through readEncoderReport, or in pieces through EncoderReportReader::feed followed by one
 * finish; both give an EncoderReport, and the tests hold them to the same answers. Tables of named
 * rows drive the parameterized tests, and single tests cover sheer volume and the escaping.
 * Expected cuts are written in terms of kLineLimit, so they move with the reader's limit.
 */
#include "core/EncoderReport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "RowName.h"

namespace vmc {
namespace {

struct CauseRow {
    const char* name;
    std::string report;
    std::string cause;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row would be printed as the raw bytes of the struct instead of its
// name.
void PrintTo(const CauseRow& r, std::ostream* os) { *os << r.name; }

// The first line that names a cause wins, after the command header and the lines without content
// are passed over. A component prefix is dropped only when an address follows the @ sign: "[mp4 @
// 000002a1c4] No tag" gives "No tag", while "[a @ here] kept" stays as it is.
std::vector<CauseRow> causeRows() {
    // The rows around the limit rest on é taking two bytes in UTF-8. After kLineLimit - 1 letters
    // only its first byte would fit, so the whole character goes; after kLineLimit - 2 it ends
    // exactly on the limit and stays. The ellipsis comes on top of the limit in both cases.
    return {
        {"nothing reported", "", ""},
        {"only the header", "Command line:\nffmpeg -i \"/v/new\\x0aline.mp4\" /out/x.mp4\n", ""},
        // ffmpeg writes each line break of an argument as \x0a, so the command is one line whatever the
        // names.
        {"line breaks in a name",
         "Command line:\nffmpeg -i \"/v/two\\x0abreaks\\x0a.mp4\" /out/x.mp4\n/out/x.mp4: Permission "
         "denied\n",
         "/out/x.mp4: Permission denied"},
        {"no header", "/v/a.mp4: No such file or directory\r\n", "/v/a.mp4: No such file or directory"},
        {"\"Command line:\" later on is no header", "first\nCommand line:\nsecond\n", "first"},
        {"lines that say nothing are passed over",
         "Error initializing output stream 0:0 -- \nConversion failed!\n\n", ""},
        {"a component without an address keeps its name", "[info] something\n", "[info] something"},
        {"an address as Windows prints it", "[mp4 @ 000002a1c4] No tag\n", "No tag"},
        {"not an address", "[a @ here] kept\n", "[a @ here] kept"},
        {"no line break at the end", "Command line:\nffmpeg\nlast words", "last words"},
        // A long path must not push out the words after it.
        {"a long cause is kept whole", std::string(3000, 'x') + "é: No such file or directory",
         std::string(3000, 'x') + "é: No such file or directory"},
        {"a line beyond the limit is cut", std::string(10 << 20, 'y') + "\nsecond\n",
         std::string(EncoderReportReader::kLineLimit, 'y') + "…"},
        {"a cut inside a character drops it", std::string(EncoderReportReader::kLineLimit - 1, 'y') + "é\n",
         std::string(EncoderReportReader::kLineLimit - 1, 'y') + "…"},
        {"a cut after a whole character keeps it",
         std::string(EncoderReportReader::kLineLimit - 2, 'y') + "é and more\n",
         std::string(EncoderReportReader::kLineLimit - 2, 'y') + "é…"},
    };
}

class ReportCause : public testing::TestWithParam<CauseRow> {};

TEST_P(ReportCause, IsTheFirstLineThatNamesOne) {
    const CauseRow& r = GetParam();
    EXPECT_EQ(readEncoderReport(r.report).cause, r.cause);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportCause, testing::ValuesIn(causeRows()), test::ByRowName());

struct RefusalRow {
    const char* name;
    std::string report;
    bool refused;
    std::string unfinished;
};
void PrintTo(const RefusalRow& r, std::ostream* os) { *os << r.name; }

std::vector<RefusalRow> refusalRows() {
    // The quoted argument holds the very words of a refusal, so a search over the whole text would
    // report one. Only the lines after the command may count.
    const std::string header = "Command line:\nffmpeg -i a.mp4 \"File 'x' already exists. Exiting.\"\n";
    // Carries a component prefix that the expected text lacks, so the prefix has to be removed
    // here as it is for the cause.
    const std::string trailer = "[mp4 @ 0x55] Error writing trailer of /out/x.mp4: No space left on device\n";
    // Each line is 42 bytes, so the loop stops at 9753 lines, or 409626 bytes. The trailer message
    // behind them must still be found, and the closing error after it must not replace it.
    std::string flood;
    while (flood.size() < 400 * 1024) flood += "[aac @ 0x5581d6a0c0] Error decoding frame\n";
    return {
        {"refused, input on the null device", header + "Not overwriting - exiting\n", true, ""},
        {"refused, with -nostdin", "File '/out/x.mp4' already exists. Exiting.\n", true, ""},
        {"a name in the header is no refusal", header, false, ""},
        {"a plain failure", "Could not find tag\n", false, ""},
        {"the trailer after 400 KB of errors",
         header + flood + trailer + "Error closing file /out/x.mp4: x\n", false,
         "Error writing trailer of /out/x.mp4: No space left on device"},
        {"closing only", "Error closing file /out/x.mp4: Input/output error\n", false,
         "Error closing file /out/x.mp4: Input/output error"},
    };
}

class RefusalAndUnfinishedWrite : public testing::TestWithParam<RefusalRow> {};

TEST_P(RefusalAndUnfinishedWrite, AreFound) {
    const RefusalRow& r = GetParam();
    const EncoderReport report = readEncoderReport(r.report);
    EXPECT_EQ(report.refusedToOverwrite, r.refused);
    EXPECT_EQ(report.unfinished, r.unfinished);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusalAndUnfinishedWrite, testing::ValuesIn(refusalRows()),
                         test::ByRowName());

class ReportInPieces : public testing::TestWithParam<std::size_t> {};

TEST_P(ReportInPieces, ReadsAsTheWhole) {
    const std::size_t size = GetParam();
    // The last line has no line break, so the refusal can be seen only if finish also handles what
    // is still pending. The breaks are CR LF, which one-byte pieces split in two.
    const std::string report =
        "Command line:\r\nffmpeg -i \"a\\x0ab\"\r\n" + std::string(5000, 'z') +
        "\r\nError writing trailer of o.mp4: No space left on device\r\nNot overwriting - exiting";
    const EncoderReport whole = readEncoderReport(report);
    EXPECT_EQ(whole.cause, std::string(EncoderReportReader::kLineLimit, 'z') + "…");
    EncoderReportReader reader;
    // The last piece may be shorter, as substr stops at the end of the text. The report is 5119
    // bytes, so a size of 4096 gives pieces of 4096 and 1023, with the cut inside the long line.
    for (std::size_t at = 0; at < report.size(); at += size)
        reader.feed(std::string_view(report).substr(at, size));
    const EncoderReport pieces = reader.finish();
    EXPECT_EQ(pieces.cause, whole.cause);
    EXPECT_EQ(pieces.unfinished, "Error writing trailer of o.mp4: No space left on device");
    EXPECT_TRUE(pieces.refusedToOverwrite);
}

// Around the reader's limit of one line's kept bytes, and the smallest pieces.
INSTANTIATE_TEST_SUITE_P(Sizes, ReportInPieces,
                         testing::Values(std::size_t(1), std::size_t(7), std::size_t(4096),
                                         std::size_t(4097)),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique, which the size ensures.
                             return "pieces_of_" + std::to_string(row.param) + "_bytes";
                         });

TEST(EncoderReport, ALongReportIsReadToItsEnd) {
    // Gigabytes cost time, not memory: nothing but the current line's first kilobytes is kept.
    EncoderReportReader reader;
    // Fed 256 times without a line break, this makes a single line of 256 MiB that spans many
    // calls.
    const std::string chunk(1 << 20, 'e');
    for (int i = 0; i < 256; ++i) reader.feed(chunk);
    reader.feed("\n");
    const std::string line = "[aac @ 0x1] Error decoding frame\n";
    for (int i = 0; i < 100000; ++i) reader.feed(line);
    reader.feed("Error writing trailer of o.mp4: No space left on device\n");
    const EncoderReport report = reader.finish();
    EXPECT_EQ(report.unfinished, "Error writing trailer of o.mp4: No space left on device");
    // The cause is still the cut first line: the 100000 errors after it neither replace it nor add
    // to it.
    EXPECT_EQ(report.cause.size(), EncoderReportReader::kLineLimit + std::string("…").size());
}

// Whether every multi-byte sequence in `text` is whole.
bool wholeCharacters(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The tests run from the highest lead byte down, so the first match gives the length. For
        // é, bytes C3 A9, C3 gives 2. A byte from 80 to BF cannot start a character and gives 0.
        const std::size_t length = lead >= 0xF0   ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                   : lead >= 0x80 ? 0
                                                  : 1;
        // Zero has to be caught here, or the loop would never advance; the length check keeps the
        // inner loop within the text.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

struct ShownRow {
    const char* name;
    std::string words;
    std::string start;  // what the shown words begin with
    std::string end;    // and end with
};
void PrintTo(const ShownRow& r, std::ostream* os) { *os << r.name; }

class ShownWords : public testing::TestWithParam<ShownRow> {};

// The log shows a few hundred bytes; a long path gives up its middle, the cause after it nothing.
TEST_P(ShownWords, KeepTheCauseAndBothEndsOfAPath) {
    const ShownRow& r = GetParam();
    const std::string shown = shownWords(r.words);
    EXPECT_TRUE(shown.starts_with(r.start)) << shown;
    EXPECT_TRUE(shown.ends_with(r.end)) << shown;
    EXPECT_TRUE(wholeCharacters(shown)) << shown;
    // The limit counts bytes, not characters, and words of exactly 300 bytes must come back
    // unchanged.
    if (r.words.size() <= 300) {
        EXPECT_EQ(shown, r.words);
    } else {
        // The ellipsis is not counted in the 300; it takes three bytes in UTF-8, so 303 is the
        // most that may be shown.
        EXPECT_LE(shown.size(), 300 + std::string("…").size());
        EXPECT_NE(shown.find("…"), std::string::npos) << shown;
    }
}

// 10 + 290 + 1 = 301 bytes, so the folder alone is past the limit and any row built on it must be
// shortened.
const std::string kLongFolder = "/home/ana/" + std::string(290, 'f') + "/";
// With "/out/", the 52 bytes from the size to the extension and the 20 bytes of the cause, its row
// comes to 319 bytes, just enough to be cut.
const std::string kLongName(242, 'n');

INSTANTIATE_TEST_SUITE_P(
    Table, ShownWords,
    testing::Values(
        ShownRow{"short words as they are", "/v/a.mov: No such file or directory",
                 "/v/a.mov: No such file or directory", ""},
        ShownRow{"a 300-byte source path", kLongFolder + "clip.mov: No such file or directory",
                 "/home/ana/fff", "fff/clip.mov: No such file or directory"},
        ShownRow{
            "a 246-byte file name",
            "/out/" + kLongName + "_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4: File name too long",
            "/out/nnn", "_20240305_070809.mp4: File name too long"},
        ShownRow{"words before the path",
                 "Error writing trailer of " + kLongFolder + "o.mp4: No space left on device",
                 "Error writing trailer of /home/ana/fff", "fff/o.mp4: No space left on device"},
        ShownRow{"a colon and space inside the path",
                 "/v/a: b/" + std::string(400, 'c') + ".mov: Permission denied", "/v/a: b/ccc",
                 "ccc.mov: Permission denied"},
        ShownRow{"two-byte characters at both cuts",
                 "/v/" +
                     [] {
                         // Built in a loop because the string's repeat constructor takes a single
                         // char, and é is two bytes. The 600 bytes force both cuts to fall among
                         // two-byte characters, where wholeCharacters would notice half of one.
                         std::string name;
                         for (int i = 0; i < 300; ++i) name += "é";
                         return name;
                     }() +
                     ".mov: No such file or directory",
                 "/v/éé", "éé.mov: No such file or directory"},
        // Not the shape of a path and its cause: the middle goes all the same.
        ShownRow{"no colon at all", std::string(1000, 'w'), std::string(100, 'w'), std::string(100, 'w')},
        ShownRow{"long words after the last colon", "x: " + std::string(400, 'y'), "x: yyy", "yyy"}),
    test::ByRowName());

TEST(EncoderReport, SettingEscapesWhatItsSyntaxReads) {
    // A colon separates the file from the level, which is why a colon inside the path needs
    // escaping.
    EXPECT_EQ(errorReportSetting("/tmp/r.log"), "file=/tmp/r.log:level=16");
    // Backslash, colon, quote and equals sign each get a backslash in front, while the percent
    // sign is doubled: "C:\Temp" becomes "C\:\\Temp" and "c%d" becomes "c%%d".
    EXPECT_EQ(errorReportSetting(R"(C:\Temp\a'b=c%d.log)"), R"(file=C\:\\Temp\\a\'b\=c%%d.log:level=16)");
}

}  // namespace
}  // namespace vmc
