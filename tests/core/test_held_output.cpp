// A failed run's output is removed only when the name still leads to the very file its encoder was seen
// holding: neither a number freed and given to another program's file nor a name swapped at the last
// moment can make the program remove a file that is not its own.

#include "platform/File.h"

#include <gtest/gtest.h>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "core/Batch.h"

namespace vmc::platform {
namespace {

namespace fs = std::filesystem;

// An inode number is unique only within its file system, so the device belongs to the identity.
// The pair stands for one file only while that file exists or is held open; after that the number
// may go to a new file.
FileIdentity identityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Every file in the folder by name, with its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Read in binary, so the bytes arrive unchanged. A symbolic link is read through to its
        // target, which is why the link row below finds "partial" at out.mp4.
        found[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
    }
    return found;
}

std::size_t countBytes(const std::map<std::string, std::string>& files, const std::string& bytes) {
    std::size_t n = 0;
    // Names are ignored on purpose: after an exchange the same bytes may be found under either
    // name.
    for (const auto& [name, content] : files) n += content == bytes ? 1u : 0u;
    return n;
}

// Waits, at most about five seconds, for `ready`.
bool waitFor(const std::function<bool()>& ready) {
    // 2500 rounds of 2000 microseconds make the five seconds; the time `ready` takes comes on top.
    for (int i = 0; i < 2500; ++i) {
        if (ready()) return true;
        ::usleep(2000);
    }
    // One more look after the last sleep, so that a condition met during it still counts.
    return ready();
}

// The using declarations make the base's helpers public, because the rows' lambdas are not members
// of the fixture and call them from outside.
class HeldFiles : public test::TemporaryFolder {
public:
    using TemporaryFolder::directory;
    using TemporaryFolder::file;
    using TemporaryFolder::path;

