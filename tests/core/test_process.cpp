#include "platform/Process.h"

#include <gtest/gtest.h>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "StartFailureCheck.h"
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/Batch.h"
#include "fake_encoder/FakeEncoder.h"
#include "platform/File.h"

namespace vmc::platform {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class EncoderStart : public test::TemporaryFolder {
protected:
    void SetUp() override {
        TemporaryFolder::SetUp();
        env_.set("FAKE_ENCODER_LOG", path("log"));
    }

    static EncoderCall fakeCall(const Args& arguments) {
        return EncoderCall{FAKE_ENCODER, arguments, std::string("\"") + FAKE_ENCODER + "\" (fake)", {}, {}};
    }

    fake::Run onlyRun() const {
        const std::vector<fake::Run> runs = fake::readRuns(path("log"));
        EXPECT_EQ(runs.size(), 1u);
        return runs.empty() ? fake::Run{} : runs.back();
    }

    test::ScopedEnvironment env_;
};

struct ArgumentRow {
    const char* name;
    Args arguments;
};
void PrintTo(const ArgumentRow& r, std::ostream* os) { *os << r.name; }

const ArgumentRow kArgumentRows[] = {
    {"no arguments", {}},
    {"spaces and double quotes", {"a b", "\"quoted\"", R"(a" -y "b.mp4)", " ", ""}},
    {"shell syntax",
     {"$(touch pwned)", "`id`", "; rm -rf x", "a|b", "&&", "*", "~", "$HOME", "'single'", ">o"}},
    {"control characters", {"line\nbreak", "tab\there", "\r", "bell\a"}},
    {"leading dashes", {"-y", "--help", "-"}},
    {"backslashes", {R"(D:\a\"b)", R"(\\server\share\)"}},
    {"non-ASCII", {"Übersicht.mov", "日本語 映像.mov", "😀"}},
    {"bytes that are no UTF-8", {std::string("\xff\xfe"), std::string("\xc3")}},
};

class EncoderArguments : public EncoderStart, public testing::WithParamInterface<ArgumentRow> {};

TEST_P(EncoderArguments, ArriveUnchanged) {
    const ArgumentRow& r = GetParam();
    const EncoderExit exit = EncoderProcess::start(fakeCall(r.arguments)).wait();
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_EQ(onlyRun().arguments, r.arguments);
    EXPECT_FALSE(fs::exists("pwned"));
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderArguments, testing::ValuesIn(kArgumentRows), test::ByRowName());

struct EndRow {
    const char* name;
    const char* variable;
    int value;
    int exitCode;
    int signal;
};
void PrintTo(const EndRow& r, std::ostream* os) { *os << r.name; }

const EndRow kEndRows[] = {
    {"success", "FAKE_ENCODER_EXIT", 0, 0, 0},
    {"failure", "FAKE_ENCODER_EXIT", 1, 1, 0},
    {"another code", "FAKE_ENCODER_EXIT", 3, 3, 0},
    {"highest code", "FAKE_ENCODER_EXIT", 255, 255, 0},
    {"terminated", "FAKE_ENCODER_SIGNAL", SIGTERM, 128 + SIGTERM, SIGTERM},
    {"killed", "FAKE_ENCODER_SIGNAL", SIGKILL, 128 + SIGKILL, SIGKILL},
};

class EncoderEnd : public EncoderStart, public testing::WithParamInterface<EndRow> {};

TEST_P(EncoderEnd, ComesBack) {
    const EndRow& r = GetParam();
    env_.set(r.variable, std::to_string(r.value));
    const EncoderExit exit = EncoderProcess::start(fakeCall({})).wait();
    EXPECT_EQ(exit.exitCode, r.exitCode);
    EXPECT_EQ(exit.signal, r.signal);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderEnd, testing::ValuesIn(kEndRows), test::ByRowName());

TEST_F(EncoderStart, ReturnsOnlyAfterTheEncoderEnded) {
    env_.set("FAKE_ENCODER_SLEEP_MS", "100");
    env_.set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    EncoderProcess::start(fakeCall({"-i", "in.mov", path("out.mov")})).wait();
    EXPECT_TRUE(fs::exists(path("out.mov")));
}

TEST_F(EncoderStart, OnlyStandardDescriptorsReachTheEncoder) {
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GT(leaked, 2);
    // Our own standard input is a pipe here, so that the encoder's /dev/null cannot be inherited.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_EQ(::dup2(pipeEnds[0], 0), 0);

    EncoderProcess::start(fakeCall({})).wait();

    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    } else {
        ::close(0);
    }
    ::close(leaked);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const fake::Run run = onlyRun();
    EXPECT_EQ(run.openDescriptors, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run.standardInput, "/dev/null");
}

