// Rules that must hold whatever the input, checked over the code and over everything it builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "RowName.h"
#include "core/ConversionOptions.h"
#include "core/Naming.h"
#include "core/TextFormat.h"

namespace vmc {
namespace {

// The code without its comments; string and character literals are kept.
std::string withoutComments(const std::string& code) {
    // A small state machine reads one character at a time with a look at the next one. Quotes open
    // a literal state so that comment markers inside text do not count: in "// not a comment" the
    // slashes are copied like any other characters.
    enum class State { Code, LineComment, BlockComment, String, Character } state = State::Code;
    std::string out;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Past the end the next character reads as NUL, so a lone slash or backslash at the end of
        // the input needs no case of its own.
        const char next = i + 1 < code.size() ? code[i + 1] : '\0';
        switch (state) {
            case State::Code:
                if (c == '/' && next == '/') {
                    state = State::LineComment;
                } else if (c == '/' && next == '*') {
                    state = State::BlockComment;
                    ++i;
                } else {
                    out += c;
                    if (c == '"') state = State::String;
                    if (c == '\'') state = State::Character;
                }
                break;
            case State::LineComment:
                if (c == '\n') {
                    // The line break that ends a line comment stays in the output, because
                    // includeProblems splits the result into lines and must not see two of them
                    // joined.
                    out += c;
                    state = State::Code;
                }
                break;
            case State::BlockComment:
                if (c == '*' && next == '/') {
                    out += ' ';
                    state = State::Code;
                    ++i;
                }
                break;
            case State::String:
            case State::Character:
                out += c;
                // A backslash takes the next character along unseen, so an escaped quote does not
                // end the literal and an escaped backslash does not escape the quote after it.
                if (c == '\\') {
                    out += next;
                    ++i;
                } else if (c == (state == State::String ? '"' : '\'')) {
                    // A literal ends at its own kind of quote; an apostrophe inside a string, or a
                    // double quote inside a character literal, is plain content.
                    state = State::Code;
                }
                break;
        }
    }
    return out;
}

// The cast matters because isalnum is undefined for negative values, which bytes of non-ASCII text
// have where char is signed.
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Calls that run a shell or look a program up along PATH, and texts that name a shell. Only the
// platform layer starts a program, always by its full path and from an argument list.
std::vector<std::string> shellUses(const std::string& source) {
    static const std::vector<std::string> kCalls = {
        "system",        "_wsystem",        "popen",   "_popen",       "_wpopen",
        "execlp",        "execvp",          "execvpe", "posix_spawnp", "ShellExecuteA",
        "ShellExecuteW", "ShellExecuteExW", "WinExec", "QProcess"};
    static const std::vector<std::string> kTexts = {"/bin/sh", "/bin/bash", "cmd.exe", "cmd /c",
                                                    "powershell"};
    const std::string code = withoutComments(source);
    // Findings come in the order of the two tables, calls first, not in the order of the source. A
    // call is listed once for each place it is used, a text once however often it occurs.
    std::vector<std::string> found;
    for (const std::string& call : kCalls) {
        for (std::size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
            // The character before must not belong to a longer name, so _popen is not reported a
            // second time as popen. A colon is let through, which is how std::system is still
            // found.
            if (at > 0 && (isWordCharacter(code[at - 1]) || code[at - 1] == '.')) continue;  // a member
            std::size_t after = at + call.size();
            // The same check on the right side: execvp at the start of execvpe is passed over here
            // and found under its own entry.
            if (after < code.size() && isWordCharacter(code[after])) continue;
            while (after < code.size() && code[after] == ' ') ++after;
            // A function name counts when an opening parenthesis follows, with or without spaces
            // between, so the variable in "bool system = true" is left out. QProcess is a type and
            // counts wherever it is named.
            if (call == "QProcess" || (after < code.size() && code[after] == '(')) found.push_back(call);
        }
    }
    // These are searched as plain text, case included, and are found inside string literals
    // because withoutComments keeps those.
    for (const std::string& text : kTexts) {
        if (code.find(text) != std::string::npos) found.push_back(text);
    }
    return found;
}

struct ShellRow {
    const char* name;
    const char* code;
    // The expected result in the order shellUses gives it; empty means nothing may be reported.
    std::vector<std::string> found;
};
// GoogleTest finds this overload through the row's namespace and prints the row's name in place of
// its raw bytes.
void PrintTo(const ShellRow& r, std::ostream* os) { *os << r.name; }

const ShellRow kShellRows[] = {
    {"a call", "int r = std::system(\"ls\");", {"system"}},
    {"a call with a space", "FILE* f = popen (cmd, \"r\");", {"popen"}},
    {"a shell named in a string", "const char* sh = \"/bin/sh\";", {"/bin/sh"}},
    {"a search along PATH", "execvp(argv[0], argv);", {"execvp"}},
    {"in a line comment", "// posix_spawnp(...) would search PATH", {}},
    {"in a block comment", "/* system(\"x\") */ int a;", {}},
    {"a comment marker inside a string", "const char* s = \"// not a comment\"; system(s);", {"system"}},
    {"a member of the same name", "attributes.system(); bool system = true;", {}},
    {"the allowed start", "::execve(setUp.program, setUp.argv, setUp.envp);", {}},
};

class ShellFinder : public testing::TestWithParam<ShellRow> {};

TEST_P(ShellFinder, SeesCallsAndNotComments) {
    const ShellRow& r = GetParam();
    EXPECT_EQ(shellUses(r.code), r.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShellFinder, testing::ValuesIn(kShellRows), test::ByRowName());

TEST(NoShell, NoSourceStartsAShell) {
    const std::filesystem::path root = std::filesystem::path(VMC_SOURCE_DIR) / "src";
    // A scan that reads no files would pass without checking anything. This flag turns true once
    // the one expected process start has been read, which shows that the scan got as far as the
    // platform layer.
    bool sawTheStart = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        // Folders are walked into by the iterator itself; here they are skipped along with files
        // that are not C++ sources or headers.
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(shellUses(text.str()), std::vector<std::string>{}) << entry.path();
        if (entry.path().filename() == "Process.cpp" && text.str().find("::execve(") != std::string::npos)
            sawTheStart = true;
    }
    EXPECT_TRUE(sawTheStart) << "the scan did not reach the platform layer under " << root;
}

// The layers from the bottom up; a file may include only from its own layer and those below it, and the
// two lowest see no toolkit at all.
const std::vector<std::string> kLayers = {"platform", "core", "gui", "app"};

int layerOf(const std::string& name) {
    for (std::size_t i = 0; i < kLayers.size(); ++i)
        if (kLayers[i] == name) return static_cast<int>(i);
    // An unknown name ranks below every layer. An include such as sys/types.h therefore never
    // counts as coming from above.
    return -1;
}

// The problems with one file's includes, given the layer it sits in.
std::vector<std::string> includeProblems(int layer, const std::string& source) {
    std::vector<std::string> problems;
    // Comments go first, so an include that is commented out is not reported.
    std::istringstream lines(withoutComments(source));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#') continue;
        // Blanks may stand before the hash and between the hash and the word, so both are skipped
        // before the word is compared.
        const std::size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
        const std::size_t open = line.find_first_of("\"<", word + 7);
        // An include that names its header through a macro has neither quote nor bracket and is
        // passed over.
        if (open == std::string::npos) continue;
        const std::size_t close = line.find_first_of("\">", open + 1);
        // For #include "core/Batch.h" the opening quote is at 9 and the closing one at 22, which
        // leaves the 12 characters between them.
        const std::string target = line.substr(open + 1, close - open - 1);
        const int from = layerOf(target.substr(0, target.find('/')));
        // The first folder decides the rank: gui/MainForm.h has rank 2 and is a problem for core
        // with rank 1. Without a slash there is no folder to judge, so the name alone is not held
        // against the file.
        if (target.find('/') != std::string::npos && from > layer) problems.push_back(target);
        // A toolkit header is taken to be one in angle brackets that starts with Q and a capital,
        // which matches QString but not the standard header queue.
        const bool toolkit = line[open] == '<' && target.size() > 1 && target[0] == 'Q' &&
                             std::isupper(static_cast<unsigned char>(target[1]));
        if (toolkit && layer < layerOf("gui")) problems.push_back(target);
    }
    return problems;
}