    // Held as the watch holds the encoder's output: open, by this program.
    HeldFile hold(const std::string& name) const {
        // O_CLOEXEC closes the descriptor in any program started from here, so that only this
        // program keeps the file open through it.
        const int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        EXPECT_GE(fd, 0) << name;
        // Asks the descriptor and not the name, so the identity belongs to the file that was
        // opened even if the name has since moved to another.
        EXPECT_EQ(::fstat(fd, &st), 0);
        return HeldFile(fd, identityOf(st));
    }
};

// The test calls `arrange` to lay out the files and to get what is held, then asks for the removal
// of out.mp4. `removed` is the answer it expects, `left` the bytes it then expects at that name.
struct RemovalRow {
    const char* name;
    std::function<HeldFile(HeldFiles&)> arrange;  // leaves something, or nothing, at out.mp4
    bool removed;
    const char* left;  // what is at out.mp4 afterwards; nullptr: nothing
};
// Gives googletest the row's name to print, as the function member has no readable form.
void PrintTo(const RemovalRow& r, std::ostream* os) { *os << r.name; }

// Only the first row ends in a removal, since there out.mp4 is the held file itself and it is held
// open. In the others the name leads to another file, to a link or to nothing, or no descriptor
// stands behind the identity.
const RemovalRow kRemovalRows[] = {
    {"the held file itself",
     [](HeldFiles& f) {
         f.file("out.mp4", "partial");
         return f.hold("out.mp4");
     },
     true, nullptr},
    {"another program's file, the held one moved away",
     [](HeldFiles& f) {
         f.file("out.mp4", "partial");
         HeldFile held = f.hold("out.mp4");
         // The held file lives on as moved.mp4 and keeps its number, so the new out.mp4 is certain
         // to have a different one.
         fs::rename(f.path("out.mp4"), f.path("moved.mp4"));
         f.file("out.mp4", "theirs");
         return held;
     },
     false, "theirs"},
    {"another program's file, the held one removed",
     [](HeldFiles& f) {
         f.file("out.mp4", "partial");
         HeldFile held = f.hold("out.mp4");
         // The file has no name left, but the open descriptor keeps its inode in use. The file
         // system therefore cannot give that number to the new out.mp4, and comparing identities
         // can tell the two apart.
         fs::remove(f.path("out.mp4"));
         f.file("out.mp4", "theirs");
         return held;
     },
     false, "theirs"},
    {"a link to the held file",
     [](HeldFiles& f) {
         f.file("real.mp4", "partial");
         // The target is relative to the link's own folder. Following the link would lead to the
         // held file, so the row asks that the name itself be judged: the link is not the held
         // file and stays.
         fs::create_symlink("real.mp4", f.path("out.mp4"));
         return f.hold("real.mp4");
     },
     false, "partial"},
    {"nothing at the name",
     [](HeldFiles& f) {
         f.file("real.mp4", "partial");
         return f.hold("real.mp4");
     },
     false, nullptr},
    {"an identity with nothing held open",
     [](HeldFiles& f) {
         f.file("out.mp4", "partial");
         struct stat st {};
         EXPECT_EQ(::stat(f.path("out.mp4").c_str(), &st), 0);
         // The identity matches out.mp4 and the removal is still refused. With nothing held open
         // the number could have been freed and given to another file, so a match alone proves
         // nothing.
         return HeldFile(identityOf(st));
     },
     false, "partial"},
};

// HeldFiles is already a googletest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test base.
class HeldFileRemoval : public HeldFiles, public testing::WithParamInterface<RemovalRow> {};

TEST_P(HeldFileRemoval, TakesOnlyTheHeldFile) {
    const RemovalRow& r = GetParam();
    const HeldFile held = r.arrange(*this);
    EXPECT_EQ(removeHeldFile(path("out.mp4"), held), r.removed);
    const auto files = filesIn(directory());
    if (r.left == nullptr) {
        EXPECT_EQ(files.count("out.mp4"), 0u);
    } else {
        // Stops the test here when the name is missing, since at() would throw.
        ASSERT_EQ(files.count("out.mp4"), 1u);
        EXPECT_EQ(files.at("out.mp4"), r.left);
    }
    // Checked for each row, so that a refused removal too must leave no file under such a name.
    for (const auto& [name, bytes] : files) EXPECT_NE(name.rfind(".vmc-remove-", 0), 0u) << "left aside";
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldFileRemoval, testing::ValuesIn(kRemovalRows), test::ByRowName());

// Exchanges two names over and over (renameat2 with RENAME_EXCHANGE), as another program may, until told
// to stop. False when the file system cannot exchange.
class Swapper {
public:
    Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
        // The thread is started in the constructor's body, when the names, flags and counter it
        // uses have all been initialised.
        thread_ = std::thread([this] {
            while (!stop_) {
                // The exchange is one step, so neither name is ever missing because of it. Other
                // errors, such as a name that the removal has just taken away, only make the loop
                // try again.
                if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
                    ++swaps_;
                } else if (errno == EINVAL || errno == ENOSYS) {
                    // These two errors would come back on each try, so the thread ends here. The
                    // flag also makes started() true, which spares the test the full wait.
                    unsupported_ = true;
                    return;
                }
            }
        });
    }
    // The running thread works through `this`, so the object has to stay where it was built.
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;
    ~Swapper() { stop(); }
    void stop() {
        // The flag has to be set before the join, or the loop would not end. Asking joinable()
        // lets stop() be called twice, as when a test calls it and the destructor follows.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // True as well when exchanging is not possible, so callers ask unsupported() next.
    bool started() const { return swaps_ > 0 || unsupported_; }
    bool unsupported() const { return unsupported_; }

private:
    std::string a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> unsupported_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

TEST_F(HeldFiles, ANameSwappedDuringTheRemovalNeverCostsTheOtherFile) {
    int removedRounds = 0;
    // Where the exchange falls among the steps of the removal is left to chance, hence the many
    // rounds. Either answer from removeHeldFile is accepted in a round, as long as the folder
    // agrees with it.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        file("out.mp4", "partial");
        file("decoy.mp4", "decoy");
        // Taken before the swapper starts, so the held file is certain to be the one with
        // "partial" in it.
        const HeldFile held = hold("out.mp4");
        bool removed = false;
        {
            // The inner scope ends with the swapper's destructor, which joins the thread, so the
            // folder is read only after the names have come to rest.
            Swapper swapper(path("out.mp4"), path("decoy.mp4"));
            ASSERT_TRUE(waitFor([&] { return swapper.started(); })) << "the swapper never swapped";
            if (swapper.unsupported()) GTEST_SKIP() << "this file system cannot exchange names";
            removed = removeHeldFile(path("out.mp4"), held);
        }
        const auto files = filesIn(directory());
        EXPECT_EQ(countBytes(files, "decoy"), 1u) << "the other file was lost";
        EXPECT_EQ(countBytes(files, "partial"), removed ? 0u : 1u);
        // After a removal only the decoy remains, otherwise both files do. The total also catches
        // a file left under a third name.
        EXPECT_EQ(files.size(), removed ? 1u : 2u);
        removedRounds += removed ? 1 : 0;
        wipe();
    }
    // Recorded and not checked, because the number depends on timing.
    RecordProperty("removedRounds", removedRounds);
}

