/*
 * Checks how the source list takes dropped paths, dialog choices, clicks and deletions, and when
 * it allows Start and Delete. Tables drive the parameterised tests: one test body runs per row,
 * and a row that needs files holds a function that creates them when the test runs, because the
 * folder of the test does not exist while the tables are built. Drops of real files use the
 * default attribute query and are built on POSIX only, while drops of Windows paths hand in
 * fakeAttributes instead and need no files. The plain tests follow one list through several calls,
 * so the order of their calls matters.
 */
#include "core/SourceList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"
#include "TemporaryFolder.h"
#include "platform/FileAttributes.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vmc {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using platform::FileAttributes;

// Returns a copy, so a result already taken stays as it was when the list changes later.
Paths pathsOf(const SourceList& list) { return list.paths(); }

// Fills the list through add, which takes names as given, so made-up entries such as 0.mp4 need no
// file behind them.
SourceList listOf(const Paths& paths) {
    SourceList list;
    list.add(paths);
    return list;
}

// Delete is on after a batch, whatever the selection.
void enableDelete(SourceList& list) { list.batchReleased(); }

#ifndef _WIN32
// Real files in a fresh folder per test, with the POSIX meaning of hidden and system.
class RealFiles : public test::TemporaryFolder {
public:
    // For the rows of the tables below, which make what they need.
    using TemporaryFolder::file;
    using TemporaryFolder::folder;
    using TemporaryFolder::path;
    // A failed mkfifo is recorded as a test failure, but the path is still returned and the row
    // runs on.
    std::string fifo(const std::string& name) const {
        EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
        return path(name);
    }
    // The target need not exist, which the dangling and looping rows rely on. A relative target
    // would be resolved from the folder of the link, so the rows pass what path, file or folder
    // gave them. This overload of create_symlink throws on failure, which fails the test.
    std::string link(const std::string& name, const std::string& target) const {
        fs::create_symlink(target, path(name));
        return path(name);
    }
};

// One path to drop and whether the filter lets it into the list. The name labels the row in test
// output.
struct FilterRow {
    const char* name;
    std::function<std::string(const RealFiles&)> make;  // creates what the row needs, gives the path to drop
    bool listed;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const FilterRow& r, std::ostream* os) { *os << r.name; }

const std::vector<FilterRow> kFilterRows = {
    {"upper-case .MP4", [](const RealFiles& t) { return t.file("clip.MP4"); }, true},
    {"mixed-case .Mov", [](const RealFiles& t) { return t.file("clip.Mov"); }, true},
    {".wmv", [](const RealFiles& t) { return t.file("clip.wmv"); }, true},
    {"non-ASCII name kept as received", [](const RealFiles& t) { return t.file("Ünïcødé Clip.WMV"); }, true},
    {".mov.mp4", [](const RealFiles& t) { return t.file("clip.mov.mp4"); }, true},
    {".mp4.txt", [](const RealFiles& t) { return t.file("clip.mp4.txt"); }, false},
    {"no dot before the extension", [](const RealFiles& t) { return t.file("clipmp4"); }, false},
    {"folder named x.mp4", [](const RealFiles& t) { return t.folder("x.mp4"); }, false},
    {"file in a folder named y.mp4",
     [](const RealFiles& t) {
         // The folder has to be there before a file can be created inside it.
         t.folder("y.mp4");
         return t.file("y.mp4/clip.mp4");
     },
     true},
    {"hidden file", [](const RealFiles& t) { return t.file(".clip.mp4"); }, false},
    {"file inside a hidden folder",
     [](const RealFiles& t) {
         t.folder(".stash");
         return t.file(".stash/clip.mp4");
     },
     true},
    {"FIFO named clip.mp4", [](const RealFiles& t) { return t.fifo("clip.mp4"); }, false},
    {"link to a device", [](const RealFiles& t) { return t.link("null.mp4", "/dev/null"); }, false},
    {"dangling link", [](const RealFiles& t) { return t.link("gone.mp4", t.path("nowhere.mp4")); }, false},
    {"link loop",
     [](const RealFiles& t) {
         // This link dangles until the next line creates b.mp4 pointing back at it. From then on,
         // resolving either name never reaches a file and the system gives up with an error.
         t.link("a.mp4", t.path("b.mp4"));
         return t.link("b.mp4", t.path("a.mp4"));
     },
     false},
    {"link to a good file", [](const RealFiles& t) { return t.link("alias.mp4", t.file("real.mp4")); }, true},
    {"link to a folder", [](const RealFiles& t) { return t.link("dir.mp4", t.folder("target")); }, false},
    {"read-only file",
     [](const RealFiles& t) {
         // The file is created writable and then reduced to the owner's read bit, so the row fails
         // if the filter asks for write access.
         const std::string p = t.file("locked.mp4");
         fs::permissions(p, fs::perms::owner_read);
         return p;
     },
     true},
    {"missing path", [](const RealFiles& t) { return t.path("missing.mp4"); }, false},
    {"NUL inside names another file",
     [](const RealFiles& t) { return t.file("real.mp4") + std::string(1, '\0') + "fake.mp4"; }, false},
    {"empty path", [](const RealFiles&) { return std::string(); }, false},
};

