#include "platform/Process.h"

#include <gtest/gtest.h>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "StartFailureCheck.h"
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

#include "RowName.h"
#include "core/Batch.h"
#include "fake_encoder/FakeEncoder.h"
#include "platform/File.h"

extern char** environ;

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
        return EncoderCall{FAKE_ENCODER, arguments, std::string("\"") + FAKE_ENCODER + "\" (fake)",
                           {},           {},        {}};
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
    test::expectStartFailure({program, r.arguments, "\"" + program + "\"  -i \"a.mov\"", {}, {}, {}},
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

// A program killed outright (SIGKILL) runs no code of its own: the system ends its encoder.
TEST_F(EncoderStart, AKilledProgramTakesItsEncoderAlong) {
    env_.set("FAKE_ENCODER_HOLD", path("never"));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The program: starts an encoder, says which, and waits to be killed.
        ::close(ends[0]);
        EncoderProcess process = EncoderProcess::start(fakeCall({}));
        while (fake::readRuns(path("log")).empty()) ::usleep(1000);
        const pid_t encoder = fake::readRuns(path("log")).front().pid;
        if (::write(ends[1], &encoder, sizeof encoder) != sizeof encoder) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ends[1]);
    pid_t encoder = 0;
    const bool told = ::read(ends[0], &encoder, sizeof encoder) == sizeof encoder;
    ::close(ends[0]);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(told);
    for (int i = 0; i < 2500 && !processEnded(encoder); ++i) ::usleep(2000);
    const bool ended = processEnded(encoder);
    if (!ended) ::kill(encoder, SIGKILL);
    ::waitpid(encoder, nullptr, 0);  // collected here when this process took it in
    EXPECT_TRUE(ended) << "the encoder outlived the program";
}

// An encoder, here a shell script, whose helper leaves the encoder's process group and session, as a
// daemon does: the helper and what it started in turn are ended with the encoder, however that ends.
struct EscapeRow {
    const char* name;
    const char* leave;  // the script's line that starts the helper, around its command
    const char* end;    // "ends" on its own, is "asked" to end, or is "ended"
};

class EscapingHelper : public EncoderStart, public ::testing::WithParamInterface<EscapeRow> {
protected:
    // The helper writes its pid and that of its own child, a sleep, then waits for the sleep and
    // writes `out`. The script ignores SIGTERM when told to, and holds until it is stopped unless it ends.
    EncoderCall escapingCall(const EscapeRow& row) {
        const std::string helper =
            "sleep 30 & echo $! > sleeper.part; echo $$ > helper.part; mv sleeper.part sleeper.pid; "
            "mv helper.part helper.pid; wait; touch out";
        std::string leave = row.leave;
        leave.replace(leave.find("HELPER"), 6, "sh -c '" + helper + "'");
        file("encoder.sh",
             "#!/bin/sh\ncd '" + directory() + "' || exit 1\n[ \"$1\" = ended ] && trap '' TERM\n" + leave +
                 "\nwhile [ ! -e helper.pid ]; do sleep 0.01; done\n[ \"$1\" = ends ] || sleep 1000\n");
        fs::permissions(path("encoder.sh"), fs::perms::owner_all);
        return EncoderCall{path("encoder.sh"), {row.end}, "encoder.sh", {}, {}, {}};
    }

    pid_t pidIn(const std::string& name) const {
        std::ifstream in(path(name));
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
};

TEST_P(EscapingHelper, IsEndedWithTheEncoder) {
    const EscapeRow& row = GetParam();
    EncoderProcess process = EncoderProcess::start(escapingCall(row));
    while (!fs::exists(path("helper.pid"))) ::usleep(1000);
    const std::string end = row.end;
    if (end == "asked") process.requestEnd();
    if (end == "ended") process.forceEnd();
    const EncoderExit exit = process.wait();
    EXPECT_EQ(exit.signal, end == "ends" ? 0 : end == "asked" ? SIGTERM : SIGKILL);

    const pid_t helper = pidIn("helper.pid"), sleeper = pidIn("sleeper.pid");
    ASSERT_GT(helper, 0);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(processEnded(helper)) << "the helper still runs";
    EXPECT_TRUE(processEnded(sleeper)) << "the helper's own child still runs";
    // Ended and collected: this process has no child left, running or not.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(fs::exists(path("out")));
}

const EscapeRow kEscapes[] = {
    {"setsid, the encoder ends", "setsid HELPER &", "ends"},
    {"setsid, the encoder is asked to end", "setsid HELPER &", "asked"},
    {"setsid, the encoder is ended", "setsid HELPER &", "ended"},
    {"setsid and a fork, the encoder ends", "setsid -f HELPER", "ends"},
    {"setsid and a fork, the encoder is asked to end", "setsid -f HELPER", "asked"},
    {"setsid and a fork, the encoder is ended", "setsid -f HELPER", "ended"},
};
INSTANTIATE_TEST_SUITE_P(Ends, EscapingHelper, ::testing::ValuesIn(kEscapes), test::ByRowName());

// Only what the encoder left behind is ended: a child the program had before the encoder started is not.
TEST_F(EncoderStart, AnOlderChildOfTheProgramIsLeftAlone) {
    const char* sleep = "/bin/sleep";
    char* argv[] = {const_cast<char*>(sleep), const_cast<char*>("30"), nullptr};
    pid_t older = -1;
    ASSERT_EQ(::posix_spawn(&older, sleep, nullptr, nullptr, argv, environ), 0);
    env_.set("FAKE_ENCODER_FORK_WRITER", path("helper"));
    EncoderProcess::start(fakeCall({"-i", "in.mov", path("out.mp4")})).wait();
    EXPECT_FALSE(processEnded(older));
    ::kill(older, SIGKILL);
    ::waitpid(older, nullptr, 0);
}

}  // namespace
}  // namespace vmc::platform
