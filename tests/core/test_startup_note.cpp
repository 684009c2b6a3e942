/*
 * Checks how the bytes of a note file become display lines and how reading one stops at a size
 * limit. noteLines is tested directly on byte strings, and readStartupNote on files in a temporary
 * folder; split turns the joined text of either back into a list that can be compared.
 */
#include "core/StartupNote.h"

#include <gtest/gtest.h>

#include "RowName.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vmc {
namespace {

// Undoes the joining of lines with LF and passes a missing text through. Text with n line ends
// gives n + 1 lines, so empty text gives one empty line.
std::optional<std::vector<std::string>> split(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text->find('\n', start);
        // For the last line end is npos, and the large count left by the subtraction is clamped by
        // substr. In "a\nb" the first pass takes 1 byte from 0 and the second takes everything
        // from 2.
        lines.push_back(text->substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

using Lines = std::vector<std::string>;

struct LineEndRow {
    const char* name;
    std::string bytes;
    Lines lines;
};

// CR LF counts as one line end and a lone CR or LF as one each, so CR CR LF makes two. A final
// line end opens no further line. Some literals are split after \x1a because a hex escape would
// swallow a following letter such as c.
const LineEndRow kLineEndRows[] = {
    {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
    {"no final line end", "a\r\nb", {"a", "b"}},
    {"empty file gives one empty line", "", {""}},
    {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
    {"CR alone", "a\rb", {"a", "b"}},
    {"LF alone", "a\nb\n", {"a", "b"}},
    {"byte 26 ends the text",
     std::string("a\nb\x1a"
                 "c\nd"),
     {"a", "b"}},
    {"byte 26 first",
     std::string("\x1a"
                 "abc"),
     {""}},
    {"byte 26 right after a line end",
     std::string("a\n\x1a"
                 "b"),
     {"a"}},
    {"a lone line end", "\n", {""}},
    {"two line ends", "\r\n\r\n", {"", ""}},
    {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
    {"bytes pass unchanged", std::string("\xff\xfe\x00z", 4), {std::string("\xff\xfe\x00z", 4)}},
};

void PrintTo(const LineEndRow& r, std::ostream* out) { *out << r.name; }

class NoteLineEnds : public ::testing::TestWithParam<LineEndRow> {};

TEST_P(NoteLineEnds, SplitTheNoteIntoLines) {
    const LineEndRow& r = GetParam();
    EXPECT_EQ(split(noteLines(std::string(r.bytes))), r.lines);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoteLineEnds, ::testing::ValuesIn(kLineEndRows), test::ByRowName());

// The false argument reports a failed read: the unfinished "c" is dropped, and with no finished
// line there is no text.
TEST(StartupNote, ReadFailureKeepsOnlyFinishedLines) {
    EXPECT_EQ(split(noteLines("a\nb\nc", false)), (Lines{"a", "b"}));
    EXPECT_EQ(noteLines("partial", false), std::nullopt);
}

using NoteFile = test::TemporaryFolder;

TEST_F(NoteFile, MissingFileGivesNothing) { EXPECT_FALSE(readStartupNote(path("summary.txt"))); }

TEST_F(NoteFile, FolderGivesNothing) {
    folder("summary.txt");
    EXPECT_FALSE(readStartupNote(path("summary.txt")));
}

TEST_F(NoteFile, ReadsAFileLargerThanOneChunk) {
    std::string bytes;
    // Cycles through the three line ends, 100000 of each, for 1600000 bytes in all. A lone CR is
    // always followed by the l of the next line, so it can never pair up with an LF.
    for (int i = 0; i < 300000; ++i) bytes += (i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "line\r" : "line\n");
    const auto note = readStartupNote(file("summary.txt", bytes));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(split(note->lines)->size(), 300000u);
    EXPECT_FALSE(note->cut);
}

// The limit is in bytes, and cut says whether the file went on past it.
struct LimitRow {
    const char* name;
    std::string bytes;
    std::size_t limit;
    Lines lines;
    bool cut;
};

// With limit 5, "ab\ncd\n" loses only its last LF: the lines equal those of the whole file, and
// only cut tells the two apart.
const LimitRow kLimitRows[] = {
    {"one byte under", "ab\ncd\n", 7, {"ab", "cd"}, false},
    {"exactly at the limit", "ab\ncd\n", 6, {"ab", "cd"}, false},
    {"one byte over: the line end is cut off", "ab\ncd\n", 5, {"ab", "cd"}, true},
    {"cut inside a line: shown as far as it goes", "ab\ncdef\n", 5, {"ab", "cd"}, true},
    {"cut inside the first line", "abcdef", 3, {"abc"}, true},
};

void PrintTo(const LimitRow& r, std::ostream* out) { *out << r.name; }

class NoteAtTheLimit : public test::TemporaryFolder, public ::testing::WithParamInterface<LimitRow> {};

// A note cut at the limit keeps the line the cut falls in, as far as it was read: only a failed read
// drops its unfinished line.
TEST_P(NoteAtTheLimit, ShowsTheCutLineAsFarAsItWasRead) {
    const LimitRow& r = GetParam();
    const auto note = readStartupNote(file("summary.txt", r.bytes), r.limit);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(split(note->lines), r.lines);
    EXPECT_EQ(note->cut, r.cut);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoteAtTheLimit, ::testing::ValuesIn(kLimitRows), test::ByRowName());

#ifndef _WIN32
// A reader that trusted the reported size, or read to the end, would run out of memory or never
// return here. Only the cut flag is checked, as the content does not matter.
TEST_F(NoteFile, HugeSparseAndEndlessFilesStopAtTheLimit) {
    // Claims 100 GB without taking the disk space; /proc/self/pagemap is regular and never ends.
    std::filesystem::resize_file(file("sparse.txt", ""), 100ull << 30);
    const auto sparse = readStartupNote(path("sparse.txt"), 1 << 20);
    ASSERT_TRUE(sparse.has_value());
    EXPECT_TRUE(sparse->cut);
    // pagemap refuses reads that are not whole 8-byte entries, and the reader asks for one byte past the
    // limit: a limit one short of a multiple of 8 lets every read through, so the limit itself ends it.
    const auto endless = readStartupNote("/proc/self/pagemap", (1 << 20) - 1);
    ASSERT_TRUE(endless.has_value());
    EXPECT_TRUE(endless->cut);
}
#endif

}  // namespace
}  // namespace vmc