class SourceFilter : public RealFiles, public testing::WithParamInterface<FilterRow> {};

// Drops the same path twice and expects either both entries or none, which also shows that the
// filter does not merge duplicates.
TEST_P(SourceFilter, ListsOnlyVideoFiles) {
    const FilterRow& r = GetParam();
    // Called once, because a second call would try to create the same files again.
    const std::string dropped = r.make(*this);
    SourceList list;
    list.acceptDrop({dropped, dropped});  // two paths always go through the filter
    // The parentheses keep the comma inside the braces from being read as a separator between
    // macro arguments.
    EXPECT_EQ(pathsOf(list), r.listed ? (Paths{dropped, dropped}) : Paths{});
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceFilter, testing::ValuesIn(kFilterRows), test::ByRowName());

// An empty expected value means that the query must give no answer at all, which differs from
// FileAttributes{}, the answer for a plain visible file.
struct AttributeRow {
    const char* name;
    std::function<std::string(const RealFiles&)> make;
    std::optional<FileAttributes> expected;
};
void PrintTo(const AttributeRow& r, std::ostream* os) { *os << r.name; }

// The flags stand in the order directory, hidden, system. Hidden comes from a leading dot in the
// last name of the path, so .out// is hidden despite its slashes and .cache/out is not. System
// marks something that is neither file nor folder, here a FIFO. A trailing slash after a file name
// makes the lookup fail, as POSIX allows it for directories only.
const std::vector<AttributeRow> kAttributeRows = {
    {"plain file", [](const RealFiles& t) { return t.file("clip.mp4"); }, FileAttributes{}},
    {"folder", [](const RealFiles& t) { return t.folder("out"); }, FileAttributes{true, false, false}},
    {"hidden folder with trailing slashes", [](const RealFiles& t) { return t.folder(".out") + "//"; },
     FileAttributes{true, true, false}},
    {"dot in a parent only",
     [](const RealFiles& t) {
         t.folder(".cache");
         return t.folder(".cache/out");
     },
     FileAttributes{true, false, false}},
    {"root", [](const RealFiles&) { return std::string("/"); }, FileAttributes{true, false, false}},
    {"FIFO", [](const RealFiles& t) { return t.fifo("pipe"); }, FileAttributes{false, false, true}},
    {"hidden link to a file", [](const RealFiles& t) { return t.link(".alias", t.file("real")); },
     FileAttributes{false, true, false}},
    {"file with a trailing slash", [](const RealFiles& t) { return t.file("clip.mp4") + "/"; }, std::nullopt},
    {"missing", [](const RealFiles& t) { return t.path("missing"); }, std::nullopt},
};

class AttributesOfAPath : public RealFiles, public testing::WithParamInterface<AttributeRow> {};

TEST_P(AttributesOfAPath, AreWhatTheSystemSays) {
    const AttributeRow& r = GetParam();
    const std::optional<FileAttributes> got = platform::queryFileAttributes(r.make(*this));
    // Has to be an ASSERT: the lines below dereference both optionals, which is only valid when
    // both hold a value.
    ASSERT_EQ(got.has_value(), r.expected.has_value());
    // Both are empty here, so the row has passed and there are no flags to compare.
    if (!got) return;
    EXPECT_EQ(got->directory, r.expected->directory);
    EXPECT_EQ(got->hidden, r.expected->hidden);
    EXPECT_EQ(got->system, r.expected->system);
}

INSTANTIATE_TEST_SUITE_P(Rows, AttributesOfAPath, testing::ValuesIn(kAttributeRows), test::ByRowName());

// Uses acceptDrop with its default query, so the decision between setting the folder and listing
// videos is made on what is really on disk.
TEST_F(RealFiles, DropOfRealFolderAndFiles) {
    SourceList list;
    // A single folder becomes the output folder even when it is hidden; the hidden check applies
    // to files for the list.
    list.acceptDrop({folder(".renders")});
    EXPECT_EQ(list.outputFolder(), path(".renders"));

    const std::string clip = file("clip.mp4");
    // With more than one path the drop is a list of candidates: the folder and the FIFO fall out,
    // the clip is listed twice, and the output folder set above stays.
    list.acceptDrop({folder("other"), clip, fifo("pipe.mp4"), clip});
    EXPECT_EQ(pathsOf(list), (Paths{clip, clip}));
    EXPECT_EQ(list.outputFolder(), path(".renders"));
    EXPECT_TRUE(list.startEnabled());
}

