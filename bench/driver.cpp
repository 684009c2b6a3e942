// Lays out the files, runs every benchmark and its reference in alternating order over several rounds,
// and prints one table of medians. Every program is started from an argument list; the only shell is
// the reference of the batch benchmark.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchFiles.h"
#include "core/ConversionOptions.h"
#include "core/Naming.h"
#include "platform/System.h"

extern char** environ;

namespace fs = std::filesystem;
using vmc::bench::clipPath;
using vmc::bench::dropPath;

namespace {

struct Sizes {
    int rounds = 5;
    int noteLines = 90'000;  // twice this stays under the note's 8 MiB limit
    int dropPaths = 10'000;
    int deleteEntries = 10'000;
    int encodes = 20;
    int shortRuns = 3;  // a round's runs of each case that lasts well under a second: the noisiest figures
    int hostileEntries = 200'000;
    std::size_t hostileRun = 12'000'000;  // with the tables and names, just under the 16 MiB file limit
};

Sizes tinySizes() {
    Sizes tiny{1, 1'000, 100, 100, 2, 1};
    tiny.hostileEntries = 64;
    tiny.hostileRun = 5'000;
    return tiny;
}

std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string withThousands(long long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

struct Outcome {
    std::map<std::string, double> values;  // the "name value" lines the child printed
    double peakKb = 0;                     // the child's maximum resident set, from wait4
    double wallSeconds = 0;                // spawn to end, as seen from here
    double processorSeconds = 0;           // user and system time of the child and all it waited for
};

// One child: started in `dir` from an argument list, stdin empty, stderr into the log. Its stdout is read
// for results, or joins the log when `results` is false.
class Spawner {
public:
    explicit Spawner(const fs::path& logFile) {
        logFd_ = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (logFd_ < 0) throw std::runtime_error("cannot open " + logFile.string());
    }
    ~Spawner() { ::close(logFd_); }
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // `argv` gets the spawn moment appended when `stampSpawn` is set, for start-up measurements.
    Outcome run(std::vector<std::string> argv, const fs::path& dir, bool results = true,
                bool stampSpawn = false) {
        int pipeFds[2] = {-1, -1};
        if (results && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, results ? pipeFds[1] : logFd_, 1);
        posix_spawn_file_actions_adddup2(&actions, logFd_, 2);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

        const std::int64_t start = monotonicNs();
        if (stampSpawn) argv.push_back(std::to_string(start));
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (results) ::close(pipeFds[1]);
        if (error != 0) {
            if (results) ::close(pipeFds[0]);
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
        }

        std::string out;
        if (results) {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                out.append(buffer, static_cast<std::size_t>(got));
            }
            ::close(pipeFds[0]);
        }
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        Outcome outcome;
        outcome.wallSeconds = static_cast<double>(monotonicNs() - start) / 1e9;
        outcome.peakKb = static_cast<double>(usage.ru_maxrss);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        outcome.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed");
        std::istringstream lines(out);
        std::string name;
        double value = 0;
        while (lines >> name >> value) outcome.values[name] = value;
        return outcome;
    }

    // Starts `argv` in `dir` and waits until `started` exists (the stand-in encoder runs) and the process
    // waits. Then asks it to end (SIGTERM), and again every second, as an impatient user or a logout
    // would, until it has ended. Returns the seconds from the first request to its end, and its exit
    // status.
    std::pair<double, int> stop(std::vector<std::string> argv, const fs::path& dir, const fs::path& started) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, logFd_, 1);
        posix_spawn_file_actions_adddup2(&actions, logFd_, 2);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));

        constexpr std::int64_t kSecond = 1'000'000'000;
        int status = 0;
        const auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
        const auto giveUp = [&](const std::string& why) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw std::runtime_error(argv[0] + " " + why);
        };
        // Asleep, as the program is in its event loop and timeout in its wait: timeout, asked to end just
        // after it started the encoder and before it took note of it, would end at once instead.
        const auto asleep = [&] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
            const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::size_t close = stat.rfind(')');
            return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
        };
        for (const std::int64_t since = monotonicNs(); !fs::exists(started) || !asleep();) {
            if (ended()) throw std::runtime_error(argv[0] + " ended before its encoder started");
            if (monotonicNs() - since > 60 * kSecond) giveUp("started no encoder within a minute");
            ::usleep(1000);
        }
        const std::int64_t first = monotonicNs();
        for (std::int64_t next = first;;) {
            const std::int64_t now = monotonicNs();
            if (now >= next) {
                ::kill(pid, SIGTERM);
                next += kSecond;
            }
            if (ended()) return {static_cast<double>(monotonicNs() - first) / 1e9, status};
            if (now - first > 60 * kSecond) giveUp("did not end within a minute of the first request");
            ::usleep(1000);
        }
    }

