/*
 * Runs the platform layer against a real Windows system or Wine: text conversion, file attributes
 * and state, private folders, guarded removal, name claims, whole-file reads, the clock and
 * starting the encoder. The file tests work in a fresh folder per test whose name has spaces and
 * letters outside ASCII, so each path also exercises the conversion. The encoder tests copy a fake
 * encoder there as ffmpeg.exe, steer it through environment variables, start it with the call the
 * batch would plan, and read from its log what arrived. Setting the variables and the working
 * directory therefore has to come before the call is built and started.
 */
#include "platform/File.h"
#include "platform/FileAttributes.h"
#include "platform/PrivateFiles.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/windows/FileIdentity.h"
#include "platform/windows/Utf.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ChoicesFor.h"
#include "RowName.h"
#include "ScopedEnvironment.h"
#include "StartFailureCheck.h"
#include "TemporaryFolder.h"
#include "WorkedExamples.h"
#include "core/Batch.h"
#include "core/Naming.h"
#include "core/SourceList.h"
#include "fake_encoder_win/FakeEncoderWin.h"

namespace vmc::platform {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using test::pathOf;

// Converts text that a test knows to be valid. A failed conversion is recorded and gives an empty
// string, so the caller runs on without reading an empty optional.
std::wstring wide(const std::string& utf8) {
    const std::optional<std::wstring> text = widen(utf8);
    EXPECT_TRUE(text.has_value()) << utf8;
    return text.value_or(std::wstring());
}

// Wine exports this function from its ntdll and Windows does not. The module is loaded in every
// process, so looking it up needs no load or release.
bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// A fresh folder per test, with a space and letters outside ASCII in its name.
class WindowsFiles : public test::TemporaryFolder {
protected:
    WindowsFiles() : TemporaryFolder("vmc Übung 日本 ") {}

