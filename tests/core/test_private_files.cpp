#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

namespace vmc::platform {
namespace {

namespace fs = std::filesystem;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PrivateFiles : public test::TemporaryFolder {
protected:
    void SetUp() override {
        TemporaryFolder::SetUp();
        env_.unset("XDG_CACHE_HOME").set("HOME", "no home");
        // The runtime folder as the session makes it: the user's own, closed to others.
        fs::create_directory(root() / "runtime");
        fs::permissions(root() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env_.set("XDG_RUNTIME_DIR", path("runtime"));
    }
    test::ScopedEnvironment env_;
};

TEST_F(PrivateFiles, AFolderOfItsOwnWhoseFilesAreHandledByName) {
    env_.set("TMPDIR", directory());
    file("victim", "victim");
    std::string made;
    {
        const std::unique_ptr<PrivateFolder> folder = PrivateFolder::create("vmc-test");
        ASSERT_TRUE(folder);
        made = folder->path();
        EXPECT_EQ(fs::path(made).parent_path(), root());
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);

        const std::string report = folder->createFile("r.log");
        EXPECT_EQ(report, made + "/r.log");
        EXPECT_EQ(folder->createFile("r.log"), "") << "never a name that is taken";
        // Planted under a name the program would use: never opened, for writing or reading.
        fs::create_symlink(path("victim"), made + "/planted.log");
        EXPECT_EQ(folder->createFile("planted.log"), "");
        std::ofstream(report) << "line one\nline two\n";
        std::string read;
        EXPECT_TRUE(folder->readFile("r.log", [&](std::string_view bytes) { read += bytes; }));
        EXPECT_EQ(read, "line one\nline two\n");
        EXPECT_FALSE(folder->readFile("planted.log", [](std::string_view) {}));
        EXPECT_FALSE(folder->removeFile("planted.log")) << "only what it made";
        EXPECT_TRUE(folder->reachable());
        fs::remove(made + "/planted.log");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(contents(path("victim")), "victim");
}

TEST_F(PrivateFiles, AFolderSwappedForALinkLeavesTheTargetAlone) {
    env_.set("TMPDIR", directory());
    folder("target/sub");
    file("target/keep", "keep");
    std::unique_ptr<PrivateFolder> made = PrivateFolder::create("vmc-test");
    ASSERT_TRUE(made);
    const std::string where = made->path();
    ASSERT_NE(made->createFile("a.log"), "");
    fs::rename(where, path("moved"));
    fs::create_directory_symlink(path("target"), where);
    EXPECT_FALSE(made->reachable());
    made.reset();
    EXPECT_TRUE(fs::is_symlink(where));
    EXPECT_EQ(contents(path("target/keep")), "keep");
    EXPECT_TRUE(fs::is_directory(path("target/sub")));
    EXPECT_TRUE(fs::is_empty(path("moved"))) << "its own file is removed through the folder's descriptor";
}

struct NoPlaceRow {
    const char* name;
    std::string tmpdir;  // a name in the test's folder when `inFolder`
    bool inFolder;
};
void PrintTo(const NoPlaceRow& r, std::ostream* os) { *os << r.name; }

const NoPlaceRow kNoPlaceRows[] = {
    {"relative", ".", false},
    {"missing", "missing", true},
    {"a file", "a-file", true},
    {"the root", "/", false},
    {"writable by others, not sticky", "open", true},
    {"the working directory", "work", true},
};

class TemporaryFolderThatIsNoPlace : public PrivateFiles, public testing::WithParamInterface<NoPlaceRow> {};

TEST_P(TemporaryFolderThatIsNoPlace, IsPassedBy) {
    const NoPlaceRow& r = GetParam();
    file("a-file");
    folder("open");
    fs::permissions(path("open"), fs::perms::all, fs::perm_options::replace);
    fs::current_path(folder("work"));
    env_.set("TMPDIR", r.inFolder ? path(r.tmpdir) : r.tmpdir);
    const std::unique_ptr<PrivateFolder> made = PrivateFolder::create("vmc-test");
    ASSERT_TRUE(made);
    EXPECT_EQ(fs::path(made->path()).parent_path(), root() / "runtime");
}

INSTANTIATE_TEST_SUITE_P(Rows, TemporaryFolderThatIsNoPlace, testing::ValuesIn(kNoPlaceRows),
                         test::ByRowName());

// Nowhere else to go: the system's temporary folder, never the working directory or the root.
TEST_F(PrivateFiles, WithNoPlaceLeftTheSystemsTemporaryFolderIsTaken) {
    fs::current_path(folder("work"));
    env_.set("TMPDIR", ".").unset("XDG_RUNTIME_DIR");
    const std::unique_ptr<PrivateFolder> last = PrivateFolder::create("vmc-test");
    ASSERT_TRUE(last);
    EXPECT_EQ(fs::path(last->path()).parent_path(), "/tmp");
}

TEST_F(PrivateFiles, ClaimsOnOneOutputMeetWhateverItsSpelling) {
    folder("out");
    fs::create_directory_symlink(path("out"), path("alias"));
    NameClaim first = NameClaim::take(path("out/clip.mp4"));
    EXPECT_EQ(first.state(), ClaimState::Held);
    EXPECT_EQ(NameClaim::take(path("alias/clip.mp4")).state(), ClaimState::Taken);
    EXPECT_EQ(NameClaim::take(path("out/./clip.mp4")).state(), ClaimState::Taken);
    EXPECT_EQ(NameClaim::take(path("out/other.mp4")).state(), ClaimState::Held);
    first.release();
    EXPECT_EQ(NameClaim::take(path("alias/clip.mp4")).state(), ClaimState::Held);
    EXPECT_TRUE(fs::is_empty(root() / "runtime" / "vellmoor-movie-converter"))
        << "released claims leave nothing";
    // No runtime folder and no cache folder: no claim, and the file still converts.
    env_.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(NameClaim::take(path("out/clip.mp4")).state(), ClaimState::Unavailable);
}

}  // namespace
}  // namespace vmc::platform
