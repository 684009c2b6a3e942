// The tests' own helpers: a fault in one of them would let a test spoil the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

namespace vmc::test {
namespace {

// One case: the variable's value before, the change made in an inner scope, and the value expected
// while that scope lasts. nullopt means that the variable is not set.
struct EnvironmentRow {
    const char* name;
    std::optional<std::string> before;
    std::function<void(ScopedEnvironment&)> change;
    std::optional<std::string> during;
};
void PrintTo(const EnvironmentRow& r, std::ostream* os) { *os << r.name; }

const std::vector<EnvironmentRow> kEnvironmentRows = {
    {"set over a value", "old", [](ScopedEnvironment& e) { e.set("VMC_HELPER_TEST", "new"); }, "new"},
    {"set where none was", std::nullopt, [](ScopedEnvironment& e) { e.set("VMC_HELPER_TEST", "new"); },
     "new"},
    {"unset a value", "old", [](ScopedEnvironment& e) { e.unset("VMC_HELPER_TEST"); }, std::nullopt},
    {"set twice", "old",
     [](ScopedEnvironment& e) { e.set("VMC_HELPER_TEST", "a").set("VMC_HELPER_TEST", "b"); }, "b"},
    {"set, then unset", std::nullopt,
     [](ScopedEnvironment& e) { e.set("VMC_HELPER_TEST", "a").unset("VMC_HELPER_TEST"); }, std::nullopt},
    {"letters outside ASCII", "Grüße", [](ScopedEnvironment& e) { e.set("VMC_HELPER_TEST", "日本 😀"); },
     "日本 😀"},
};

class ScopedEnvironmentRows : public testing::TestWithParam<EnvironmentRow> {};

TEST_P(ScopedEnvironmentRows, PutsBackWhatWasThere) {
    const EnvironmentRow& r = GetParam();
    {
        // The outer scope sets the stage and the inner one is tested. For "set twice", the outer
        // sets "old" and the inner sets "a" and then "b". When the inner ends, "old" must be back,
        // not "a", so the first value found is the one to restore.
        ScopedEnvironment outer;
        if (r.before) {
            outer.set("VMC_HELPER_TEST", *r.before);
        } else {
            outer.unset("VMC_HELPER_TEST");
        }
        {
            ScopedEnvironment inner;
            r.change(inner);
            EXPECT_EQ(ScopedEnvironment::get("VMC_HELPER_TEST"), r.during);
        }
        EXPECT_EQ(ScopedEnvironment::get("VMC_HELPER_TEST"), r.before);
    }
    // The outer scope puts back what it found, so this holds when the variable was not set as the
    // test began.
    EXPECT_EQ(ScopedEnvironment::get("VMC_HELPER_TEST"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScopedEnvironmentRows, testing::ValuesIn(kEnvironmentRows), ByRowName());

// Driven by hand, so that what it leaves behind can be looked at.
class Folder final : public TemporaryFolder {
public:
    using TemporaryFolder::file;
    using TemporaryFolder::folder;
    using TemporaryFolder::root;
    using TemporaryFolder::SetUp;
    using TemporaryFolder::TearDown;
    // googletest leaves TestBody pure virtual; this empty one allows a Folder to be created as a
    // plain object.
    void TestBody() override {}
};

TEST(TemporaryFolder, LeavesNothingBehind) {
    const std::filesystem::path before = std::filesystem::current_path();
    Folder folder;
    folder.SetUp();
    // Copied now, as the path is still needed after TearDown.
    const std::filesystem::path root = folder.root();
    ASSERT_TRUE(std::filesystem::is_directory(root));
    EXPECT_TRUE(std::filesystem::is_empty(root));
    const std::string locked = folder.file("locked.txt");
    // Windows refuses to delete a read-only file, so TearDown has to deal with that first.
    std::filesystem::permissions(pathOf(locked), std::filesystem::perms::owner_read);  // read-only on Windows
    folder.folder("inner/deeper");
    // Windows does not remove a folder that is a program's current one, so TearDown has to go back
    // to `before` first.
    std::filesystem::current_path(pathOf(folder.folder("inner")));

    folder.TearDown();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace vmc::test