TEST_F(EncoderStart, EncoderStartsWithDefaultSignals) {
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &previousMask), 0);
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);

    EncoderProcess::start(fakeCall({})).wait();
    const fake::Run run = onlyRun();
    EXPECT_EQ(run.blockedSignals, std::vector<int>{});
    EXPECT_EQ(std::count(run.ignoredSignals.begin(), run.ignoredSignals.end(), SIGPIPE), 0);

    std::signal(SIGPIPE, previousPipe);
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

struct StartFailureRow {
    const char* name;
    std::string program;  // a name in the test's folder when `inFolder`
    bool inFolder;
    int errorCode;
    Args arguments = {"-i", "a.mov"};
};
void PrintTo(const StartFailureRow& r, std::ostream* os) { *os << r.name; }

const StartFailureRow kStartFailureRows[] = {
    {"missing file", "ffmpeg.exe", true, ENOENT},
    // What the batch hands over when the working directory cannot be read.
    {"empty program", "", false, ENOENT},
    {"bare name is not searched along PATH", "sh", false, ENOENT},
    {"no execute bit", "no-execute-bit", true, EACCES},
    {"folder", "folder", true, EACCES},
    {"text without an interpreter line is not handed to a shell", "not-a-program", true, ENOEXEC},
    // Started, the argument would be cut at the NUL: another file than the one logged.
    {"NUL inside an argument", FAKE_ENCODER, false, EINVAL, {"-i", std::string("a.mov\0.txt", 10)}},
    {"NUL inside the program", std::string(FAKE_ENCODER) + std::string("\0x", 2), false, EINVAL},
};

class EncoderStartFailure : public EncoderStart, public testing::WithParamInterface<StartFailureRow> {};