// The batch on the real system, with the fake encoder as ffmpeg.exe.
class RealSystem final : public BatchSystem {
public:
    std::string workingDirectory;
    std::function<void(const EncoderCall&)> whileRunning;  // called once the encoder has started
    std::function<void(const EncoderCall&)> onceEnded;     // called once it has been awaited
    // Kept so that a test can compare it with the outcome's leftAt once the batch has ended.
    std::string output;

    std::string currentDirectory() override { return workingDirectory; }
    LocalTime localTimeNow() override { return LocalTime{2024, 3, 5, 7, 8, second_}; }
    LocalTime nextSecond(const LocalTime& after) override {
        // Moves the clock without waiting: after 07:08:09 comes 07:08:10. The second is not
        // carried into the minute, so this suits runs with few steps.
        second_ = after.second + 1;
        return localTimeNow();
    }
    EncoderExit runEncoderAndWait(const EncoderCall& call) override {
        output = call.output;
        EncoderProcess process = EncoderProcess::start(call);
        // Runs on the batch's own thread between start and wait, so the encoder is not awaited
        // until the hook returns.
        if (whileRunning) whileRunning(call);
        EncoderExit exit = process.wait();
        // By now the encoder has ended, but the batch has not yet received the exit and so has not
        // judged the output. The exchange test starts its swapper in this gap.
        if (onceEnded) onceEnded(call);
        return exit;
    }
    std::optional<FileState> fileState(const std::string& path) override { return platform::fileState(path); }
    std::string linkTarget(const std::string& path) override { return platform::linkTarget(path); }
    bool removeHeldOutput(const std::string& path, const HeldFile& held) override {
        return removeHeldFile(path, held);
    }
    // From here on the answers are fixed: no claim, no report and no request to stop, which keeps
    // these tests to the held file and the encoder's exit.
    OutputClaim claimOutput(const std::string&) override { return OutputClaim::Unavailable; }
    void releaseOutput() override {}
    std::string newReportPath() override { return std::string(); }
    EncoderReport takeReport(const std::string&) override { return EncoderReport(); }
    bool stopRequested() override { return false; }

private:
    int second_ = 9;
};

class QuietLog final : public BatchLog {
public:
    void commandLine(const std::string&) override {}
    void fileDone(const FileOutcome&) override {}
};

class BatchOnTheRealSystem : public HeldFiles {
protected:
    void SetUp() override {
        // Comes first, because the lines below create their files in the folder it sets up.
        HeldFiles::SetUp();
        system_.workingDirectory = folder("work");
        // RealSystem names this folder as the current directory, and the link puts the fake
        // encoder there as ffmpeg.exe.
        fs::create_symlink(FAKE_ENCODER, path("work/ffmpeg.exe"));
        folder("out");
        file("in.mov", "source bytes");
        // The encoder inherits these variables. It writes an output and then exits with 1, the
        // case in which the batch has an output to judge.
        env_.set("FAKE_ENCODER_WRITE_OUTPUT", "1").set("FAKE_ENCODER_EXIT", "1").unset("FAKE_ENCODER_LOG");
    }

    FileOutcome convert() {
        ConversionChoices choices;
        choices.presetText = "ultrafast";
        choices.qualityPosition = 6;
        choices.qualityText = "10";
        choices.outputFolder = path("out");
        QuietLog log;
        const BatchResult result = runBatch({{path("in.mov")}, choices}, log, system_, PathStyle::Posix);
        EXPECT_EQ(result.outcomes.size(), 1u);
        // A wrong count has been reported by then; the empty outcome keeps front() from being
        // called on an empty list.
        return result.outcomes.empty() ? FileOutcome() : result.outcomes.front();
    }

    RealSystem system_;
    test::ScopedEnvironment env_;
};

// True when this program holds a descriptor on the file at `path`.
bool programHolds(const std::string& path) {
    struct stat file {};
    // A file that does not exist yet counts as not held, so waitFor can begin asking before the
    // encoder has created it.
    if (::stat(path.c_str(), &file) != 0) return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat opened {};
        // Entries beginning with a digit are the descriptors, which leaves out "." and "..". With
        // flags of 0, fstatat follows each link to the opened file, so a match does not depend on
        // the name it was opened by.
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' &&
            ::fstatat(::dirfd(fds), entry->d_name, &opened, 0) == 0 && opened.st_dev == file.st_dev &&
            opened.st_ino == file.st_ino)
            found = true;
    }
    ::closedir(fds);
    return found;
}