#endif

// Made-up answers, so drops can use Windows paths and flags POSIX cannot produce.
std::optional<FileAttributes> fakeAttributes(const std::string& path) {
    // Built on the first call and shared by later ones. The flags are directory, hidden, system,
    // so {} is a plain file.
    static const std::map<std::string, FileAttributes> known = {
        {"C:\\Out", {true, false, false}},
        {"C:\\.Stash", {true, true, false}},
        {"C:\\System Volume", {true, true, true}},
        {"C:\\Looks Like.mp4", {true, false, false}},
        {"D:\\a.mp4", {}},
        {"D:\\b.MOV", {}},
        {"D:\\notes.txt", {}},
        {"D:\\hidden.wmv", {false, true, false}},
        {"D:\\system.mp4", {false, false, true}},
    };
    const auto it = known.find(path);
    // An unlisted path plays the part of something that cannot be read, such as Z:\gone in the
    // rows below.
    if (it == known.end()) return std::nullopt;
    return it->second;
}

// The state before a drop, the dropped paths and the state after it. An empty folder string means
// that no output folder is set.
struct DropRow {
    const char* name;
    Paths before;
    std::string folderBefore;
    Paths dropped;
    Paths after;
    std::string folderAfter;
    bool start;
};
void PrintTo(const DropRow& r, std::ostream* os) { *os << r.name; }

const DropRow kDropRows[] = {
    {"one folder sets the folder, list unchanged",
     {"D:\\a.mp4"},
     "",
     {"C:\\Out"},
     {"D:\\a.mp4"},
     "C:\\Out",
     true},
    {"one folder into an empty list", {}, "", {"C:\\Out"}, {}, "C:\\Out", false},
    {"one folder replaces the previous one", {}, "E:\\Prev", {"C:\\Out"}, {}, "C:\\Out", false},
    {"one hidden folder", {}, "", {"C:\\.Stash"}, {}, "C:\\.Stash", false},
    {"one hidden system folder", {}, "", {"C:\\System Volume"}, {}, "C:\\System Volume", false},
    {"one folder named like a video", {}, "", {"C:\\Looks Like.mp4"}, {}, "C:\\Looks Like.mp4", false},
    {"one video without a folder", {}, "", {"D:\\a.mp4"}, {"D:\\a.mp4"}, "", false},
    {"one video with a folder", {}, "E:\\Prev", {"D:\\a.mp4"}, {"D:\\a.mp4"}, "E:\\Prev", true},
    {"one .txt changes nothing", {}, "E:\\Prev", {"D:\\notes.txt"}, {}, "E:\\Prev", false},
    {"two folders change nothing", {}, "E:\\Prev", {"C:\\Out", "C:\\.Stash"}, {}, "E:\\Prev", false},
    {"folder plus video lists only the video",
     {},
     "E:\\Prev",
     {"C:\\Out", "D:\\a.mp4"},
     {"D:\\a.mp4"},
     "E:\\Prev",
     true},
    {"unreadable single path changes nothing", {"D:\\a.mp4"}, "", {"Z:\\gone"}, {"D:\\a.mp4"}, "", false},
    {"order kept, rejects left out",
     {},
     "",
     {"D:\\b.MOV", "D:\\notes.txt", "Z:\\gone.mp4", "D:\\a.mp4", "D:\\system.mp4", "D:\\hidden.wmv",
      "C:\\Out"},
     {"D:\\b.MOV", "D:\\a.mp4"},
     "",
     false},
    {"duplicates listed again",
     {"D:\\a.mp4"},
     "",
     {"D:\\a.mp4", "D:\\a.mp4"},
     {"D:\\a.mp4", "D:\\a.mp4", "D:\\a.mp4"},
     "",
     false},
};

class Drop : public testing::TestWithParam<DropRow> {};