TEST_P(EncoderStartFailure, IsRaisedAndRunsNothing) {
    const StartFailureRow& r = GetParam();
    file("no-execute-bit", "#!/bin/sh\n");
    fs::permissions(path("no-execute-bit"), fs::perms::owner_read | fs::perms::owner_write);
    file("not-a-program", "echo hello > " + path("ran") + "\n");
    fs::permissions(path("not-a-program"), fs::perms::owner_all);
    folder("folder");
    const std::string program = r.inFolder ? path(r.program) : r.program;
    test::expectStartFailure({program, r.arguments, "\"" + program + "\"  -i \"a.mov\"", {}, {}},
                             r.errorCode);
    EXPECT_FALSE(fs::exists(path("ran")));
    EXPECT_EQ(fake::readRuns(path("log")).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncoderStartFailure, testing::ValuesIn(kStartFailureRows), test::ByRowName());

TEST(StartFailure, MessageQuotesTheLoggedLine) {
    const StartFailure failure(R"("/opt/conv/ffmpeg.exe"  -i "/in/a b.mov"  -c:a copy "/out/a.mp4")", 2);
    EXPECT_STREQ(
        failure.what(),
        R"(Failed to execute ""/opt/conv/ffmpeg.exe"  -i "/in/a b.mov"  -c:a copy "/out/a.mp4"", error code: 2)");
    EXPECT_EQ(failure.errorCode(), 2);
}

// Ended, whether or not its new parent has collected it yet.
bool processEnded(pid_t pid) {
    if (::kill(pid, 0) == -1 && errno == ESRCH) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// With SIGCHLD ignored the system reaps the encoder itself and the wait fails; a helper it left behind
// would write on where the batch no longer looks.
TEST_F(EncoderStart, AFailedWaitEndsWhatTheEncoderStarted) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    ::sigaction(SIGCHLD, &ignore, &previous);
    env_.set("FAKE_ENCODER_FORK_WRITER", path("helper"));
    const EncoderCall call = fakeCall({"-i", "in.mov", path("out.mp4")});
    try {
        EncoderProcess::start(call).wait();
        ADD_FAILURE() << "waited";
    } catch (const WaitFailure& e) {
        EXPECT_EQ(e.errorCode(), ECHILD);
        EXPECT_EQ(std::string(e.what()),
                  "Failed to execute \"" + call.commandLine + "\", error code: " + std::to_string(ECHILD));
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
    std::ifstream helperFile(path("helper"));
    pid_t helper = 0;
    ASSERT_TRUE(helperFile >> helper);
    for (int i = 0; i < 500 && !processEnded(helper); ++i) ::usleep(2000);
    EXPECT_TRUE(processEnded(helper)) << "the encoder's helper still runs";
}

TEST_F(EncoderStart, EndNotifierSignalsTheEnd) {
    env_.set("FAKE_ENCODER_HOLD", path("release"));
    EncoderProcess process = EncoderProcess::start(fakeCall({}));
    const int notifier = static_cast<int>(process.endNotifier());
    if (notifier < 0) {
        file("release", "");
        GTEST_SKIP() << "no pidfd on this kernel";
    }

    pollfd watch{notifier, POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0) << "the encoder cannot have ended yet";
    file("release", "");
    ASSERT_EQ(::poll(&watch, 1, -1), 1);
    EXPECT_TRUE(watch.revents & POLLIN);
    EXPECT_EQ(process.wait().exitCode, 0);
}

// An error between the start and the wait leaves the encoder to its holder's end: an encoder that would
// run on (here: forever) is ended with what it started, and reaped, instead of holding the program.
TEST_F(EncoderStart, AnEncoderLeftBeforeItsWaitIsEndedWithItsHelpers) {
    env_.set("FAKE_ENCODER_HOLD", path("never"));
    env_.set("FAKE_ENCODER_FORK_WRITER", path("helper"));
    pid_t helper = 0;
    {
        EncoderProcess started = EncoderProcess::start(fakeCall({"-i", "in.mov", path("out.mp4")}));
        EncoderProcess moved(std::move(started));
        while (!(std::ifstream(path("helper")) >> helper)) ::usleep(2000);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    for (int i = 0; i < 500 && !processEnded(helper); ++i) ::usleep(2000);
    EXPECT_TRUE(processEnded(helper)) << "the encoder's helper still runs";
}

TEST_F(EncoderStart, VariablesForTheEncoderAlone) {
    // A ':' and a '%' in the folder, escaped as the setting's syntax wants.
    const std::string report = path("re:port 100%.log");
    env_.set("FAKE_ENCODER_REPORT", "the cause");
    EncoderCall call = fakeCall({"-i", "in.mov"});
    call.environment = {{"FFREPORT", errorReportSetting(report)}};
    EXPECT_EQ(EncoderProcess::start(call).wait().exitCode, 0);
    std::string bytes;
    ASSERT_EQ(readRegularFile(report, bytes), ReadStatus::Complete);
    EXPECT_EQ(readEncoderReport(bytes).cause, "the cause");
    EXPECT_EQ(onlyRun().report, errorReportSetting(report));
    EXPECT_EQ(std::getenv("FFREPORT"), nullptr) << "the program's own environment stays as it is";

    // A setting of the user's own is taken away when the batch has no report place.
    fs::remove(path("log"));
    env_.set("FFREPORT", "1");
    call.environment.clear();
    call.unsetEnvironment = {"FFREPORT"};
    EXPECT_EQ(EncoderProcess::start(call).wait().exitCode, 0);
    EXPECT_EQ(onlyRun().report, "");
    EXPECT_STREQ(std::getenv("FFREPORT"), "1");
    call.unsetEnvironment.clear();

    call.environment = {{"BAD=NAME", "x"}};
    test::expectStartFailure(call, EINVAL);
}

struct RequestRow {
    const char* name;
    bool ignoresTheRequest;
    int signal;
};
void PrintTo(const RequestRow& r, std::ostream* os) { *os << r.name; }

const RequestRow kRequestRows[] = {{"asked", false, SIGTERM},
                                   {"ended, when it ignores the request", true, SIGKILL}};

class RunningEncoder : public EncoderStart, public testing::WithParamInterface<RequestRow> {};

TEST_P(RunningEncoder, CanBeAskedToEndOrEnded) {
    const RequestRow& r = GetParam();
    env_.set("FAKE_ENCODER_HOLD", path("never"));
    if (r.ignoresTheRequest) env_.set("FAKE_ENCODER_IGNORE_TERM", "1");
    EncoderProcess process = EncoderProcess::start(fakeCall({}));
    // Its record says it runs, and has set how it treats the request.
    while (fake::readRuns(path("log")).empty()) ::usleep(1000);
    EXPECT_FALSE(process.tryWait().has_value());
    process.requestEnd();
    if (r.ignoresTheRequest) {
        ::usleep(100000);
        EXPECT_FALSE(process.tryWait().has_value()) << "still running after the request";
        process.forceEnd();
    }
    EXPECT_EQ(process.wait().signal, r.signal);
    EXPECT_EQ(process.tryWait()->signal, r.signal);
    process.forceEnd();  // after the end: no signal goes to a number that may be reused
}

INSTANTIATE_TEST_SUITE_P(Rows, RunningEncoder, testing::ValuesIn(kRequestRows), test::ByRowName());

}  // namespace
}  // namespace vmc::platform