    // With attributes, and by the wide API: some names are deliberately no UTF-8.
    std::string file(const std::string& name, const std::string& bytes = "x", DWORD flags = 0) const {
        const std::string p = path(name);
        // CREATE_NEW fails if the name is already there, so a test cannot overwrite a file it made
        // earlier without noticing.
        const HANDLE h = ::CreateFileW(wide(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ::CloseHandle(h);
        // Attributes go on last, once the bytes are written and the handle is closed, so a
        // read-only flag cannot get in the way of the writing. Zero leaves them as the system set
        // them.
        if (flags != 0) {
            EXPECT_TRUE(::SetFileAttributesW(wide(p).c_str(), flags)) << p;
        }
        return p;
    }

    // CreateDirectoryW takes no attributes, so a hidden or system folder needs the second call.
    // The parent has to exist already.
    std::string folder(const std::string& name, DWORD flags = 0) const {
        const std::string p = path(name);
        EXPECT_TRUE(::CreateDirectoryW(wide(p).c_str(), nullptr)) << p;
        if (flags != 0) {
            EXPECT_TRUE(::SetFileAttributesW(wide(p).c_str(), flags)) << p;
        }
        return p;
    }
};

// The same text in both encodings, compared in both directions.
struct RoundTripRow {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};
void PrintTo(const RoundTripRow& r, std::ostream* os) { *os << r.name; }

// The wide side is written in escapes, so it shows the exact code units. The last row is U+1F600:
// less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits
// 0x200 give DE00.
const RoundTripRow kRoundTripRows[] = {
    {"empty", "", L""},
    {"ASCII path", R"(C:\Tools\Conv)", LR"(C:\Tools\Conv)"},
    {"two-byte letters", "Grüße", L"Gr\u00fc\u00dfe"},
    {"three-byte letters", "日本", L"\u65e5\u672c"},
    {"outside the BMP, a surrogate pair", "😀", L"\xd83d\xde00"},
};

class UtfRoundTrip : public testing::TestWithParam<RoundTripRow> {};

TEST_P(UtfRoundTrip, GivesBackTheText) {
    const RoundTripRow& r = GetParam();
    EXPECT_EQ(widen(r.utf8), r.utf16);
    EXPECT_EQ(narrow(r.utf16), r.utf8);
}

INSTANTIATE_TEST_SUITE_P(Rows, UtfRoundTrip, testing::ValuesIn(kRoundTripRows), test::ByRowName());

// Text that must be refused, with the last-error code that widen has to leave behind.
struct NoWideFormRow {
    const char* name;
    std::string utf8;
    DWORD error;
};
void PrintTo(const NoWideFormRow& r, std::ostream* os) { *os << r.name; }

// The NUL row passes its length, 8 + 1 + 8 = 17, because the string would otherwise end at the
// NUL. The overlong row adds its b separately, as the hex escape before it would take that letter
// in as a digit.
const NoWideFormRow kNoWideFormRows[] = {
    {"a byte that starts no character", "clip\xff.mp4", ERROR_NO_UNICODE_TRANSLATION},
    {"a character cut short", "clip\xc3", ERROR_NO_UNICODE_TRANSLATION},
    {"an overlong slash", std::string("a\xc0\xaf") + "b", ERROR_NO_UNICODE_TRANSLATION},
    {"a NUL that would end the wide text early", std::string("real.mp4\0fake.mp4", 17),
     ERROR_INVALID_PARAMETER},
};

class TextWithoutAnExactWideForm : public testing::TestWithParam<NoWideFormRow> {};

TEST_P(TextWithoutAnExactWideForm, IsRefused) {
    const NoWideFormRow& r = GetParam();
    ::SetLastError(0);
    EXPECT_EQ(widen(r.utf8), std::nullopt);
    // The code was cleared before the call, so a match must come from widen. It has to be read
    // before another system call can overwrite it.
    EXPECT_EQ(::GetLastError(), r.error);
}

INSTANTIATE_TEST_SUITE_P(Rows, TextWithoutAnExactWideForm, testing::ValuesIn(kNoWideFormRows),
                         test::ByRowName());

// Turns an answer into one string, so a row can state its expectation as a few words and a
// mismatch is readable. The words always come in the order directory, hidden, system.
std::string describe(const std::optional<FileAttributes>& attributes) {
    if (!attributes) return "unreadable";
    std::string text;
    if (attributes->directory) text += " directory";
    if (attributes->hidden) text += " hidden";
    if (attributes->system) text += " system";
    // Each word was added with a space before it, so " hidden system" loses its first character
    // here.
    return text.empty() ? "plain" : text.substr(1);
}

// The row type names the fixture, and the fixture's base needs the complete row type. This
// declaration breaks the circle, since a reference parameter can name a class that is not yet
// defined.
class FileAttributesOnWindows;

struct AttributeRow {
    const char* name;
    std::function<std::string(const FileAttributesOnWindows&)>
        make;  // creates what the row needs, gives the path
    const char* expected;
};
void PrintTo(const AttributeRow& r, std::ostream* os) { *os << r.name; }

class FileAttributesOnWindows : public WindowsFiles, public testing::WithParamInterface<AttributeRow> {
public:
    // A member function because the lambdas call file and folder, which are protected in
    // WindowsFiles and out of reach for a table outside the class.
    static std::vector<AttributeRow> rows();
};

std::vector<AttributeRow> FileAttributesOnWindows::rows() {
    return {
        {"plain file", [](const FileAttributesOnWindows& t) { return t.file("clip.mp4"); }, "plain"},
        {"hidden file",
         [](const FileAttributesOnWindows& t) { return t.file("clip.mp4", "x", FILE_ATTRIBUTE_HIDDEN); },
         "hidden"},
        {"system file",
         [](const FileAttributesOnWindows& t) { return t.file("clip.mp4", "x", FILE_ATTRIBUTE_SYSTEM); },
         "system"},
        {"hidden system file",
         [](const FileAttributesOnWindows& t) {
             return t.file("clip.mp4", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         },
         "hidden system"},
        {"read-only archived file",
         [](const FileAttributesOnWindows& t) {
             // Read-only and archive are set but have no flag in the answer, so the file still
             // counts as plain.
             return t.file("clip.mp4", "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
         },
         "plain"},
        {"folder", [](const FileAttributesOnWindows& t) { return t.folder("out"); }, "directory"},
        {"hidden system folder",
         [](const FileAttributesOnWindows& t) {
             return t.folder("out", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
         },
         "directory hidden system"},
        {"plain file in a hidden folder",
         [](const FileAttributesOnWindows& t) {
             // Only the folder is hidden. The answer for the file inside must not take that over.
             t.folder("stash", FILE_ATTRIBUTE_HIDDEN);
             return t.file("stash\\clip.mp4");
         },
         "plain"},
        {"non-ASCII name",
         [](const FileAttributesOnWindows& t) {
             return t.file("Grüße_日本😀.mov", "x", FILE_ATTRIBUTE_HIDDEN);
         },
         "hidden"},
        {"forward slashes name the same file",
         [](const FileAttributesOnWindows& t) {
             // The file is created with backslashes and queried with forward slashes, which the
             // Windows file functions accept as separators.
             std::string p = t.file("clip.mp4", "x", FILE_ATTRIBUTE_SYSTEM);
             for (char& c : p) {
                 if (c == '\\') c = '/';
             }
             return p;
         },
         "system"},
        {"missing file", [](const FileAttributesOnWindows& t) { return t.path("missing.mp4"); },
         "unreadable"},
        {"missing folder on the way",
         [](const FileAttributesOnWindows& t) { return t.path("nowhere\\clip.mp4"); }, "unreadable"},
        {"empty path", [](const FileAttributesOnWindows&) { return std::string(); }, "unreadable"},
        {"NUL inside names another file",
         [](const FileAttributesOnWindows& t) {
             // real.mp4 exists, so a conversion that stopped at the NUL would find it and report a
             // plain file.
             return t.file("real.mp4") + std::string(1, '\0') + "fake.mp4";
         },
         "unreadable"},
        {"bytes that are no UTF-8 never match a replacement character",
         [](const FileAttributesOnWindows& t) {
             // Creates the file that a lenient conversion would reach: replacing the stray byte FF
             // with U+FFFD would turn the path returned below into exactly this name.
             t.file("a\xef\xbf\xbd.mp4");  // U+FFFD
             return t.path("a\xff.mp4");
         },
         "unreadable"},
    };
}

TEST_P(FileAttributesOnWindows, AreWhatTheSystemSays) {
    const AttributeRow& r = GetParam();
    EXPECT_EQ(describe(queryFileAttributes(r.make(*this))), r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileAttributesOnWindows, testing::ValuesIn(FileAttributesOnWindows::rows()),
                         test::ByRowName());

// Joins the real attribute query to the source list, with no table of invented answers between
// them.
TEST_F(WindowsFiles, DropsOfRealFiles) {
    const std::string plain = file("Grüße_日本.MOV");
    const std::string readOnly = file("read-only.mp4", "x", FILE_ATTRIBUTE_READONLY);
    const std::string hidden = file("hidden.mp4", "x", FILE_ATTRIBUTE_HIDDEN);
    const std::string system = file("system.wmv", "x", FILE_ATTRIBUTE_SYSTEM);
    const std::string renders = folder("renders", FILE_ATTRIBUTE_HIDDEN);

    SourceList list;
    // One hidden folder on its own still becomes the output folder.
    list.acceptDrop({renders});
    EXPECT_EQ(list.outputFolder(), renders);
    // Six paths make this a drop of candidates: the hidden file, the folder, the system file and
    // the missing path fall out. The read-only file and the plain one stay in the order dropped,
    // and the folder among them does not replace the output folder.
    list.acceptDrop({hidden, readOnly, folder("other"), system, plain, path("gone.mp4")});
    EXPECT_EQ(list.paths(), (std::vector<std::string>{readOnly, plain}));
    EXPECT_EQ(list.outputFolder(), renders);
}

// Sets the last write time in 100-nanosecond ticks since 1601. A failed ASSERT leaves only this
// helper, not the test that called it.
void setWriteTime(const std::string& path, std::uint64_t ticks) {
    // The right to write attributes is all that SetFileTime needs, so the content is not opened
    // for writing.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME holds the 64-bit count as two 32-bit halves, the low one first.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &time));
    ::CloseHandle(h);
}

TEST_F(WindowsFiles, FileStateSeesSizeAndWriteTime) {
    // 5 March 2024 07:08:09 UTC, in 100-nanosecond ticks since 1601 and in seconds since 1970.
    constexpr std::uint64_t kTicksTo1970 = 116444736000000000;
    constexpr std::int64_t kSeconds = 1709622489;
    // The extra 1234567 ticks are 0.1234567 seconds, which must come back as 123456700 ns. An
    // answer rounded to whole seconds or milliseconds would fail.
    const std::uint64_t ticks = kTicksTo1970 + kSeconds * 10000000 + 1234567;

    const std::string p = file("clip.mov", "hello");
    setWriteTime(p, ticks);
    const std::optional<FileState> first = fileState(p);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 5u);
    EXPECT_EQ(first->modifiedNs, kSeconds * 1000000000 + 123456700);

    // 10000000 ticks are one second, so the difference below has to be 1000000000 ns. The size
    // stays the same, which leaves the time alone to make the two states unequal.
    setWriteTime(p, ticks + 10000000);
    const std::optional<FileState> later = fileState(p);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->modifiedNs - first->modifiedNs, 1000000000);
    EXPECT_NE(later, first);

    // Sparse, so the size needs the high half of the answer without using the disk.
    const std::string big = file("big.mov", "");
    const HANDLE h = ::CreateFileW(wide(big).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    // 5 GiB and 3 bytes is 0x140000003: high half 1, low half 0x40000003. Dropping the high half
    // would report 1 GiB and 3 bytes.
    end.QuadPart = (std::int64_t{5} << 30) + 3;
    // SetEndOfFile puts the end at the current file position, so the pointer has to be moved there
    // first.
    EXPECT_TRUE(::SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(::SetEndOfFile(h));
    ::CloseHandle(h);
    const std::optional<FileState> bigState = fileState(big);
    ASSERT_TRUE(bigState.has_value());
    EXPECT_EQ(bigState->size, (std::uint64_t{5} << 30) + 3);

    EXPECT_EQ(fileState(path("missing.mov")), std::nullopt);
    // The part before the NUL names an existing file, so a path cut short there would wrongly give
    // a state.
    EXPECT_EQ(fileState(p + std::string(1, '\0') + "x"), std::nullopt);
}

// Takes one private folder through its whole life. The inner block ends that life, so the check
// after it sees what the destructor left on disk.
TEST_F(WindowsFiles, PrivateFolderIsHeldAndItsFilesHandledByName) {
    std::string made;
    {
        const std::unique_ptr<PrivateFolder> folder = PrivateFolder::create("vmc-test");
        ASSERT_TRUE(folder);
        // Copied out because the folder object is gone by the time the path is checked after the
        // block.
        made = folder->path();
        const std::string report = folder->createFile("Bericht 映像.log");
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(folder->createFile("Bericht 映像.log"), "") << "never a name that is taken";
        // Share mode 0 asks for sole use, so this open also shows that createFile left no reading
        // or writing handle open on the file.
        const HANDLE h =
            ::CreateFileW(wide(report).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(h, "line one\r\n", 10, &written, nullptr);
        ::CloseHandle(h);
        std::string read;
        // Appends whatever the callback is given, so the check holds whether the bytes come in one
        // piece or in several.
        EXPECT_TRUE(folder->readFile("Bericht 映像.log", [&](std::string_view bytes) { read += bytes; }));
        EXPECT_EQ(read, "line one\r\n");
        EXPECT_TRUE(folder->reachable());
        // Held without delete sharing: nothing can take its name while the program has it.
        EXPECT_FALSE(::MoveFileW(wide(made).c_str(), wide(path("moved")).c_str()));
        EXPECT_TRUE(folder->removeFile("Bericht 映像.log"));
        EXPECT_EQ(::GetFileAttributesW(wide(report).c_str()), INVALID_FILE_ATTRIBUTES);
        // Left behind on purpose: Windows refuses to remove a folder that is not empty, so the
        // destructor has to delete this file before the folder.
        ASSERT_FALSE(folder->createFile("left.log").empty());
    }
    EXPECT_EQ(::GetFileAttributesW(wide(made).c_str()), INVALID_FILE_ATTRIBUTES)
        << "removed with what it made";
}

// Declared ahead for the same circle as above: the row names the fixture, whose base needs the
// row.
class HeldFileRemovalOnWindows;

// One arrangement of files around out.mp4, the name that removal is asked to delete, with the
// outcome and a file whose content must survive it.
struct HeldRemovalRow {
    const char* name;
    std::function<HeldFile(const HeldFileRemovalOnWindows&)>
        arrange;       // puts something, or nothing, at out.mp4
    bool removed;      // and out.mp4 is gone; otherwise whatever is there stays
    const char* kept;  // a file that must keep its bytes: another one, or the link's target
    const char* keptBytes;
};
void PrintTo(const HeldRemovalRow& r, std::ostream* os) { *os << r.name; }

class HeldFileRemovalOnWindows : public WindowsFiles, public testing::WithParamInterface<HeldRemovalRow> {
public:
    using WindowsFiles::file;
    using WindowsFiles::path;

    // Held as the watch holds the encoder's output: every other opener let in.
    HeldFile hold(const std::string& name) const {
        // The handle passes to the HeldFile built below, which closes it at the end of its life.
        // The identity is read through that same handle, so the two cannot belong to different
        // files.
        const HANDLE h = openForIdentity(wide(path(name)));
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(::GetFileInformationByHandle(h, &info)) << name;
        return HeldFile(reinterpret_cast<std::intptr_t>(h), identityOf(info));
    }
    static std::vector<HeldRemovalRow> rows();
};

std::vector<HeldRemovalRow> HeldFileRemovalOnWindows::rows() {
    return {
        {"the held file itself",
         [](const HeldFileRemovalOnWindows& t) {
             t.file("out.mp4", "partial");
             t.file("other.mp4", "theirs");
             return t.hold("out.mp4");
         },
         true, "other.mp4", "theirs"},
        {"another file",
         [](const HeldFileRemovalOnWindows& t) {
             t.file("real.mp4", "partial");
             t.file("out.mp4", "theirs");
             // Holds real.mp4 while out.mp4 is a different file. Removal has to compare
             // identities, since the name alone would lead it to delete the wrong one.
             return t.hold("real.mp4");
         },
         false, "out.mp4", "theirs"},
        {"a link to the held file",
         [](const HeldFileRemovalOnWindows& t) {
             t.file("real.mp4", "partial");
             const std::wstring link = wide(t.path("out.mp4"));
             // Wine 8 says it made the link, and makes none.
             const bool made = ::CreateSymbolicLinkW(link.c_str(), wide(t.path("real.mp4")).c_str(),
                                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
             const DWORD attributes = ::GetFileAttributesW(link.c_str());
             // A link counts as made only if the name exists and shows as a reparse point.
             // Otherwise an empty HeldFile is returned, which the test body takes as the sign to
             // skip the row.
             if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
                 (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                 return HeldFile();
             // Following the link would lead to the held file, so the identities would match. The
             // row expects removal to refuse even so and the target to keep its bytes.
             return t.hold("real.mp4");
         },
         false, "real.mp4", "partial"},
        {"an identity with nothing held open",
         [](const HeldFileRemovalOnWindows& t) {
             t.file("out.mp4", "partial");
             // Copies the identity out of a temporary HeldFile, whose handle closes at the end of
             // the statement. The identity still matches out.mp4, but without an open handle the
             // match is not enough for removal.
             return HeldFile(t.hold("out.mp4").identity());
         },
         false, "out.mp4", "partial"},
    };
}

TEST_P(HeldFileRemovalOnWindows, TakesOnlyTheHeldFile) {
    const HeldRemovalRow& r = GetParam();
    bool removed = false;
    {
        // Lives only in this block, because a file marked for deletion keeps its name until its
        // last handle closes. The checks on the disk have to come after that.
        const HeldFile held = r.arrange(*this);
        // Neither a handle nor an identity marks the row that could not make its link. The row
        // with an identity alone has a value here and so is not skipped.
        if (!held.kept() && held.identity() == FileIdentity{})
            GTEST_SKIP() << "no link that shows as one can be made here";
        removed = removeHeldFile(path("out.mp4"), held);
    }
    // The file goes once its last handle, the held one included, is closed.
    EXPECT_EQ(removed, r.removed);
    // The name must be gone exactly when removal reported success. In the link row this looks at
    // the link itself, as the call does not follow it.
    EXPECT_EQ(::GetFileAttributesW(wide(path("out.mp4")).c_str()) == INVALID_FILE_ATTRIBUTES, r.removed);
    std::string bytes;
    EXPECT_EQ(readRegularFile(path(r.kept), bytes), ReadStatus::Complete);
    EXPECT_EQ(bytes, r.keptBytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldFileRemovalOnWindows, testing::ValuesIn(HeldFileRemovalOnWindows::rows()),
                         test::ByRowName());

// Claims the same output name under different spellings. A claim that is not stored in a variable
// ends with its statement, so it cannot block the next line.
TEST_F(WindowsFiles, NameClaimsMeetWhateverTheLetterCase) {
    NameClaim first = NameClaim::take(path("clip.mp4"));
    EXPECT_EQ(first.state(), ClaimState::Held);
    // Differs from the held name only in letter case, and Windows file names do not tell such
    // spellings apart, so both would write to the same output.
    EXPECT_EQ(NameClaim::take(path("CLIP.MP4")).state(), ClaimState::Taken);
    EXPECT_EQ(NameClaim::take(path("other.mp4")).state(), ClaimState::Held);
    // Releases the claim by hand, as the variable lives to the end of the test; the same name has
    // to be free again on the next line.
    first.release();
    EXPECT_EQ(NameClaim::take(path("clip.mp4")).state(), ClaimState::Held);
    EXPECT_TRUE(fs::is_empty(root())) << "a released claim leaves nothing beside the output";
    // A folder, as a link would, is no plain file at the output name.
    EXPECT_FALSE(fileState(folder("sub"))->regular);
    EXPECT_TRUE(fileState(file("plain"))->regular);
}

// A leftover or a file put under the claim's name is not opened by a claim, which would write to it, give
// it attributes and delete it with the handle.
TEST_F(WindowsFiles, AFileUnderAClaimsNameBlocksItAndIsLeftAsItIs) {
    // Plants the file under the name made from the upper-case spelling, while the claim below uses
    // the lower-case one, so the two meet only if case does not matter.
    const std::string planted = file("." + claimFileName("CLIP.MP4"), "not a claim");
    const DWORD attributes = ::GetFileAttributesW(wide(planted).c_str());
    // Blocked is kept apart from Taken: Taken means another claim has the name, Blocked that
    // something which is no claim is in the way.
    EXPECT_EQ(NameClaim::take(path("clip.mp4")).state(), ClaimState::Blocked);
    EXPECT_EQ(::GetFileAttributesW(wide(planted).c_str()), attributes);
    std::ifstream in(test::pathOf(planted), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a claim");
}

class RegularFileRead;

// What to read, the status expected and the bytes expected. For a file that is not opened the
// bytes are empty.
struct ReadRow {
    const char* name;
    std::function<std::string(const RegularFileRead&)> make;
    ReadStatus status;
    std::string bytes;
};
void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.name; }

class RegularFileRead : public WindowsFiles, public testing::WithParamInterface<ReadRow> {
public:
    static std::vector<ReadRow> rows();
};

std::vector<ReadRow> RegularFileRead::rows() {
    // The odd 17 bytes make the last read a partial one.
    std::string large(2621440 + 17, '\0');  // more than two reads' worth
    // The pattern moves on by one every 4096 bytes: byte 0 is 0 and byte 4096 is 28672 + 1, which
    // is 1 after the cast. Neighbouring blocks therefore differ, and swapping them would show.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    // Holds what text mode would alter or stop at: CR LF, a NUL and byte 26. The length of 11
    // takes in the closing NUL of the literal, so the content ends in a NUL too.
    const std::string odd = std::string("a\r\nb\0c\x1a\n\rd", 11);
    // The lambdas capture odd and large by value, because these locals are gone by the time the
    // tests run.
    return {
        {"bytes pass unchanged", [odd](const RegularFileRead& t) { return t.file("summary.txt", odd); },
         ReadStatus::Complete, odd},
        {"empty file", [](const RegularFileRead& t) { return t.file("summary.txt", ""); },
         ReadStatus::Complete, ""},
        {"longer than one read", [large](const RegularFileRead& t) { return t.file("summary.txt", large); },
         ReadStatus::Complete, large},
        {"non-ASCII name", [](const RegularFileRead& t) { return t.file("Grüße_日本😀.txt", "hi"); },
         ReadStatus::Complete, "hi"},
        {"hidden read-only file",
         [](const RegularFileRead& t) {
             return t.file("summary.txt", "hi", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
         },
         ReadStatus::Complete, "hi"},
        {"folder", [](const RegularFileRead& t) { return t.folder("summary.txt"); }, ReadStatus::NotOpened,
         ""},
        {"missing", [](const RegularFileRead& t) { return t.path("summary.txt"); }, ReadStatus::NotOpened,
         ""},
        {"a device, not a file", [](const RegularFileRead&) { return std::string("NUL"); },
         ReadStatus::NotOpened, ""},
        {"NUL inside names another file",
         [](const RegularFileRead& t) { return t.file("summary.txt", "real") + std::string(1, '\0') + "x"; },
         ReadStatus::NotOpened, ""},
    };
}

TEST_P(RegularFileRead, GivesTheBytesOrSaysWhy) {
    const ReadRow& r = GetParam();
    // Starts with old content so that a read which appends, or a failure which leaves the string
    // alone, is noticed: the rows that open nothing expect it to be empty.
    std::string bytes = "left over";
    EXPECT_EQ(readRegularFile(r.make(*this), bytes), r.status);
    // Compares inside EXPECT_TRUE and reports only the sizes, as EXPECT_EQ would print megabytes
    // of binary data on a mismatch.
    EXPECT_TRUE(bytes == r.bytes) << bytes.size() << " bytes read, " << r.bytes.size() << " expected";
}

INSTANTIATE_TEST_SUITE_P(Rows, RegularFileRead, testing::ValuesIn(RegularFileRead::rows()),
                         test::ByRowName());

TEST(ReadRegularFileOnWine, FailedReadIsReported) {
    if (!underWine()) GTEST_SKIP() << "needs a file whose reads fail; wine offers the host's /proc";
    // Reading address 0 of a process's memory fails, though the file opens as a disk file.
    std::string bytes;
    // Wine maps drive Z: to the root of the host by default, so this is the host's /proc/self/mem.
    // The open succeeds and the first read fails, which must give ReadFailed and not NotOpened.
    EXPECT_EQ(readRegularFile(R"(Z:\proc\self\mem)", bytes), ReadStatus::ReadFailed);
    EXPECT_EQ(bytes, "");
}

struct DirectoryRow {
    const char* name;
    std::string directory;  // empty: the test's own folder
};
void PrintTo(const DirectoryRow& r, std::ostream* os) { *os << r.name; }

const DirectoryRow kDirectoryRows[] = {
    {"non-ASCII folder with spaces", ""},
    {"drive root keeps its backslash", "C:\\"},
};

class CurrentDirectory : public WindowsFiles, public testing::WithParamInterface<DirectoryRow> {};

// Sets the directory through the system and reads it back through currentDirectory, which has to
// return the same text, including the backslash a drive root cannot do without.
TEST_P(CurrentDirectory, IsReadBack) {
    const DirectoryRow& r = GetParam();
    const std::string wanted = r.directory.empty() ? directory() : r.directory;
    // This applies to the whole process and not just to the test, which is why the encoder tests
    // set their own directory in SetUp.
    EXPECT_TRUE(::SetCurrentDirectoryW(wide(wanted).c_str()));
    EXPECT_EQ(currentDirectory(), wanted);
}

INSTANTIATE_TEST_SUITE_P(Rows, CurrentDirectory, testing::ValuesIn(kDirectoryRows), test::ByRowName());

TEST(LocalTime, IsTheZonesWallClock) {
    // The test runs under a zone 5:45 from UTC (TZ, which wine follows), so UTC or a lost offset would show.
    for (;;) {
        SYSTEMTIME before{}, after{};
        ::GetSystemTime(&before);
        // Taken between two UTC readings. If both show the same second, this value belongs to that
        // second too and can be compared field by field.
        const LocalTime now = localTimeNow();
        ::GetSystemTime(&after);
        if (before.wSecond != after.wSecond) continue;  // a second boundary passed; read again
        SYSTEMTIME local{};
        // A null zone means the one currently set, so the expected value comes from the system's
        // own conversion.
        ASSERT_TRUE(::SystemTimeToTzSpecificLocalTime(nullptr, &before, &local));
        EXPECT_EQ(now.year, local.wYear);
        EXPECT_EQ(now.month, local.wMonth);
        EXPECT_EQ(now.day, local.wDay);
        EXPECT_EQ(now.hour, local.wHour);
        EXPECT_EQ(now.minute, local.wMinute);
        EXPECT_EQ(now.second, local.wSecond);
        break;
    }
}

// The encoder runs as ffmpeg.exe from the working directory, as the batch starts it.
class EncoderStartWindows : public WindowsFiles {
protected:
    void SetUp() override {
        WindowsFiles::SetUp();
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        // The fake encoder is looked for beside the running test program, wherever the tests were
        // started from.
        fake_ = fs::path(self).parent_path() / "fake_encoder_win.exe";
        installEncoder(root());
        // The fake inherits this variable and writes its record to the file named there, which
        // runs reads back.
        env_.set("FAKE_ENCODER_LOG", path("log"));
        // The batch takes its encoder from the working directory, so that has to be the folder
        // holding the copy just installed.
        ASSERT_TRUE(::SetCurrentDirectoryW(root().c_str()));
    }

    void installEncoder(const fs::path& folder) const {
        fs::copy_file(fake_, folder / "ffmpeg.exe", fs::copy_options::overwrite_existing);
    }

    std::vector<fake::WindowsRun> runs() const { return fake::readWindowsRuns(root() / "log"); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no record
    // an empty one is returned, so the caller's own checks fail without reading past the end.
    fake::WindowsRun onlyRun() const {
        const std::vector<fake::WindowsRun> all = runs();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? fake::WindowsRun{} : all.back();
    }

    // The call the batch makes for one file, from the working directory as the system reports it.
    static EncoderCall batchCall(const std::string& source, const ConversionChoices& choices) {
        // Read anew for each call, so a test that changes the directory first gets a call for the
        // new place.
        const std::string workingDirectory = currentDirectory();
        return planConversion(workingDirectory, source, choices, test::kWorkedExampleTime, PathStyle::Windows)
            .call;
    }

    static ConversionChoices firstExample() {
        return test::workedExamples().front().into(test::kWindowsPlace.outputFolder);
    }

    fs::path fake_;
    test::ScopedEnvironment env_;
};

// The choices and the source go in; the logged line after the encoder path and the exit code must
// come out.
struct CommandLineRow {
    std::string name;
    ConversionChoices choices;
    std::string source;
    std::string afterEncoderPath;  // the logged line after the quoted encoder path
    unsigned exitCode;
};
void PrintTo(const CommandLineRow& r, std::ostream* os) { *os << r.name; }

// The worked examples, and names outside ASCII with spaces.
std::vector<CommandLineRow> commandLineRows() {
    std::vector<CommandLineRow> rows;
    const unsigned exitCodes[] = {0, 1, 7, 0};  // each comes back as the encoder gave it
    for (std::size_t i = 0; i < test::workedExamples().size(); ++i) {
        const test::WorkedExample& e = test::workedExamples()[i];
        // The index wraps over the four exit codes, so the fifth example starts again with 0.
        rows.push_back({e.name, e.into(test::kWindowsPlace.outputFolder), test::kWindowsPlace.source,
                        test::afterWindowsEncoderPath(e), exitCodes[i % std::size(exitCodes)]});
    }
    // The output name is the source name without its extension, followed by codec, CRF value,
    // preset and start time. Spaces and letters outside ASCII have to survive in both quoted
    // paths.
    rows.push_back(
        {"non-ASCII names with spaces",
         test::choicesFor(Codec::H264, 0, "Same as Source", 9, "23", "medium", R"(E:\Ausgabe 映像)"),
         R"(D:\Aufnahmen\Grüße 日本 😀.mov)",
         R"(  -i "D:\Aufnahmen\Grüße 日本 😀.mov"  -c:a copy -c:v libx264 -preset medium -crf 23 "E:\Ausgabe 映像\Grüße 日本 😀_H.264_CRF23_MEDIUM_20240305_070809.mp4")",
         7});
    return rows;
}

class CommandLine : public EncoderStartWindows, public testing::WithParamInterface<CommandLineRow> {};

// Checks the command line twice: as planned, against the logged form, and as received, against
// what the fake recorded.
TEST_P(CommandLine, ArrivesAsLogged) {
    const CommandLineRow& r = GetParam();
    // Set before the start, since a process receives its environment when it is created.
    env_.set("FAKE_ENCODER_EXIT", std::to_string(r.exitCode));
    const EncoderCall call = batchCall(r.source, r.choices);
    std::string logged = "\"";
    logged += directory();
    logged += "\\ffmpeg.exe\"";
    logged += r.afterEncoderPath;
    // An ASSERT, so the encoder is not run with a line that is already wrong.
    ASSERT_EQ(call.commandLine, logged);

    EXPECT_EQ(EncoderProcess::start(call).wait().exitCode, static_cast<int>(r.exitCode));
    const fake::WindowsRun run = onlyRun();
    EXPECT_EQ(run.commandLine, call.commandLine);
    // The encoder's own splitting of the line finds exactly the arguments of the list.
    Args expected{call.program};
    // The fake's first argument is the program itself, as in argv, so the program leads the
    // expected list.
    expected.insert(expected.end(), call.arguments.begin(), call.arguments.end());
    EXPECT_EQ(run.arguments, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, testing::ValuesIn(commandLineRows()), test::ByRowName());

// The exit code as the text given to the fake and as the signed number expected back.
struct ExitStatusRow {
    const char* name;
    const char* exitCode;
    int expected;
};
void PrintTo(const ExitStatusRow& r, std::ostream* os) { *os << r.name; }

// Cut to one byte, 256 would come back as 0 and look like success. 3221225477 is 0xC0000005, which
// does not fit a signed int and comes back as -1073741819 with the same bits.
const ExitStatusRow kExitStatusRows[] = {
    {"beyond one byte", "256", 256},
    {"an access violation's status", "3221225477", static_cast<int>(0xC0000005u)},
};

class WholeExitStatus : public EncoderStartWindows, public testing::WithParamInterface<ExitStatusRow> {};

TEST_P(WholeExitStatus, ComesBack) {
    const ExitStatusRow& r = GetParam();
    env_.set("FAKE_ENCODER_EXIT", r.exitCode);
    EXPECT_EQ(EncoderProcess::start(batchCall(R"(D:\in.mov)", firstExample())).wait().exitCode, r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, WholeExitStatus, testing::ValuesIn(kExitStatusRows), test::ByRowName());

// Checks what passes to the child: our environment and working directory do, an inheritable handle
// does not.
TEST_F(EncoderStartWindows, EncoderGetsOursButNoHandles) {
    // TRUE makes both pipe ends inheritable, so a start that let all such handles through would
    // pass them on.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    // An inherited handle keeps its number in the child, so telling the fake the number is enough
    // for it to look for the handle.
    env_.set("FAKE_ENCODER_PROBE_HANDLE", std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd)));
    env_.set("FAKE_ENCODER_EXIT", "5");  // arrives only through our environment

    // The pipe stays open until the encoder has ended. Closed any earlier, the fake could find
    // nothing for the wrong reason.
    EXPECT_EQ(EncoderProcess::start(batchCall(R"(D:\in.mov)", firstExample())).wait().exitCode, 5);
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
    const fake::WindowsRun run = onlyRun();
    EXPECT_EQ(run.probe, "none");
    EXPECT_EQ(run.workingDirectory, directory());
    EXPECT_EQ(run.priorityClass, static_cast<unsigned long>(NORMAL_PRIORITY_CLASS));
    // With the flag unset the encoder's window is shown in the default way.
    EXPECT_EQ(run.startupFlags & STARTF_USESHOWWINDOW, 0u);
}

TEST_F(EncoderStartWindows, ReturnsOnlyAfterTheEncoderEnded) {
    env_.set("FAKE_ENCODER_SLEEP_MS", "200");
    // The fake sleeps 200 ms before its last act, so a wait that returned early would find no
    // record.
    EncoderProcess::start(batchCall(R"(D:\in.mov)", firstExample())).wait();
    EXPECT_EQ(runs().size(), 1u) << "the record is the fake's last act";
}

TEST_F(EncoderStartWindows, MissingEncoderMessage) {
    ASSERT_TRUE(::DeleteFileW(wide(path("ffmpeg.exe")).c_str()));
    try {
        EncoderProcess::start(batchCall(test::kWindowsPlace.source, firstExample())).wait();
        // Reached only if no exception came, so a start that works by mistake fails the test.
        ADD_FAILURE() << "started";
    } catch (const StartFailure& e) {
        // 2 is ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(e.errorCode(), 2);
        // The message puts quotes around the whole command line, which itself starts with a quoted
        // path; that is why two quotes stand next to each other at the start.
        EXPECT_EQ(std::string(e.what()), "Failed to execute \"\"" + directory() + "\\ffmpeg.exe\"" +
                                             test::afterWindowsEncoderPath(test::workedExamples().front()) +
                                             "\", error code: 2");
    }
}

class WindowsStartFailure;

// Each row spoils one thing about the start and names the Windows error that must be raised. The
// fixture is passed in so that the function can change the files and the directory first.
struct WindowsStartFailureRow {
    const char* name;
    std::function<EncoderCall(WindowsStartFailure&)> make;  // sets the stage, gives the call
    int errorCode;
};
void PrintTo(const WindowsStartFailureRow& r, std::ostream* os) { *os << r.name; }

// The proof that a failed run's output is its own: the encoder is seen holding the file open, named by
// the system (Windows) or found among its own handles (wine, which names no holders).
TEST_F(EncoderStartWindows, TheOutputTheEncoderHoldsIsSeen) {
    env_.set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    // The fake keeps running until a file of this name appears, which lets the test decide when it
    // ends.
    env_.set("FAKE_ENCODER_HOLD", path("release"));
    env_.set("FAKE_ENCODER_EXIT", "1");
    ConversionChoices choices = firstExample();
    // Sends the output to the folder of the test, since the one in the example need not exist on
    // this machine.
    choices.outputFolder = directory();
    const EncoderCall call = batchCall(R"(D:\in.mov)", choices);
    EncoderProcess process = EncoderProcess::start(call);
    while (!fileState(call.output)) ::Sleep(2);
    ::Sleep(200);
    // The output has existed for a while by now with the encoder still running. Releasing it
    // earlier could end the run before anyone had seen it holding the file.
    file("release");
    const EncoderExit exit = process.wait();
    EXPECT_EQ(exit.exitCode, 1);
    // An ASSERT, because the next lines read the optional.
    ASSERT_TRUE(exit.heldOutput);
    // Looked up again by name, so the held file is shown to be the one now at the output path.
    EXPECT_EQ(exit.heldOutput->identity(), fileState(call.output)->fileIdentity());
    EXPECT_TRUE(exit.heldOutput->kept());
}

class WindowsStartFailure : public EncoderStartWindows,
                            public testing::WithParamInterface<WindowsStartFailureRow> {
public:
    static std::vector<WindowsStartFailureRow> rows();
};

std::vector<WindowsStartFailureRow> WindowsStartFailure::rows() {
    // Builds the call only when a row runs, after that row has changed the files or the working
    // directory. The rows capture it by value because it is a local of this function.
    const auto fromHere = [] { return batchCall(R"(D:\in.mov)", firstExample()); };
    return {
        {"no ffmpeg.exe in the working directory",
         [fromHere](WindowsStartFailure& t) {
             ::DeleteFileW(wide(t.path("ffmpeg.exe")).c_str());
             return fromHere();
         },
         ERROR_FILE_NOT_FOUND},
        {"a text file named ffmpeg.exe",
         [fromHere](WindowsStartFailure& t) {
             ::DeleteFileW(wide(t.path("ffmpeg.exe")).c_str());
             // The name is found but the content is no program, so the error differs from that of
             // a missing file.
             t.file("ffmpeg.exe", "echo started\r\n");
             return fromHere();
         },
         ERROR_BAD_EXE_FORMAT},
        {"a folder named ffmpeg.exe",
         [fromHere](WindowsStartFailure& t) {
             ::DeleteFileW(wide(t.path("ffmpeg.exe")).c_str());
             t.folder("ffmpeg.exe");
             return fromHere();
         },
         ERROR_ACCESS_DENIED},
        {"a space in the working directory never starts the program before it",
         [fromHere](WindowsStartFailure& t) {
             fs::copy_file(t.fake_, pathOf(t.path("My.exe")));  // what an unquoted "My Tools\ffmpeg.exe" runs
             ::SetCurrentDirectoryW(wide(t.folder("My Tools")).c_str());
             // The directory is now My Tools, which holds no ffmpeg.exe, so the right answer is a
             // missing file. Had My.exe been started, its record would show up in the log.
             return fromHere();
         },
         ERROR_FILE_NOT_FOUND},
        // What the batch hands over when the working directory cannot be read: no program at all.
        {"no program, the working directory unreadable",
         [](WindowsStartFailure&) {
             // An empty working directory leaves the planner nothing to build the encoder path
             // from.
             return planConversion("", R"(D:\in.mov)", firstExample(), test::kWorkedExampleTime,
                                   PathStyle::Windows)
                 .call;
         },
         ERROR_FILE_NOT_FOUND},
        {"a NUL never cuts the line short",
         [fromHere](WindowsStartFailure& t) {
             EncoderCall call = fromHere();
             // The text before the NUL is a complete line for an encoder that exists, so a line
             // cut short there would start it without the rest.
             call.commandLine = encoderPath(t.directory(), PathStyle::Windows) + std::string(1, '\0') + " -y";
             return call;
         },
         ERROR_INVALID_PARAMETER},
        {"bytes that are no UTF-8 are not replaced",
         [fromHere](WindowsStartFailure&) {
             EncoderCall call = fromHere();
             // An otherwise good call with one stray byte added. Replacing that byte would start
             // the encoder with an altered argument, so the start has to be refused.
             call.commandLine += " \xff";
             return call;
         },
         ERROR_NO_UNICODE_TRANSLATION},
    };
}

TEST_P(WindowsStartFailure, IsRaisedAndRunsNothing) {
    const WindowsStartFailureRow& r = GetParam();
    // The row makes its changes and builds the call before the start is tried, since make is
    // evaluated as an argument.
    test::expectStartFailure(r.make(*this), r.errorCode);
    // An exception alone would not prove that nothing ran, so the log must be empty as well.
    EXPECT_EQ(runs().size(), 0u) << "the fake ran";
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowsStartFailure, testing::ValuesIn(WindowsStartFailure::rows()),
                         test::ByRowName());

// Checks that the notifier can be waited on from outside and that doing so takes nothing away from
// wait.
TEST_F(EncoderStartWindows, EndNotifierIsTheProcessEnd) {
    env_.set("FAKE_ENCODER_HOLD", path("release"));
    env_.set("FAKE_ENCODER_EXIT", "3");
    EncoderProcess process = EncoderProcess::start(batchCall(R"(D:\in.mov)", firstExample()));
    const HANDLE ended = reinterpret_cast<HANDLE>(process.endNotifier());

    // A wait of 0 ms only asks for the state: the encoder is still held, so the handle is not
    // signalled.
    EXPECT_EQ(::WaitForSingleObject(ended, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    file("release");
    EXPECT_EQ(::WaitForSingleObject(ended, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(process.wait().exitCode, 3);
    // Asked twice on purpose: a second wait has to give the same exit code again.
    EXPECT_EQ(process.wait().exitCode, 3);
    EXPECT_EQ(runs().size(), 1u);
}

// Makes the wait fail while the encoder is running and checks that it is ended and not left
// behind.
TEST_F(EncoderStartWindows, AFailedWaitEndsTheEncoder) {
    env_.set("FAKE_ENCODER_HOLD", path("release"));
    const EncoderCall call = batchCall(R"(D:\in.mov)", firstExample());
    EncoderProcess process = EncoderProcess::start(call);
    // A second handle to the same process, as the notifier is about to be closed and the end of
    // the process still has to be observed.
    HANDLE ours = nullptr;
    const HANDLE notifier = reinterpret_cast<HANDLE>(process.endNotifier());
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), notifier, ::GetCurrentProcess(), &ours, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    ::CloseHandle(notifier);  // pulled from under the wait

    try {
        process.wait();
        ADD_FAILURE() << "waited";
    } catch (const WaitFailure& e) {
        // 6, the number in the message below, is ERROR_INVALID_HANDLE.
        EXPECT_EQ(e.errorCode(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(std::string(e.what()), "Failed to execute \"" + call.commandLine + "\", error code: 6");
    }
    // Ended while it still held, before it could write its record.
    EXPECT_EQ(::WaitForSingleObject(ours, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(ours);
    // The hold file never appeared, so a record would mean that the fake had run on to its normal
    // end.
    EXPECT_EQ(runs().size(), 0u);
}

// After a move, only the new object can await the encoder; the old one has to report an invalid
// handle.
TEST_F(EncoderStartWindows, MovedFromProcessHasNothingToAwait) {
    const EncoderCall call = batchCall(R"(D:\in.mov)", firstExample());
    EncoderProcess started = EncoderProcess::start(call);
    EncoderProcess moved(std::move(started));
    try {
        started.wait();  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
        ADD_FAILURE() << "waited";
    } catch (const WaitFailure& e) {
        EXPECT_EQ(e.errorCode(), ERROR_INVALID_HANDLE);
    }
    // The failed wait on the old object must not have ended or disturbed the encoder that now
    // belongs to this one.
    EXPECT_EQ(moved.wait().exitCode, 0);
    EXPECT_EQ(runs().size(), 1u);
}

}  // namespace
TEST_F(EncoderStartWindows, ReportSettingReachesTheEncoderAlone) {
    // The batch's own setting, with the drive colon and backslashes of a Windows path escaped.
    const std::string report = path("Bericht 映像.log");
    // The fake puts this line into the report file. The part in brackets is the prefix that
    // readEncoderReport has to strip to reach the cause.
    env_.set("FAKE_ENCODER_REPORT", "[mp4 @ 0000021] Could not find tag for codec pcm_s16le");
    EncoderCall call = batchCall(R"(D:\Footage\clip.mov)", firstExample());
    call.environment = {{"FFREPORT", errorReportSetting(report)}};
    EXPECT_EQ(EncoderProcess::start(call).wait().exitCode, 0);
    // Compares the setting as the encoder received it, so a backslash or colon lost on the way
    // would show.
    EXPECT_EQ(onlyRun().report, errorReportSetting(report));
    std::string bytes;
    ASSERT_EQ(readRegularFile(report, bytes), ReadStatus::Complete);
    EXPECT_EQ(readEncoderReport(bytes).cause, "Could not find tag for codec pcm_s16le");
    EXPECT_TRUE(environmentVariable("FFREPORT").empty()) << "set for the encoder only";

    // A setting of the user's own is taken away when the batch has no report place.
    env_.set("FFREPORT", "1");
    ::DeleteFileW(wide(path("log")).c_str());
    // The log was deleted just before, so onlyRun again finds exactly one record, that of the
    // second run.
    call.environment.clear();
    // Lower case on purpose, against the FFREPORT set above: Windows ignores the case of variable
    // names, so the removal has to do so too.
    call.unsetEnvironment = {"ffreport"};
    EXPECT_EQ(EncoderProcess::start(call).wait().exitCode, 0);
    EXPECT_EQ(onlyRun().report, "");
}

TEST_F(EncoderStartWindows, ARunningEncoderCanBeEnded) {
    // Nothing creates this file, so the fake would hold on for good and only requestEnd can finish
    // it.
    env_.set("FAKE_ENCODER_HOLD", path("never"));
    EncoderProcess process = EncoderProcess::start(batchCall(R"(D:\Footage\clip.mov)", firstExample()));
    // tryWait does not block: it gives no value while the encoder runs and one once it has ended,
    // as the last check shows.
    EXPECT_FALSE(process.tryWait().has_value());
    process.requestEnd();
    // 1 is the code of an encoder ended on request; the fake was not told to exit with it.
    EXPECT_EQ(process.wait().exitCode, 1);
    EXPECT_TRUE(process.tryWait().has_value());
}

}  // namespace vmc::platform