// The encoder writes its output, closes it, and fails a moment later; in between another program removes
// the output and writes its own file at that name, on the same file system, where a freed number is
// often given to the next new file.
TEST_F(BatchOnTheRealSystem, AFileWrittenAtTheNameOfAClosedOutputStays) {
    // Two files act as signals: the encoder closes its output once "close" appears and fails once
    // "fail" does.
    env_.set("FAKE_ENCODER_CLOSE_ON", path("close")).set("FAKE_ENCODER_HOLD", path("fail"));
    struct stat encoders {};
    struct stat theirs {};
    const std::string signs[] = {path("close"), path("fail")};
    // A failed ASSERT in here leaves only the lambda, and the test goes on after convert().
    // Release gives both signals on that path too, so the wait does not hang.
    system_.whileRunning = [&](const EncoderCall& call) {
        // However this ends, the encoder then fails, and the wait for it ends.
        struct Release {
            const std::string* signs;
            ~Release() {
                std::ofstream{signs[0]};
                std::ofstream{signs[1]};
            }
        } release{signs};
        // The encoder may close its output only after this program holds it, since this descriptor
        // is what keeps the number from being freed.
        ASSERT_TRUE(waitFor([&] { return programHolds(call.output); })) << "the output was never seen held";
        ASSERT_EQ(::stat(call.output.c_str(), &encoders), 0);
        file("close", "");
        ASSERT_TRUE(waitFor([&] { return fs::exists(path("close.closed")); })) << "the encoder never closed";
        // With the encoder's descriptor closed and the name gone, the file lives only through this
        // program's descriptor. Without that, the file written next could receive the same number.
        fs::remove(call.output);
        std::ofstream(call.output, std::ios::binary) << "another program's file";
        ASSERT_EQ(::stat(call.output.c_str(), &theirs), 0);
    };
    const FileOutcome outcome = convert();
    EXPECT_NE(identityOf(theirs), identityOf(encoders)) << "the held output's number passed to another file";
    EXPECT_EQ(outcome.failure, Failure::ExitCode);
    EXPECT_FALSE(outcome.outputRemoved);
    // The file at the name is not the held one, so it stays and is reported as possibly partial,
    // together with its place.
    EXPECT_EQ(outcome.outputLeft, OutputLeft::MayBePartial);
    EXPECT_EQ(outcome.leftAt, system_.output);
    const auto files = filesIn(path("out"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second, "another program's file");
}

// Another program exchanges the failed output's name with its own file, over and over, from the
// encoder's end until the batch has judged the file.
TEST_F(BatchOnTheRealSystem, AnExchangedNameNeverCostsTheOtherFile) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string decoy = path("out/decoy.mp4");
        std::ofstream(decoy, std::ios::binary) << "decoy";
        std::unique_ptr<Swapper> swapper;
        // The swapper belongs to the round and not to the hook, so the exchanging goes on after
        // the hook returns, while the batch judges the output.
        system_.onceEnded = [&](const EncoderCall& call) {
            swapper = std::make_unique<Swapper>(call.output, decoy);
            ASSERT_TRUE(waitFor([&] { return swapper->started(); })) << "the swapper never swapped";
        };
        const FileOutcome outcome = convert();
        // The hook runs inside convert(), so a null pointer here means that no encoder was
        // awaited.
        ASSERT_TRUE(swapper);
        // Stopped before the folder is read, or a file could change its name between being listed
        // and being opened.
        swapper->stop();
        if (swapper->unsupported()) GTEST_SKIP() << "this file system cannot exchange names";
        const auto files = filesIn(path("out"));
        EXPECT_EQ(countBytes(files, "decoy"), 1u) << "the other file was lost";
        EXPECT_EQ(countBytes(files, "fake encoder output\n"), outcome.outputRemoved ? 0u : 1u);
        EXPECT_EQ(outcome.outputRemoved, outcome.outputLeft == OutputLeft::Nothing);
        // Empties only the output folder: SetUp ran once, and the next round still needs the
        // source and the encoder's link.
        for (const auto& entry : fs::directory_iterator(path("out"))) fs::remove(entry.path());
    }
}

}  // namespace
}  // namespace vmc::platform