struct IncludeRow {
    const char* name;
    // The layer by name; the test turns it into its rank with layerOf.
    const char* layer;
    const char* code;
    std::vector<std::string> found;
};
void PrintTo(const IncludeRow& r, std::ostream* os) { *os << r.name; }

const IncludeRow kIncludeRows[] = {
    {"own layer", "core", "#include \"core/Batch.h\"", {}},
    {"a layer below", "gui", "#include \"core/Batch.h\"\n#include \"platform/Process.h\"", {}},
    {"a layer above", "core", "#include \"gui/MainForm.h\"", {"gui/MainForm.h"}},
    {"the program from the window", "gui", "#include \"app/Program.h\"", {"app/Program.h"}},
    {"spaces around the hash", "platform", "  #  include \"core/Naming.h\"", {"core/Naming.h"}},
    {"the toolkit in the core", "core", "#include <QString>", {"QString"}},
    {"the toolkit in the window", "gui", "#include <QString>", {}},
    {"a standard header", "platform", "#include <string>", {}},
    {"in a comment", "platform", "// #include \"core/Batch.h\"", {}},
};

class IncludeFinder : public testing::TestWithParam<IncludeRow> {};

TEST_P(IncludeFinder, SeesIncludesFromAbove) {
    const IncludeRow& r = GetParam();
    EXPECT_EQ(includeProblems(layerOf(r.layer), r.code), r.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, IncludeFinder, testing::ValuesIn(kIncludeRows), test::ByRowName());

TEST(Layers, NoFileIncludesFromALayerAbove) {
    const std::filesystem::path root = std::filesystem::path(VMC_SOURCE_DIR) / "src";
    std::vector<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        // The first part of the path below src is the layer, so core/Batch.cpp gives core. A file
        // lying directly in src gives its own name, which is no layer and fails the check below.
        const std::string folder = std::filesystem::relative(entry.path(), root).begin()->string();
        const int layer = layerOf(folder);
        EXPECT_NE(layer, -1) << entry.path() << " sits in no layer";
        if (std::find(seen.begin(), seen.end(), folder) == seen.end()) seen.push_back(folder);
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(includeProblems(layer, text.str()), std::vector<std::string>{}) << entry.path();
    }
    // Each folder is noted once, and one outside the list has already failed above, so equal
    // counts mean that every layer had at least one file scanned.
    EXPECT_EQ(seen.size(), kLayers.size()) << "the scan did not see every layer under " << root;
}