private:
    int logFd_ = -1;
};

double valueOf(const Outcome& outcome, const std::string& name) {
    const auto it = outcome.values.find(name);
    if (it == outcome.values.end()) throw std::runtime_error("no figure \"" + name + "\" was reported");
    return it->second;
}

// A note of about 40 bytes a line, with LF, CR and CR LF in turn and a little UTF-8.
void writeNote(const fs::path& file, int lines) {
    std::ofstream out(file, std::ios::binary);
    static const char* const kEnds[] = {"\n", "\r", "\r\n"};
    static const char kPad[] = "............";
    char line[128];
    for (int i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line, "%07d start-up note line, caf\xc3\xa9 %.*s%s", i,
                                    i % 13, kPad, kEnds[i % 3]);
        out.write(line, n);
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// An MO catalogue of `entries` translations of `run` bytes after "Delete" translated. Shared, they all
// point at one run, as an attack would make it: stored once, the run keeps the file under the size
// limit, and copied for each entry it once took gigabytes. Not shared, each has its share of the run
// (its NUL included), in a file of the same size. Written as it is made: the driver's own peak memory
// counts as each program's it starts, which shares it until it runs.
void writeCatalogue(const fs::path& file, int entries, std::size_t run, bool shared) {
    const std::size_t count = static_cast<std::size_t>(entries) + 2;
    const std::string own(shared ? 0 : run / static_cast<std::size_t>(entries) - 1, 'x');
    const auto original = [](std::size_t i) {
        if (i < 2) return std::string(i == 0 ? "" : "Delete");
        char name[24];
        std::snprintf(name, sizeof name, "%05zx", i);
        return std::string(name);
    };
    const auto translation = [&own](std::size_t i) {
        if (i == 0) return std::string("Content-Type: text/plain; charset=UTF-8\n");
        return i == 1 ? std::string("L\xc3\xb6schen") : own;
    };
    std::ofstream out(file, std::ios::binary);
    const auto word = [&out](std::size_t value) {
        char bytes[4];
        for (std::size_t k = 0; k < 4; ++k) bytes[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        out.write(bytes, 4);
    };
    // The header, the two tables, the shared run, every original, every translation of its own.
    const std::size_t sharedAt = 28 + 16 * count;
    for (const std::size_t value : {std::size_t{0x950412de}, std::size_t{0}, count, std::size_t{28},
                                    28 + 8 * count, std::size_t{0}, std::size_t{0}})
        word(value);
    std::size_t at = sharedAt + (shared ? run + 1 : 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = original(i).size();
        word(length);
        word(at);
        at += length + 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const bool onTheRun = shared && i >= 2;
        const std::size_t length = onTheRun ? run : translation(i).size();
        word(length);
        word(onTheRun ? sharedAt : at);
        if (!onTheRun) at += length + 1;
    }
    if (shared) {
        const std::string piece(1 << 16, 'x');
        for (std::size_t left = run; left > 0; left -= std::min(left, piece.size()))
            out.write(piece.data(), static_cast<std::streamsize>(std::min(left, piece.size())));
        out.put('\0');
    }
    for (std::size_t i = 0; i < count; ++i) out << original(i) << '\0';
    for (std::size_t i = 0; i < count; ++i)
        if (!shared || i < 2) out << translation(i) << '\0';
    out.close();
    if (!out || fs::file_size(file) != at) throw std::runtime_error("cannot write " + file.string());
}

void touch(const std::string& path) {
    std::ofstream(path, std::ios::binary).flush();
    if (!fs::exists(path)) throw std::runtime_error("cannot create " + path);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void emptyFolder(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

// The command lines the window builds for the default options with "Same as Source", from the same
// code and the time of this run, one after another in a plain shell.
std::string referenceBatchScript(const fs::path& batchDir, int count) {
    vmc::ConversionOptions options;
    options.createTablesAndSelectCodec();
    options.finishStartup("Same as Source");
    options.pickResolution(0);
    const vmc::ConversionChoices choices = *options.choices((batchDir / "out").string());

    std::string script;
    for (int i = 0; i < count; ++i) {
        const std::string source = clipPath((batchDir / "src").string(), i);
        const vmc::platform::EncoderCall call =
            vmc::planConversion(batchDir.string(), source, choices, vmc::platform::localTimeNow(),
                                vmc::PathStyle::Posix)
                .call;
        script += shellQuoted(call.program);
        for (const std::string& argument : call.arguments) {
            script += ' ';
            script += shellQuoted(argument);
        }
        script += "\n";
    }
    return script;
}

// The named figures of one run: "seconds", "peak_kb" and whatever else the program reported.
using Sample = std::map<std::string, double>;

// The encoder's command line for the stop benchmark: the window's, at "veryslow" with the codec at
// `codec`.
vmc::platform::EncoderCall stopCall(const fs::path& dir, int codec) {
    vmc::ConversionOptions options;
    options.createTablesAndSelectCodec();
    options.finishStartup("Same as Source");
    options.pickCodec(codec);
    options.pickSpeed(static_cast<std::int32_t>(options.speedList().items.size()) - 1);
    const vmc::ConversionChoices choices = *options.choices((dir / "out").string());
    return vmc::planConversion(dir.string(), clipPath((dir / "src").string(), 0), choices,
                               vmc::platform::localTimeNow(), vmc::PathStyle::Posix)
        .call;
}

// The same encoder started by a plain launcher and killed after `afterMs`: seconds from the kill until it
// has been reaped.
double killedAfter(const vmc::platform::EncoderCall& call, const fs::path& dir, int afterMs, int logFd) {
    std::vector<std::string> argv = {call.program};
    argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    timespec pause{afterMs / 1000, (afterMs % 1000) * 1'000'000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    const std::int64_t killed = monotonicNs();
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = static_cast<double>(monotonicNs() - killed) / 1e9;
    if (!WIFSIGNALED(status)) throw std::runtime_error("the encoder ended before it was killed");
    return seconds;
}

struct Case {
    Case(std::string caseId, std::function<Sample()> run, int runsPerRound = 1, bool firstRoundOnly = false)
        : id(std::move(caseId)), measure(std::move(run)), runs(runsPerRound), once(firstRoundOnly) {}
    std::string id;
    std::function<Sample()> measure;
    int runs;
    bool once;  // a figure that does not vary from run to run
    std::vector<Sample> samples;
};

// One line of the table: a figure of one case against a figure of another. A scaling row sets both
// bases: it compares how ours grows (ours over oursBase) with how the reference grows.
struct Row {
    std::string benchmark;
    std::string ours;  // case ids
    std::string reference;
    std::string figure;
    double goal;                    // 0: shown for comparison only
    std::string referenceFigure{};  // when it differs from `figure`
    std::string oursBase{};
    std::string referenceBase{};
};

Row scaling(std::string benchmark, std::string oursLarge, std::string oursSmall, std::string referenceLarge,
            std::string referenceSmall, std::string figure, double goal) {
    Row row{std::move(benchmark), std::move(oursLarge), std::move(referenceLarge), std::move(figure), goal};
    row.oursBase = std::move(oursSmall);
    row.referenceBase = std::move(referenceSmall);
    return row;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string shown(double value, const std::string& figure) {
    char text[64];
    if (figure == "growth") {
        std::snprintf(text, sizeof text, "%.3f x", value);
    } else if (figure == "instructions") {
        std::snprintf(text, sizeof text, "%.1f M", value / 1e6);
    } else if (figure.ends_with("_kb")) {
        std::snprintf(text, sizeof text, "%.1f MB", value / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f ms", value * 1e3);
    }
    return text;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&now));
    return text;
}

struct Settings {
    bool tiny = false;
    int rounds = 0;  // 0: the size's default
    bool keep = false;
    std::string only;  // runs just the cases whose names begin with this
    std::string ffmpeg;
    std::string valgrind;  // empty: no instruction counts
};

// The instructions a run executed, from callgrind's summary in its log.
double instructionsIn(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    const std::string key = "Collected : ";
    while (std::getline(in, line)) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) return std::stod(line.substr(at + key.size()));
    }
    throw std::runtime_error("callgrind reported no count in " + log.string());
}

int runAll(const Settings& settings) {
    Sizes sizes = settings.tiny ? tinySizes() : Sizes{};
    if (settings.rounds > 0) sizes.rounds = settings.rounds;
    const fs::path binDir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string ours = (binDir / "bench_ours").string();
    const std::string oursStartup = (binDir / "bench_ours_startup").string();
    const std::string oursStop = (binDir / "bench_ours_stop").string();
    const std::string stubbornEncoder = (binDir / "bench_stubborn_encoder").string();
    const std::string reference = (binDir / "bench_reference").string();

    std::string pattern = (fs::temp_directory_path() / "vmc-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    const fs::path work = pattern;
    const fs::path log = work / "bench.log";
    Spawner spawner(log);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::fprintf(stderr, "Laying out the files in %s\n", work.c_str());
    const fs::path plain = work / "plain";
    const fs::path note1 = work / "note1";
    const fs::path note2 = work / "note2";
    const fs::path drops = work / "drop";
    const fs::path batch = work / "batch";
    const fs::path stop = work / "stop";
    const fs::path stops = work / "stops";
    // Catalogues are found beside the executable: each gets a copy of the start-up program of its own.
    const fs::path withCatalogue = work / "catalogue";
    const fs::path withHostileCatalogue = work / "hostile-catalogue";
    const fs::path withLargeCatalogue = work / "large-catalogue";
    for (const fs::path& dir :
         {plain, note1, note2, drops, batch / "src", batch / "out", stop / "out", stops / "src",
          stops / "out", withCatalogue, withHostileCatalogue, withLargeCatalogue})
        fs::create_directories(dir);
    const std::string catalogueStartup = (withCatalogue / "bench_ours_startup").string();
    const std::string hostileStartup = (withHostileCatalogue / "bench_ours_startup").string();
    const std::string largeStartup = (withLargeCatalogue / "bench_ours_startup").string();
    for (const std::string& copy : {catalogueStartup, hostileStartup, largeStartup})
        fs::copy_file(oursStartup, copy);
    fs::copy_file(VMC_BENCH_CATALOGUE, withCatalogue / "bench_ours_startup.mo");
    writeCatalogue(withHostileCatalogue / "bench_ours_startup.mo", sizes.hostileEntries, sizes.hostileRun,
                   true);
    writeCatalogue(withLargeCatalogue / "bench_ours_startup.mo", sizes.hostileEntries, sizes.hostileRun,
                   false);
    writeNote(note1 / "summary.txt", sizes.noteLines);
    writeNote(note2 / "summary.txt", 2 * sizes.noteLines);
    for (int i = 0; i < 2 * std::max(sizes.dropPaths, sizes.deleteEntries); ++i)
        touch(dropPath(drops.string(), i));
    fs::create_symlink(settings.ffmpeg, batch / "ffmpeg.exe");
    const std::string firstClip = clipPath((batch / "src").string(), 0);
    spawner.run({settings.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                 "testsrc=duration=0.2:size=64x64:rate=25", "-pix_fmt", "yuv420p", firstClip},
                work, false);
    for (int i = 1; i < sizes.encodes; ++i) fs::copy_file(firstClip, clipPath((batch / "src").string(), i));
    fs::create_symlink(stubbornEncoder, stop / "ffmpeg.exe");
    const fs::path encoderStarted = stop / "encoder-started";
    ::setenv("BENCH_ENCODER_STARTED", encoderStarted.c_str(), 1);
    // Before each run of the stop: no output, and no sign of an encoder yet.
    const auto freshStop = [&] {
        emptyFolder(stop / "out");
        fs::remove(encoderStarted);
    };
    // Long and large enough that the encoder is still busy when it is stopped, with frames buffered.
    fs::create_symlink(settings.ffmpeg, stops / "ffmpeg.exe");
    spawner.run({settings.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                 settings.tiny ? "testsrc2=duration=10:size=320x240:rate=25"
                               : "testsrc2=duration=30:size=1280x720:rate=25",
                 "-pix_fmt", "yuv420p", clipPath((stops / "src").string(), 0)},
                work, false);
    const int stopAfterMs = settings.tiny ? 500 : 2000;
    const std::string stopAfter = std::to_string(stopAfterMs);
    const int logFd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);

    const auto figures = [](const Outcome& o) {
        Sample sample = o.values;
        sample["peak_kb"] = o.peakKb;
        sample["cpu_s"] = o.processorSeconds;
        if (!sample.count("seconds")) sample["seconds"] = valueOf(o, "shown_s");
        return sample;
    };
    const auto startup = [&](std::vector<std::string> argv, const fs::path& dir) {
        return [&spawner, figures, argv, dir] { return figures(spawner.run(argv, dir, true, true)); };
    };
    // Under callgrind the clock means nothing; its count of instructions, to the idle window and the
    // exit right after, is the same from run to run and untouched by the machine's load.
    const auto counted = [&](std::vector<std::string> argv, const std::string& name) {
        const fs::path countLog = work / ("callgrind-" + name + ".log");
        argv.insert(argv.begin(), {settings.valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                   "--log-file=" + countLog.string()});
        return [&spawner, argv, countLog, plain] {
            spawner.run(argv, plain, true, true);
            return Sample{{"instructions", instructionsIn(countLog)}};
        };
    };
    const auto timed = [&](std::vector<std::string> argv, const fs::path& dir) {
        return [&spawner, figures, argv, dir] { return figures(spawner.run(argv, dir)); };
    };
    const std::string dropN = std::to_string(sizes.dropPaths);
    const std::string dropN2 = std::to_string(2 * sizes.dropPaths);
    const std::string deleteN = std::to_string(sizes.deleteEntries);
    const std::string deleteN2 = std::to_string(2 * sizes.deleteEntries);
    const std::string encodes = std::to_string(sizes.encodes);

    std::vector<Case> cases = {
        {"batch",
         [&] {
             emptyFolder(batch / "out");
             return figures(spawner.run({ours, "batch", encodes}, batch));
         }},
        {"batch-ref",
         [&] {
             emptyFolder(batch / "out");
             const Outcome o =
                 spawner.run({"/bin/sh", "-c", referenceBatchScript(batch, sizes.encodes)}, batch, false);
             // A failed encode would make the reference look fast.
             int written = 0;
             for (const auto& entry : fs::directory_iterator(batch / "out"))
                 if (entry.is_regular_file() && entry.file_size() > 0) ++written;
             if (written != sizes.encodes)
                 throw std::runtime_error("the shell loop did not write every output");
             return Sample{{"seconds", o.wallSeconds}, {"encoder_cpu_s", o.processorSeconds}};
         }},
        {"stop-h264",
         [&] {
             emptyFolder(stops / "out");
             return figures(spawner.run({ours, "stop", "0", stopAfter}, stops));
         }},
        {"stop-h264-ref",
         [&] {
             emptyFolder(stops / "out");
             return Sample{{"seconds", killedAfter(stopCall(stops, 0), stops, stopAfterMs, logFd)}};
         }},
        {"stop-h265",
         [&] {
             emptyFolder(stops / "out");
             return figures(spawner.run({ours, "stop", "1", stopAfter}, stops));
         }},
        {"stop-h265-ref",
         [&] {
             emptyFolder(stops / "out");
             return Sample{{"seconds", killedAfter(stopCall(stops, 1), stops, stopAfterMs, logFd)}};
         }},
        {"note", startup({oursStartup}, note1)},
        {"note-ref", startup({reference, "note"}, note1)},
        {"note-double", startup({oursStartup}, note2)},
        {"note-ref-double", startup({reference, "note"}, note2)},
        {"drop", timed({ours, "drop", drops.string(), dropN}, plain), sizes.shortRuns},
        {"drop-ref", timed({reference, "drop", drops.string(), dropN}, plain), sizes.shortRuns},
        {"drop-double", timed({ours, "drop", drops.string(), dropN2}, plain), sizes.shortRuns},
        {"drop-ref-double", timed({reference, "drop", drops.string(), dropN2}, plain), sizes.shortRuns},
        {"delete", timed({ours, "delete", deleteN}, plain), sizes.shortRuns},
        {"delete-ref", timed({reference, "delete", deleteN}, plain), sizes.shortRuns},
        {"delete-double", timed({ours, "delete", deleteN2}, plain), sizes.shortRuns},
        {"delete-ref-double", timed({reference, "delete", deleteN2}, plain), sizes.shortRuns},
        {"stop",
         [&] {
             freshStop();
             const auto [seconds, status] =
                 spawner.stop({oursStop, firstClip, (stop / "out").string()}, stop, encoderStarted);
             if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the stop failed");
             if (!fs::is_empty(stop / "out")) throw std::runtime_error("the stop left the encoder's output");
             return Sample{{"seconds", seconds}};
         }},
        {"stop-ref",
         [&] {
             freshStop();
             // The program's grace is 5 seconds; timeout's, too, counts from the first request only.
             const auto [seconds, status] =
                 spawner.stop({"/usr/bin/timeout", "--foreground", "--kill-after=5", "1d", stubbornEncoder,
                               "-i", firstClip, (stop / "out" / "reference.mp4").string()},
                              stop, encoderStarted);
             // 128 + SIGKILL: the encoder was ended for good, not by the request.
             if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGKILL)
                 throw std::runtime_error("timeout did not end its encoder for good (status " +
                                          std::to_string(status) + ")");
             return Sample{{"seconds", seconds}};
         }},
        {"startup", startup({oursStartup}, plain), sizes.shortRuns},
        {"startup-controls", startup({reference, "controls"}, plain), sizes.shortRuns},
        {"startup-ref", startup({reference, "startup"}, plain), sizes.shortRuns},
        {"startup-text", startup({reference, "text"}, plain), sizes.shortRuns},
        {"startup-catalogue", startup({catalogueStartup}, plain), sizes.shortRuns},
        {"startup-hostile-catalogue", startup({hostileStartup}, plain), sizes.shortRuns},
        {"startup-large-catalogue", startup({largeStartup}, plain), sizes.shortRuns},
    };
    if (!settings.valgrind.empty() && !settings.tiny) {
        cases.emplace_back("startup-count", counted({oursStartup}, "ours"), 1, true);
        cases.emplace_back("startup-controls-count", counted({reference, "controls"}, "controls"), 1, true);
    }

    const std::string lines = withThousands(sizes.noteLines);
    const std::string lines2 = withThousands(2LL * sizes.noteLines);
    const std::string drops1 = withThousands(sizes.dropPaths);
    const std::string drops2 = withThousands(2LL * sizes.dropPaths);
    const std::string entries1 = withThousands(sizes.deleteEntries);
    const std::string entries2 = withThousands(2LL * sizes.deleteEntries);
    const std::string hostileEntries = withThousands(sizes.hostileEntries);
    const std::string hostileRun = withThousands(static_cast<long long>(sizes.hostileRun));
    // Rows with goal 0 carry no goal: they split a figure into the program's share and the toolkit's, or
    // give the processor time, which other programs on the machine disturb less than the clock.
    const std::vector<Row> rows = {
        {"Batch overhead (" + encodes + " encodes vs. a shell loop)", "batch", "batch-ref", "seconds", 1.02},
        {"Batch: processor time, window vs. its encoders", "batch", "batch", "own_cpu_s", 0.015,
         "encoder_cpu_s"},
        {"Batch: processor time of the encoders (reference: with the shell)", "batch", "batch-ref",
         "encoder_cpu_s", 0},
        {"Stop at veryslow, H.264: answer to the window's close vs. SIGKILL to reaped", "stop-h264",
         "stop-h264-ref", "seconds", 0},
        {"Stop at veryslow, H.265: answer to the window's close vs. SIGKILL to reaped", "stop-h265",
         "stop-h265-ref", "seconds", 0},
        {"Start-up note, time (" + lines + " lines)", "note", "note-ref", "seconds", 1.2},
        {"Start-up note, peak memory", "note", "note-ref", "peak_kb", 1.2},
        scaling("Note scaling (" + lines2 + " vs. " + lines + " lines), ours over the toolkit's",
                "note-double", "note", "note-ref-double", "note-ref", "seconds", 1.05),
        {"Note scaling: ours", "note-double", "note", "seconds", 0},
        {"Note scaling: toolkit alone", "note-ref-double", "note-ref", "seconds", 0},
        scaling("Note scaling: processor time, ours over the toolkit's", "note-double", "note",
                "note-ref-double", "note-ref", "cpu_s", 0),
        {"Drop (" + drops1 + " paths vs. addItems + stat)", "drop", "drop-ref", "seconds", 1.5},
        scaling("Drop scaling (" + drops2 + " vs. " + drops1 + " paths), ours over the toolkit's",
                "drop-double", "drop", "drop-ref-double", "drop-ref", "seconds", 1.05),
        {"Drop scaling: ours", "drop-double", "drop", "seconds", 0},
        {"Drop scaling: toolkit alone", "drop-ref-double", "drop-ref", "seconds", 0},
        {"Delete (every other of " + entries1 + " entries vs. the rest put back by addItems)", "delete",
         "delete-ref", "seconds", 0},
        scaling("Delete scaling (" + entries2 + " vs. " + entries1 + " entries), ours over the toolkit's",
                "delete-double", "delete", "delete-ref-double", "delete-ref", "seconds", 1.05),
        {"Delete scaling: ours", "delete-double", "delete", "seconds", 0},
        {"Delete scaling: toolkit alone", "delete-ref-double", "delete-ref", "seconds", 0},
        {"Stop of an encoder that ignores the request (first request to the end vs. timeout --kill-after)",
         "stop", "stop-ref", "seconds", 1.05},
        {"Start-up, time (vs. the same controls built by hand)", "startup", "startup-controls", "seconds",
         1.05},
        {"Start-up, idle memory (vs. the same controls built by hand)", "startup", "startup-controls",
         "idle_kb", 1.05},
        {"Start-up, processor time vs. the same controls built by hand", "startup", "startup-controls",
         "cpu_s", 0},
        {"Start-up, instructions vs. the same controls built by hand (callgrind, one run)", "startup-count",
         "startup-controls-count", "instructions", 0},
        {"Start-up, time vs. an empty window", "startup", "startup-ref", "seconds", 0},
        {"Start-up, idle memory vs. an empty window", "startup", "startup-ref", "idle_kb", 0},
        {"Start-up, time: toolkit alone, one line of text vs. empty", "startup-text", "startup-ref",
         "seconds", 0},
        {"Start-up, idle memory: toolkit alone, one line of text vs. empty", "startup-text", "startup-ref",
         "idle_kb", 0},
        // A catalogue near the size limit costs the reading of its file, hostile or not: the first row
        // bounds that, the one against a catalogue of the same size shows that hostility adds nothing.
        {"Start-up with a hostile catalogue (" + hostileEntries + " translations on one " + hostileRun +
             "-byte run), time vs. with the German one",
         "startup-hostile-catalogue", "startup-catalogue", "seconds", 2},
        {"Start-up with a hostile catalogue, peak memory vs. with the German one",
         "startup-hostile-catalogue", "startup-catalogue", "peak_kb", 1.1},
        {"Start-up with a hostile catalogue, idle memory vs. with the German one",
         "startup-hostile-catalogue", "startup-catalogue", "idle_kb", 1.1},
        {"Start-up with a hostile catalogue, processor time vs. with the German one",
         "startup-hostile-catalogue", "startup-catalogue", "cpu_s", 0},
        {"Start-up with a hostile catalogue, time vs. with one of the same size, each string stored once",
         "startup-hostile-catalogue", "startup-large-catalogue", "seconds", 1.1},
        {"Start-up with a catalogue of the same size, each string stored once, time vs. with the German one",
         "startup-large-catalogue", "startup-catalogue", "seconds", 0},
    };

    std::erase_if(cases, [&](const Case& c) { return c.id.rfind(settings.only, 0) != 0; });
    const auto has = [&](const std::string& id) {
        return std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.id == id; });
    };

    int mostRuns = 1;
    for (const Case& c : cases) mostRuns = std::max(mostRuns, c.runs);
    const std::string loadBefore = loadAverage();
    for (int round = 0; round < sizes.rounds; ++round) {
        // Every other round backwards, so each pair runs A B, then B A; cases run more than once a round
        // take turns: A B A B.
        std::vector<Case*> order;
        for (int run = 0; run < mostRuns; ++run)
            for (Case& c : cases)
                if (run < c.runs && (round == 0 || !c.once)) order.push_back(&c);
        if (round % 2) std::reverse(order.begin(), order.end());
        std::fprintf(stderr, "round %d/%d\n", round + 1, sizes.rounds);
        for (Case* c : order) c->samples.push_back(c->measure());
    }

    const auto medianOf = [&](const std::string& id, const std::string& figure) {
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.id == id; });
        std::vector<double> values;
        for (const Sample& s : it->samples) {
            const auto value = s.find(figure);
            if (value == s.end()) throw std::runtime_error("no figure \"" + figure + "\" for " + id);
            values.push_back(value->second);
        }
        return median(values);
    };

    std::printf("Measured %s, %d rounds%s, %ld cores, load average %s before and %s after.\n\n",
                today().c_str(), sizes.rounds, settings.tiny ? " (tiny sizes, figures meaningless)" : "",
                sysconf(_SC_NPROCESSORS_ONLN), loadBefore.c_str(), loadAverage().c_str());
    std::printf("| Benchmark | Ours (median) | Reference (median) | Ratio | Goal | Met |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    int goals = 0;
    int met = 0;
    for (const Row& row : rows) {
        const bool scales = !row.oursBase.empty();
        if (!has(row.ours) || !has(row.reference) ||
            (scales && (!has(row.oursBase) || !has(row.referenceBase))))
            continue;
        const std::string& referenceFigure = row.referenceFigure.empty() ? row.figure : row.referenceFigure;
        double a = medianOf(row.ours, row.figure);
        double b = medianOf(row.reference, referenceFigure);
        if (scales) {
            a /= medianOf(row.oursBase, row.figure);
            b /= medianOf(row.referenceBase, referenceFigure);
        }
        const std::string figure = scales ? "growth" : row.figure;
        const double ratio = b > 0 ? a / b : 0;
        std::string goal = "-";
        std::string verdict = "(comparison)";
        if (row.goal > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "<= %.3g", row.goal);
            goal = text;
            ++goals;
            if (ratio <= row.goal) ++met;
            verdict = ratio <= row.goal ? "yes" : "**no**";
        }
        std::printf("| %s | %s | %s | %.3f | %s | %s |\n", row.benchmark.c_str(), shown(a, figure).c_str(),
                    shown(b, scales ? figure : referenceFigure).c_str(), ratio, goal.c_str(),
                    verdict.c_str());
    }
    std::printf("\n%d of %d goals met.\n", met, goals);
    std::fflush(stdout);

    if (settings.keep) {
        std::fprintf(stderr, "Files kept in %s\n", work.c_str());
    } else {
        fs::remove_all(work);
    }
    // Missed goals are reported, not failed: the figures of a shared machine are no verdict.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tiny") {
            settings.tiny = true;
        } else if (arg == "--keep") {
            settings.keep = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            settings.rounds = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            settings.only = argv[++i];
        } else if (arg == "--ffmpeg" && i + 1 < argc) {
            settings.ffmpeg = argv[++i];
        } else if (arg == "--valgrind" && i + 1 < argc) {
            settings.valgrind = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: bench_driver --ffmpeg PATH [--valgrind PATH] [--tiny] [--rounds N] [--only CASE] "
                "[--keep]\n");
            return 2;
        }
    }
    if (settings.ffmpeg.empty()) {
        std::fprintf(stderr, "bench_driver: --ffmpeg PATH is needed\n");
        return 2;
    }
    try {
        return runAll(settings);
    } catch (const std::exception& error) {
        std::fprintf(stderr,
                     "\nbench_driver: %s (the programs' messages are in the log bench.log of the "
                     "temporary folder, kept)\n",
                     error.what());
        return 1;
    }
}