TEST_P(Drop, ListsVideosOrSetsTheFolder) {
    const DropRow& r = GetParam();
    SourceList list = listOf(r.before);
    // The setter is skipped for an empty string, so such a row starts from the untouched initial
    // state and not from a folder set to empty text.
    if (!r.folderBefore.empty()) list.setOutputFolder(r.folderBefore);
    // Delete is off in a new list, so it has to be switched on first; otherwise the last check
    // could not tell whether the drop had touched it.
    enableDelete(list);
    list.acceptDrop(r.dropped, fakeAttributes);
    EXPECT_EQ(pathsOf(list), r.after);
    EXPECT_EQ(list.outputFolder(), r.folderAfter);
    EXPECT_EQ(list.startEnabled(), r.start);
    EXPECT_TRUE(list.deleteEnabled()) << "a drop leaves Delete alone";
}

INSTANTIATE_TEST_SUITE_P(Rows, Drop, testing::ValuesIn(kDropRows), test::ByRowName());

// Paths from the file dialog skip the filter that drops go through: a .txt, a missing file and a
// duplicate are appended as chosen.
TEST(SourceList, FileDialogAppendsWithoutTests) {
    SourceList list;
    enableDelete(list);
    const Paths chosen = {"D:\\notes.txt", "Z:\\not there.mp4", "D:\\a.mp4", "D:\\a.mp4"};
    list.add(chosen);
    EXPECT_EQ(pathsOf(list), chosen);

    // An empty optional stands for a cancelled dialog, which must not be taken for an empty choice
    // that clears the list.
    list.add(std::nullopt);
    EXPECT_EQ(pathsOf(list), chosen) << "cancel keeps the list";
    EXPECT_TRUE(list.deleteEnabled());
}

// The selected row numbers and the focused row before a deletion, then the entries and focused row
// after it. focusAfter counts in the shortened list and is -1 when nothing is left.
struct DeleteRow {
    const char* name;
    std::vector<std::int32_t> selected;
    std::int32_t focus;
    Paths after;
    std::int32_t focusAfter;
};
void PrintTo(const DeleteRow& r, std::ostream* os) { *os << r.name; }

// Each name is its own starting row number, so the expected lists show directly which rows
// survived.
const Paths kFive = {"0.mp4", "1.mp4", "2.mp4", "3.mp4", "4.mp4"};

// A surviving focus moves up by the removed rows before it: with 0 and 1 gone, row 3 becomes 3 - 2
// = 1. A removed focus goes to the next survivor: with 1 and 2 gone, focus 1 lands on 3.mp4, now
// row 1. With 3 and 4 gone nothing follows focus 4, so the last remaining row, 2, takes it.
const DeleteRow kDeleteRows[] = {
    {"entries 1 and 3", {1, 3}, 0, {"0.mp4", "2.mp4", "4.mp4"}, 0},
    {"everything", {0, 1, 2, 3, 4}, 2, {}, -1},
    {"nothing selected removes nothing", {}, 3, kFive, 3},
    {"rows outside the list are ignored", {-1, 5, 1 << 30, 4}, 1, {"0.mp4", "1.mp4", "2.mp4", "3.mp4"}, 1},
    {"a focus outside the list counts as the first row", {0}, 9, {"1.mp4", "2.mp4", "3.mp4", "4.mp4"}, 0},
    {"focused survivor keeps the mark", {0, 1}, 3, {"2.mp4", "3.mp4", "4.mp4"}, 1},
    {"removed focus moves to the next survivor", {1, 2}, 1, {"0.mp4", "3.mp4", "4.mp4"}, 1},
    {"removed focus at the end falls back to the last", {3, 4}, 4, {"0.mp4", "1.mp4", "2.mp4"}, 2},
    {"removed focus with only earlier survivors", {2, 3, 4}, 2, {"0.mp4", "1.mp4"}, 1},
};

class Delete : public testing::TestWithParam<DeleteRow> {};

TEST_P(Delete, RemovesTheSelectedEntries) {
    const DeleteRow& r = GetParam();
    SourceList list = listOf(kFive);
    // Switched on so that the final check can see the deletion switch it off, including in the row
    // where nothing is selected.
    enableDelete(list);
    EXPECT_EQ(list.removeSelected(r.selected, r.focus), r.focusAfter);
    EXPECT_EQ(pathsOf(list), r.after);
    EXPECT_FALSE(list.deleteEnabled());
}

INSTANTIATE_TEST_SUITE_P(Rows, Delete, testing::ValuesIn(kDeleteRows), test::ByRowName());

// Removes every second entry of a long list, so a large number of gaps has to close with the
// survivors kept in order.
TEST(SourceList, DeleteFromLargeList) {
    constexpr int kCount = 20000;
    Paths all, survivors;
    std::vector<std::int32_t> selected;
    for (int i = 0; i < kCount; ++i) {
        all.push_back("clip" + std::to_string(i) + ".mp4");
        if (i % 2 == 1) {
            selected.push_back(i);
        } else {
            survivors.push_back(all.back());
        }
    }
    SourceList list = listOf(all);
    // The focus starts on row 19999, which is odd and therefore removed. No survivor follows it,
    // so it falls back to the last of the 10000 left, row 9999.
    EXPECT_EQ(list.removeSelected(selected, kCount - 1), kCount / 2 - 1);
    EXPECT_EQ(pathsOf(list), survivors);
}