// Every choice the option lists allow, picked as a user would: codec x resolution x quality x preset.
std::vector<ConversionChoices> everyChoice() {
    ConversionOptions options;
    options.createTablesAndSelectCodec();
    options.finishStartup("Same as Source");
    std::vector<ConversionChoices> all;
    for (std::size_t codec = 0; codec < kCodecCount; ++codec) {
        options.pickCodec(static_cast<std::int32_t>(codec));
        // The list sizes are read again on each pass, after the outer picks, so the loops follow
        // lists that change with the codec or the resolution.
        for (std::size_t res = 0; res < options.resolutionList().items.size(); ++res) {
            options.pickResolution(static_cast<std::int32_t>(res));
            for (std::size_t q = 0; q < options.qualityList().items.size(); ++q) {
                options.pickQuality(static_cast<std::int32_t>(q));
                for (std::size_t preset = 0; preset < options.speedList().items.size(); ++preset) {
                    options.pickSpeed(static_cast<std::int32_t>(preset));
                    // The text given here carries a quoted -y as well, so the attempt to smuggle
                    // in an option does not rest on the source alone. Each combination of picks
                    // must yield a value, since the result is dereferenced at once.
                    all.push_back(*options.choices("/out \"-y\""));
                }
            }
        }
    }
    return all;
}

// How many arguments a command for these choices has: each path is one, whatever it holds.
std::size_t argumentCount(const ConversionChoices& c) {
    // Any position but the first adds two arguments, so H264 comes to 11 or 13 and ProRes422 to 9
    // or 11. For H265 the count stays 11 whatever the size.
    const std::size_t sized = c.resolutionPosition == 0 ? 0 : 2;
    switch (c.codec) {
        case Codec::H264:
            return 11 + sized;
        case Codec::H265:
            return 11;
        case Codec::ProRes422:
            return 9 + sized;
    }
    // Reached by a codec without a case above; the count of 0 then fails against any command that
    // has arguments. A new codec needs its own case here.
    return 0;
}

// Sources that try to smuggle in options, each with every choice, in both path styles.
struct SmuggledRow {
    const char* name;
    std::string source;
};
void PrintTo(const SmuggledRow& r, std::ostream* os) { *os << r.name; }

