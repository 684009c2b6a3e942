#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
        // Whatever the umask: a folder open to the group would be no place for private files.
        fs::permissions(root(), fs::perms::owner_all, fs::perm_options::replace);
        env_.unset("XDG_CACHE_HOME").set("HOME", "no home");
        // The runtime folder as the session makes it: the user's own, closed to others.
        fs::create_directory(root() / "runtime");
        fs::permissions(root() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env_.set("XDG_RUNTIME_DIR", path("runtime"));
    }
    test::ScopedEnvironment env_;
};

TEST_F(PrivateFiles, AFolderOfItsOwnWhoseFilesAreHandledByName) {
    env_.set("TMPDIR", directory()).unset("XDG_RUNTIME_DIR");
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

// Where the folder is made. Another user who could rename it, or any folder on its path, could put a
// link in its place between two reports, and the encoder would write its report through it.
struct PlaceRow {
    const char* name;
    // Makes folders under the test's folder and sets the variables; the runtime folder is set and usable
    // unless the row says otherwise, TMPDIR and the cache folder are unset.
    std::function<void(const fs::path& root, test::ScopedEnvironment& env)> prepare;
    std::string madeIn;         // under the test's folder; "/tmp"; empty: nowhere
    bool unsafeTmpdir = false;  // nowhere, and TMPDIR is named as the reason
    bool needsOtherUser = false;
};

class PrivateFolderPlace : public PrivateFiles, public ::testing::WithParamInterface<PlaceRow> {};

// A user the test is not: the owner of the folders that another user made.
constexpr uid_t kOtherUser = 65534;

fs::path made(const fs::path& root, const std::string& name, fs::perms perms, uid_t owner = ::geteuid()) {
    const fs::path path = root / name;
    fs::create_directories(path);
    fs::permissions(path, perms, fs::perm_options::replace);
    if (owner != ::geteuid() && ::chown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << path;
    return path;
}

void tmpdir(test::ScopedEnvironment& env, const fs::path& path) {
    env.set("TMPDIR", path.string()).unset("XDG_RUNTIME_DIR");
}

constexpr fs::perms kOwn = fs::perms::owner_all;
constexpr fs::perms kOpen = fs::perms::all;
constexpr fs::perms kSticky = fs::perms::all | fs::perms::sticky_bit;
constexpr fs::perms kShared = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;

const PlaceRow kPlaces[] = {
    {"the runtime folder comes first",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         env.set("TMPDIR", made(r, "tmp", kOwn).string());
     },
     "runtime"},
    {"a runtime folder open to others is passed by",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         fs::permissions(r / "runtime", kShared, fs::perm_options::replace);
         env.set("TMPDIR", made(r, "tmp", kOwn).string());
     },
     "tmp"},
    {"a runtime folder that is a link is passed by",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         fs::create_directory_symlink(r / "runtime", r / "runtime-link");
         env.set("XDG_RUNTIME_DIR", (r / "runtime-link").string())
             .set("TMPDIR", made(r, "tmp", kOwn).string());
     },
     "tmp"},
    {"a runtime folder of another user is passed by",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         env.set("XDG_RUNTIME_DIR", made(r, "theirs", kOwn, kOtherUser).string())
             .set("TMPDIR", made(r, "tmp", kOwn).string());
     },
     "tmp", false, true},
    {"TMPDIR of ours",
     [](const fs::path& r, test::ScopedEnvironment& env) { tmpdir(env, made(r, "tmp", kOwn)); }, "tmp"},
    {"TMPDIR of ours, sticky and open to all",
     [](const fs::path& r, test::ScopedEnvironment& env) { tmpdir(env, made(r, "tmp", kSticky)); }, "tmp"},
    {"TMPDIR through a link, resolved",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         made(r, "tmp", kOwn);
         fs::create_directory_symlink(r / "tmp", r / "tmp-link");
         tmpdir(env, r / "tmp-link");
     },
     "tmp"},
    {"TMPDIR open to others, not sticky",
     [](const fs::path& r, test::ScopedEnvironment& env) { tmpdir(env, made(r, "tmp", kOpen)); }, "", true},
    {"TMPDIR open to its group",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, made(r, "tmp", kShared | fs::perms::group_write));
     },
     "", true},
    {"TMPDIR of ours in a folder open to others",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         made(r, "open", kOpen);
         tmpdir(env, made(r, "open/tmp", kOwn));
     },
     "", true},
    {"TMPDIR sticky and open to all, of another user",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, made(r, "tmp", kSticky, kOtherUser));
     },
     "", true, true},
    {"TMPDIR of ours in a sticky folder of another user",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         made(r, "theirs", kSticky, kOtherUser);
         tmpdir(env, made(r, "theirs/tmp", kOwn));
     },
     "", true, true},
    {"TMPDIR of another user, closed to others",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, made(r, "tmp", kShared, kOtherUser));
     },
     "", true, true},
    // Not a place at all: passed by, to the cache folder.
    {"TMPDIR relative",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, ".");
         env.set("XDG_CACHE_HOME", made(r, "cache", kOwn).string());
     },
     "cache/vellmoor-movie-converter"},
    {"TMPDIR missing",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, r / "missing");
         env.set("XDG_CACHE_HOME", made(r, "cache", kOwn).string());
     },
     "cache/vellmoor-movie-converter"},
    {"TMPDIR a file",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         std::ofstream(r / "a-file") << "x";
         tmpdir(env, r / "a-file");
         env.set("XDG_CACHE_HOME", made(r, "cache", kOwn).string());
     },
     "cache/vellmoor-movie-converter"},
    {"TMPDIR the root",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, "/");
         env.set("XDG_CACHE_HOME", made(r, "cache", kOwn).string());
     },
     "cache/vellmoor-movie-converter"},
    {"TMPDIR the working directory",
     [](const fs::path& r, test::ScopedEnvironment& env) {
         tmpdir(env, made(r, "work", kOwn));
         fs::current_path(r / "work");
         env.set("XDG_CACHE_HOME", made(r, "cache", kOwn).string());
     },
     "cache/vellmoor-movie-converter"},
    // Nowhere else to go: the system's temporary folder, never the working directory or the root.
    {"only /tmp",
     [](const fs::path&, test::ScopedEnvironment& env) { env.unset("TMPDIR").unset("XDG_RUNTIME_DIR"); },
     "/tmp"},
};