TEST(SourceList, ClickInList) {
    SourceList list;
    enableDelete(list);
    // Delete was on although the list is empty, so this click has to switch it off.
    list.listClicked(-1);
    EXPECT_FALSE(list.deleteEnabled()) << "empty list";

    list.add(Paths{"a.mp4", "b.mp4"});
    list.listClicked(0);  // a Ctrl+click that leaves nothing selected
    EXPECT_TRUE(list.deleteEnabled()) << "non-empty list, nothing selected";

    // Removing an empty selection keeps the entries and the focus but still switches Delete off.
    EXPECT_EQ(list.removeSelected({}, 0), 0);
    EXPECT_EQ(pathsOf(list), (Paths{"a.mp4", "b.mp4"}));
    EXPECT_FALSE(list.deleteEnabled());
}

// Walks one batch from start to release. The list reacts to events given only to the session, so
// the session is declared first and, as locals are destroyed in reverse order, outlives it.
TEST(SourceList, BatchHoldsEveryButtonAndUnlocksDeleteAfterwards) {
    BatchSession batch;
    SourceList list(batch);
    list.add(Paths{"a.mp4"});
    list.setOutputFolder("/out");
    // These preconditions give the later checks their meaning: Start has to be on before the batch
    // can be seen to hold it, and Delete off before its release can be seen to switch it on.
    ASSERT_TRUE(list.startEnabled());
    ASSERT_FALSE(list.deleteEnabled());
    EXPECT_FALSE(list.heldByBatch());
    batch.handle(BatchEvent::Start);
    EXPECT_TRUE(list.heldByBatch());
    EXPECT_FALSE(list.addEnabled());
    EXPECT_FALSE(list.folderEnabled());
    EXPECT_FALSE(list.deleteEnabled());
    EXPECT_FALSE(list.startEnabled());
    batch.handle(BatchEvent::BatchEnded);
    EXPECT_TRUE(list.heldByBatch()) << "until the final box is answered";
    batch.handle(BatchEvent::ResultClosed);
    // Closing the result ends the hold, while this separate call is what switches Delete on.
    list.batchReleased();
    EXPECT_FALSE(list.heldByBatch());
    EXPECT_TRUE(list.addEnabled());
    EXPECT_TRUE(list.folderEnabled());
    EXPECT_TRUE(list.deleteEnabled()) << "whatever the selection";
    EXPECT_TRUE(list.startEnabled());
}

// The steps share one list, so each builds on the state left by the one before and they cannot be
// reordered freely.
TEST(SourceList, StartFollowsListAndFolder) {
    struct Step {
        const char* name;
        std::function<void(SourceList&)> act;
        bool start;
    };
    const std::vector<Step> steps = {
        {"folder dialog cancelled on an empty list", [](SourceList& l) { l.setOutputFolder(std::nullopt); },
         false},
        {"folder without list", [](SourceList& l) { l.setOutputFolder("E:\\Out"); }, false},
        {"file dialog cancelled", [](SourceList& l) { l.add(std::nullopt); }, false},
        {"both",
         [](SourceList& l) {
             l.add(Paths{"a.mp4", "b.mp4"});
         },
         true},
        {"folder dialog cancelled keeps the folder",
         [](SourceList& l) {
             l.setOutputFolder(std::nullopt);
             EXPECT_EQ(l.outputFolder(), "E:\\Out");
         },
         true},
        {"everything deleted again",
         [](SourceList& l) {
             // Removes both entries while the folder stays set, which shows that a folder alone
             // does not keep Start on.
             l.removeSelected({0, 1}, 0);
         },
         false},
    };
    SourceList list;
    EXPECT_FALSE(list.startEnabled());
    for (const Step& s : steps) {
        // Adds the name of the step to any failure reported inside the loop, including one raised
        // in the step's own function.
        SCOPED_TRACE(s.name);
        s.act(list);
        EXPECT_EQ(list.startEnabled(), s.start);
    }

    // Needs a second list, because the shared one already had its folder before the first entry
    // arrived.
    SourceList listOnly = listOf({"a.mp4"});
    EXPECT_FALSE(listOnly.startEnabled()) << "list without folder";
}

}  // namespace
}  // namespace vmc