const SmuggledRow kSmuggledRows[] = {
    {"an option as the name", "/v/-y.mp4"},
    {"an option between spaces", "/v/ -y .mp4"},
    {"an option between quotes", "/v/a\" -y \"b.mp4"},
    {"options between doubled quotes", "/v/a\"\" -y -i \"\"b.mov"},
    {"a quoted option as the name", "/v/\"-y\".wmv"},
    {"an option between line breaks", "/v/line\n-y\n.mp4"},
    {"an option without an extension", "/v/-y"},
    {"options in a Windows name", "C:\\v\\-y -f null -.mp4"},
};

// Each source is paired with both path styles, so the 8 rows make 16 tests, and each of those runs
// through all the choices.
class ArgumentList : public testing::TestWithParam<std::tuple<SmuggledRow, PathStyle>> {};

TEST_P(ArgumentList, HasNoOverwriteAndOneArgumentPerPath) {
    const auto& [row, style] = GetParam();
    const std::string& source = row.source;
    for (const ConversionChoices& c : everyChoice()) {
        const std::size_t expected = argumentCount(c);
        SCOPED_TRACE(testing::Message()
                     << "codec " << static_cast<int>(c.codec) << " size " << c.resolutionText << " quality "
                     << c.qualityText << " preset " << c.presetText);
        // The time is a fixed empty value, so the planned command does not depend on when the test
        // runs.
        const std::vector<std::string> list =
            planConversion("/w", source, c, LocalTime{}, style).call.arguments;
        EXPECT_EQ(list.size(), expected);
        // Skipping just this combination, where an assertion would end the test, lets the
        // remaining ones still be checked.
        if (list.size() != expected) continue;  // the rest would read past the list
        // The source must arrive as one argument and byte for byte, with its quotes, spaces and
        // line breaks; a path split at a blank would also change the count above.
        EXPECT_EQ(list[1], source);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The source sits at index 1 and the other path comes last. Both may contain -y as
            // part of a name, so they are exempt, while every other argument must not equal it.
            if (i == 1 || i + 1 == list.size()) continue;  // the two paths
            EXPECT_NE(list[i], "-y");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ArgumentList,
                         testing::Combine(testing::ValuesIn(kSmuggledRows),
                                          testing::Values(PathStyle::Posix, PathStyle::Windows)),
                         [](const testing::TestParamInfo<std::tuple<SmuggledRow, PathStyle>>& row) {
                             // The parameter is a tuple here, so the name is put together by hand.
                             // The style is added because each row appears twice and GoogleTest
                             // needs distinct test names.
                             return test::rowName(
                                 std::string(std::get<0>(row.param).name) +
                                 (std::get<1>(row.param) == PathStyle::Posix ? ", POSIX" : ", Windows"));
                         });

struct OneLineRow {
    const char* name;
    // A std::string, because one row holds a NUL in the middle and is built with an explicit
    // length of 4; a plain C string would end at the NUL.
    std::string text;
    std::string shown;
};
void PrintTo(const OneLineRow& r, std::ostream* os) { *os << r.name; }

// Control characters turn into visible symbols at U+2400 plus their code, so a line feed, 0x0A,
// shows as U+240A. Delete has its own symbol, and the Unicode line breaks share U+2424. Tabs,
// other text and incomplete UTF-8 sequences must come through unchanged.
const OneLineRow kOneLineRows[] = {
    {"plain text unchanged", "\"/w/ffmpeg.exe\"  -i \"/v/a b.mp4\"", "\"/w/ffmpeg.exe\"  -i \"/v/a b.mp4\""},
    {"line feed", "a\nb", "a\u240Ab"},
    {"carriage return", "a\rb", "a\u240Db"},
    {"NUL and escape", std::string("a\0b\x1b", 4), "a\u2400b\u241B"},
    {"tab is kept", "a\tb", "a\tb"},
    {"delete", "a\x7f", "a\u2421"},
    {"next line, line and paragraph separators", "a\u0085b\u2028c\u2029d", "a\u2424b\u2424c\u2424d"},
    {"other non-ASCII unchanged", "Übersicht 日本語 😀", "Übersicht 日本語 😀"},
    {"bytes that are no UTF-8 unchanged", "\xc2\xe2\x80", "\xc2\xe2\x80"},
};

class LogEntry : public testing::TestWithParam<OneLineRow> {};

TEST_P(LogEntry, StaysOneLine) {
    const OneLineRow& r = GetParam();
    EXPECT_EQ(oneLine(r.text), r.shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, LogEntry, testing::ValuesIn(kOneLineRows), test::ByRowName());

}  // namespace
}  // namespace vmc