TEST_P(PrivateFolderPlace, OnlyWhereNoOtherUserCanSwapIt) {
    const PlaceRow& row = GetParam();
    if (row.needsOtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "folders of another user can be made by root only; run as root to check this row";
    env_.unset("TMPDIR");
    row.prepare(root(), env_);
    std::string unsafePlace;
    const std::unique_ptr<PrivateFolder> folder = PrivateFolder::create("vmc-test", &unsafePlace);
    if (row.madeIn.empty()) {
        EXPECT_FALSE(folder) << folder->path();
        EXPECT_EQ(unsafePlace, row.unsafeTmpdir ? *test::ScopedEnvironment::get("TMPDIR") : "");
        return;
    }
    ASSERT_TRUE(folder);
    EXPECT_EQ(unsafePlace, "");
    const fs::path expected = row.madeIn == "/tmp" ? fs::path("/tmp") : fs::canonical(root() / row.madeIn);
    EXPECT_EQ(fs::path(folder->path()).parent_path(), expected);
}

INSTANTIATE_TEST_SUITE_P(Places, PrivateFolderPlace, ::testing::ValuesIn(kPlaces), test::ByRowName());

TEST_F(PrivateFiles, ClaimsOnOneOutputMeetWhateverItsSpelling) {
    folder("out");
    fs::create_directory_symlink(path("out"), path("alias"));
    NameClaim first = NameClaim::take(path("out/clip.mp4"));
    EXPECT_EQ(first.state(), ClaimState::Held);
    EXPECT_EQ(NameClaim::take(path("alias/clip.mp4")).state(), ClaimState::Taken);
    EXPECT_EQ(NameClaim::take(path("out/./clip.mp4")).state(), ClaimState::Taken);
    EXPECT_EQ(NameClaim::take(path("out/other.mp4")).state(), ClaimState::Held);
    // Another user, or a window without a runtime folder, shares only the output folder.
    env_.unset("XDG_RUNTIME_DIR");
    env_.set("HOME", path("elsewhere"));
    EXPECT_EQ(NameClaim::take(path("out/clip.mp4")).state(), ClaimState::Taken);
    first.release();
    EXPECT_EQ(NameClaim::take(path("alias/clip.mp4")).state(), ClaimState::Held);
    EXPECT_TRUE(fs::is_empty(path("out"))) << "released claims leave nothing";
}

TEST_F(PrivateFiles, AClaimFileLeftBehindIsTakenOverAndALinkThereIsPassedBy) {
    folder("out");
    // Left by a holder that was killed outright: its lock went with it.
    const std::string claimFile = file("out/." + claimFileName("clip.mp4"), "");
    {
        NameClaim claim = NameClaim::take(path("out/clip.mp4"));
        EXPECT_EQ(claim.state(), ClaimState::Held);
    }
    EXPECT_TRUE(fs::is_empty(path("out")));
    // A link planted under the claim's name is never opened: no one can claim the name.
    fs::create_symlink(path("elsewhere"), claimFile);
    EXPECT_EQ(NameClaim::take(path("out/clip.mp4")).state(), ClaimState::Blocked);
    EXPECT_FALSE(fs::exists(path("elsewhere")));
}

// What is found under a claim's name. Anything but a claim is never written, given a mode or removed:
// a hard link there would hand a private file's mode to whoever planted it.
struct FoundRow {
    const char* name;
    // Puts something at `claim`; `key` is a private file of the user's, with contents.
    std::function<void(const fs::path& claim, const fs::path& key)> plant;
    ClaimState state;
    bool removedOnRelease = false;
    bool inRuntimeFolder = false;  // where no claim can be made beside the output
    bool needsOtherUser = false;
};

void emptyFile(const fs::path& at, fs::perms perms, uid_t owner = ::geteuid()) {
    std::ofstream{at};
    fs::permissions(at, perms, fs::perm_options::replace);
    if (owner != ::geteuid() && ::chown(at.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << at;
}

constexpr fs::perms kClaimMode =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

const FoundRow kFound[] = {
    {"a hard link to a private file",
     [](const fs::path& claim, const fs::path& key) { fs::create_hard_link(key, claim); },
     ClaimState::Blocked},
    {"a hard link to a private file in the runtime folder",
     [](const fs::path& claim, const fs::path& key) { fs::create_hard_link(key, claim); },
     ClaimState::Blocked, false, true},
    {"a link to a private file",
     [](const fs::path& claim, const fs::path& key) { fs::create_symlink(key, claim); }, ClaimState::Blocked},
    {"a FIFO", [](const fs::path& claim, const fs::path&) { ASSERT_EQ(::mkfifo(claim.c_str(), 0644), 0); },
     ClaimState::Blocked},
    {"an empty file with a second name",
     [](const fs::path& claim, const fs::path&) {
         emptyFile(claim, kClaimMode);
         fs::create_hard_link(claim, claim.string() + ".second");
     },
     ClaimState::Blocked},
    {"a file with contents",
     [](const fs::path& claim, const fs::path&) { std::ofstream(claim) << "not a claim"; },
     ClaimState::Blocked},
    {"a folder", [](const fs::path& claim, const fs::path&) { fs::create_directory(claim); },
     ClaimState::Blocked},
    {"an empty file of another user, closed to others",
     [](const fs::path& claim, const fs::path&) { emptyFile(claim, fs::perms::owner_read, kOtherUser); },
     ClaimState::Blocked, false, false, true},
    // Left by a holder that was killed outright: its lock went with it.
    {"a claim of the user's own, left behind",
     [](const fs::path& claim, const fs::path&) { emptyFile(claim, kClaimMode); }, ClaimState::Held, true},
    {"a claim of another user, left behind",
     [](const fs::path& claim, const fs::path&) { emptyFile(claim, kClaimMode, kOtherUser); },
     ClaimState::Held, false, false, true},
};

void PrintTo(const FoundRow& row, std::ostream* os) { *os << row.name; }

class FoundUnderClaim : public PrivateFiles, public ::testing::WithParamInterface<FoundRow> {};

// Everything about a file that a write, a truncation or a new mode would change.
std::string seen(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    return std::to_string(st.st_ino) + " mode " + std::to_string(st.st_mode) + " links " +
           std::to_string(st.st_nlink) + " size " + std::to_string(st.st_size) + " owner " +
           std::to_string(st.st_uid) + " changed " + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec) + " written " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

TEST_P(FoundUnderClaim, IsWaitedOnOnlyWhenItIsAClaimAndNeverWritten) {
    const FoundRow& row = GetParam();
    if (row.needsOtherUser && ::geteuid() != 0)
        GTEST_SKIP() << "files of another user can be made by root only; run as root to check this row";
    folder("out");
    const fs::path key = file("key", "-----BEGIN PRIVATE KEY-----");
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // An output whose folder is missing is claimed in the runtime folder, under the hash of its path.
    const std::string output = row.inRuntimeFolder ? path("missing/clip.mp4") : path("out/clip.mp4");
    const fs::path claimFile =
        row.inRuntimeFolder ? fs::path(folder("runtime/vellmoor-movie-converter")) / claimFileName(output)
                            : fs::path(path("out/." + claimFileName("clip.mp4")));
    row.plant(claimFile, key);
    const std::string keyBefore = seen(key);
    const std::string foundBefore = seen(claimFile);
    {
        NameClaim claim = NameClaim::take(output);
        EXPECT_EQ(claim.state(), row.state);
        EXPECT_EQ(seen(claimFile), foundBefore) << "neither written nor given a mode";
    }
    EXPECT_EQ(seen(key), keyBefore);
    EXPECT_EQ(contents(key), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(seen(claimFile), row.removedOnRelease ? "nothing" : foundBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FoundUnderClaim, ::testing::ValuesIn(kFound), test::ByRowName());

TEST_F(PrivateFiles, AClaimLockedElsewhereIsTakenAndLeftAsItIs) {
    folder("out");
    const fs::path claimFile = path("out/." + claimFileName("clip.mp4"));
    emptyFile(claimFile, kClaimMode);
    // Another copy's hold, through a descriptor of its own: read-only, as another user's would be.
    const int holder = ::open(claimFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string before = seen(claimFile);
    EXPECT_EQ(NameClaim::take(path("out/clip.mp4")).state(), ClaimState::Taken);
    EXPECT_EQ(seen(claimFile), before) << "the holder's file stays";
    ::close(holder);
    EXPECT_EQ(NameClaim::take(path("out/clip.mp4")).state(), ClaimState::Held);
}

}  // namespace
}  // namespace vmc::platform
