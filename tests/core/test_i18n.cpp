/*
 * Checks how the program picks a language, then finds, reads and uses a translation catalogue. The
 * tests follow the data: arguments and environment give a language code, the code gives folder
 * names and candidate paths, readPo or readMo turns bytes into entries, Catalogue looks texts up
 * in them, and CatalogueTranslator falls back to the built-in text. The tests on disk run that
 * whole path through setUpTranslator in a temporary folder. The readers answer nullopt when
 * nothing usable is left, and the set-up then goes on to the next candidate.
 */
#include "core/i18n/Catalogue.h"
#include "core/i18n/CataloguePlaces.h"
#include "core/i18n/CatalogueTranslator.h"
#include "core/i18n/MoReader.h"
#include "core/i18n/PluralForms.h"
#include "core/i18n/PoReader.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include "RowName.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vmc {
namespace {

using Strings = std::vector<std::string>;
using std::nullopt;

// ---- Language code ----

struct OptionRow {
    const char* name;
    Strings args;
    std::string langEnv;
    std::string systemLanguage;
    // The expected result. It is empty when no source names a language, and also when the option
    // names an empty one.
    std::string code;
};
// GoogleTest finds PrintTo by the row's type and uses it to print the parameter of a failed test.
// It has to stay in the same namespace as the row type; without it the struct would be shown as
// raw bytes.
void PrintTo(const OptionRow& r, std::ostream* os) { *os << r.name; }

// The order is command line, then LANG, then system language. A LANG such as de_DE.UTF-8 comes
// back whole, codeset included, because languageFolders takes it apart later. {"-l", "--lang",
// "fr"} gives fr, so -l must not swallow --lang as its final answer. In {"-l", "fr", "--lang"} the
// last option has no value after it and leaves the earlier fr in force. An empty value is still a
// choice: it gives the empty code although LANG is de.
const OptionRow kOptionRows[] = {
    {"--lang beats LANG", {"--lang", "fr"}, "de_DE", "it_IT", "fr"},
    {"--LANG", {"--LANG", "fr"}, "de_DE", "", "fr"},
    {"-l", {"-l", "fr"}, "de_DE", "", "fr"},
    {"among other arguments", {"a.mp4", "-l", "fr", "b.mp4"}, "de", "", "fr"},
    {"last option wins", {"-l", "de", "--lang", "fr"}, "", "", "fr"},
    {"an option as the value", {"-l", "--lang", "fr"}, "", "", "fr"},
    {"option last has no effect", {"-l", "fr", "--lang"}, "de", "", "fr"},
    {"lone option last falls to LANG", {"--lang"}, "de_DE.UTF-8", "it", "de_DE.UTF-8"},
    {"no option: LANG", {"movie.mp4"}, "de_DE.UTF-8", "it", "de_DE.UTF-8"},
    {"empty LANG: system language", {}, "", "it_IT", "it_IT"},
    {"nothing at all", {}, "", "", ""},
    {"other spellings are not options", {"--Lang", "fr", "-L", "fr", "--language", "fr"}, "de", "", "de"},
    {"an empty value still counts", {"--lang", ""}, "de", "it", ""},
};

class LanguageOption : public testing::TestWithParam<OptionRow> {};

TEST_P(LanguageOption, GivesTheCode) {
    const OptionRow& r = GetParam();
    EXPECT_EQ(languageCode(r.args, r.langEnv, r.systemLanguage), r.code);
}

// The row's name becomes part of the test's name. GoogleTest demands that these names are unique
// within a suite and hold only letters, digits and underscores, so two rows of a table must not
// differ in punctuation alone.
INSTANTIATE_TEST_SUITE_P(Rows, LanguageOption, testing::ValuesIn(kOptionRows), test::ByRowName());

struct FolderRow {
    const char* name;
    std::string code;
    // Folder names in the order they are tried, from the most exact down to the bare language.
    // Empty means that the code must not become part of a path.
    Strings folders;
};
void PrintTo(const FolderRow& r, std::ostream* os) { *os << r.name; }

// The whole code comes first, then the code without codeset and modifier, then the language:
// de_DE.UTF-8@euro gives itself, de_DE and de. The second half of the table holds codes that could
// lead out of the catalogue folders or are no locale names. They give no folder at all, not a
// cleaned-up one. A single dot is fine, as in de_DE.UTF-8, but two in a row refuse the code
// wherever they stand.
const FolderRow kFolderRows[] = {
    {"codeset and modifier", "de_DE.UTF-8@euro", {"de_DE.UTF-8@euro", "de_DE", "de"}},
    {"modifier only", "sr_RS@latin", {"sr_RS@latin", "sr_RS", "sr"}},
    {"region", "pt_BR", {"pt_BR", "pt"}},
    {"language only", "fr", {"fr"}},
    {"one letter", "x", {"x"}},
    {"empty", "", {}},
    {"leads upwards", "../de", {}},
    {"a folder inside", "de/../../etc", {}},
    {"backslash", "de\\x", {}},
    {"drive", "C:", {}},
    {"dots only", "..", {}},
    {"two dots inside", "de..DE", {}},
    {"two dots after the first two", "de..", {}},
    {"space", "de DE", {}},
};

class LanguageFolders : public testing::TestWithParam<FolderRow> {};

TEST_P(LanguageFolders, FromTheCode) {
    const FolderRow& r = GetParam();
    EXPECT_EQ(languageFolders(r.code), r.folders);
}

INSTANTIATE_TEST_SUITE_P(Rows, LanguageFolders, testing::ValuesIn(kFolderRows), test::ByRowName());

TEST(CatalogueCandidates, OrderOfPlaces) {
    // Three rules fix this order. The PO paths come before the MO paths; within a format de_DE
    // comes before de, and the file beside the executable comes last; the install folder follows
    // at the very end, with MO files under LC_MESSAGES only. The comparison is exact, so a new
    // place has to be added here at its right position.
    const Strings expected = {
        "/opt/vmc/de_DE/vmc.po",
        "/opt/vmc/languages/de_DE/vmc.po",
        "/opt/vmc/locale/de_DE/vmc.po",
        "/opt/vmc/locale/de_DE/LC_MESSAGES/vmc.po",
        "/opt/vmc/de/vmc.po",
        "/opt/vmc/languages/de/vmc.po",
        "/opt/vmc/locale/de/vmc.po",
        "/opt/vmc/locale/de/LC_MESSAGES/vmc.po",
        "/opt/vmc/vmc.po",
        "/opt/vmc/de_DE/vmc.mo",
        "/opt/vmc/languages/de_DE/vmc.mo",
        "/opt/vmc/locale/de_DE/vmc.mo",
        "/opt/vmc/locale/de_DE/LC_MESSAGES/vmc.mo",
        "/opt/vmc/de/vmc.mo",
        "/opt/vmc/languages/de/vmc.mo",
        "/opt/vmc/locale/de/vmc.mo",
        "/opt/vmc/locale/de/LC_MESSAGES/vmc.mo",
        "/opt/vmc/vmc.mo",
        "/usr/share/locale/de_DE/LC_MESSAGES/vmc.mo",
        "/usr/share/locale/de/LC_MESSAGES/vmc.mo",
    };
    EXPECT_EQ(catalogueCandidates("/opt/vmc/vmc", "de_DE", "/usr/share/locale"), expected);
}

struct PathFormRow {
    const char* name;
    std::string executable;
    std::string code;
    std::string installDir;
    Strings expected;
};
void PrintTo(const PathFormRow& r, std::ostream* os) { *os << r.name; }

// Path separators follow the executable's own path, so the Windows row expects backslashes on
// whatever system the test runs. An empty install folder adds no candidates, and a trailing slash
// on it must not be doubled. A refused code such as ../../etc counts as no language, which leaves
// just the two files beside the executable. Without an executable path the list is empty, even
// though an install folder is given.
const PathFormRow kPathFormRows[] = {
    {"windows path keeps backslashes and drops the extension",
     "C:\\Program Files\\VMC\\vmc.exe",
     "fr",
     "",
     {"C:\\Program Files\\VMC\\fr\\vmc.po", "C:\\Program Files\\VMC\\languages\\fr\\vmc.po",
      "C:\\Program Files\\VMC\\locale\\fr\\vmc.po", "C:\\Program Files\\VMC\\locale\\fr\\LC_MESSAGES\\vmc.po",
      "C:\\Program Files\\VMC\\vmc.po", "C:\\Program Files\\VMC\\fr\\vmc.mo",
      "C:\\Program Files\\VMC\\languages\\fr\\vmc.mo", "C:\\Program Files\\VMC\\locale\\fr\\vmc.mo",
      "C:\\Program Files\\VMC\\locale\\fr\\LC_MESSAGES\\vmc.mo", "C:\\Program Files\\VMC\\vmc.mo"}},
    {"no language: only beside the executable",
     "/opt/vmc.bin",
     "",
     "/usr/share/locale/",
     {"/opt/vmc.po", "/opt/vmc.mo"}},
    {"unsafe code is not used", "/opt/vmc", "../../etc", "/usr/share/locale", {"/opt/vmc.po", "/opt/vmc.mo"}},
    {"install folder with a trailing slash",
     "/opt/vmc",
     "fr",
     "/usr/share/locale/",
     {"/opt/fr/vmc.po", "/opt/languages/fr/vmc.po", "/opt/locale/fr/vmc.po",
      "/opt/locale/fr/LC_MESSAGES/vmc.po", "/opt/vmc.po", "/opt/fr/vmc.mo", "/opt/languages/fr/vmc.mo",
      "/opt/locale/fr/vmc.mo", "/opt/locale/fr/LC_MESSAGES/vmc.mo", "/opt/vmc.mo",
      "/usr/share/locale/fr/LC_MESSAGES/vmc.mo"}},
    {"unknown executable", "", "fr", "/usr/share/locale", {}},
};

class CataloguePathForms : public testing::TestWithParam<PathFormRow> {};

TEST_P(CataloguePathForms, GiveTheCandidates) {
    const PathFormRow& r = GetParam();
    EXPECT_EQ(catalogueCandidates(r.executable, r.code, r.installDir), r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CataloguePathForms, testing::ValuesIn(kPathFormRows), test::ByRowName());

// ---- What the system tells ----

TEST(SystemSources, ExecutablePathNamesThisProgram) {
    const std::string path = platform::executablePath();
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    // The expected stem ties this test to the name of its own program: building it under another
    // name makes it fail. Comparing the stem lets the same line hold where programs end in .exe.
    EXPECT_EQ(std::filesystem::path(path).stem(), "test_i18n");
}

#ifndef _WIN32
struct VariableRow {
    const char* name;
    // In these three fields nullptr stands for a variable that is not set, while "" stands for one
    // that is set but empty.
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::string language;
};
void PrintTo(const VariableRow& r, std::ostream* os) { *os << r.name; }

// The first variable with a non-empty value decides, in the order LC_ALL, LC_MESSAGES, LANG. An
// empty LC_ALL is passed over, so de_DE from LC_MESSAGES wins in the second row. C and POSIX also
// decide: with LC_ALL=C the answer is "no language", not the de_DE that follows.
const VariableRow kVariableRows[] = {
    {"LC_ALL first", "fr_FR.UTF-8", "de_DE", "it_IT", "fr_FR.UTF-8"},
    {"then LC_MESSAGES", "", "de_DE", "it_IT", "de_DE"},
    {"then LANG", nullptr, nullptr, "it_IT", "it_IT"},
    {"C means none", "C", "de_DE", "it_IT", ""},
    {"C.UTF-8 means none", nullptr, "C.UTF-8", "it_IT", ""},
    {"POSIX means none", nullptr, nullptr, "POSIX", ""},
    {"nothing set", nullptr, nullptr, nullptr, ""},
};

class LanguageVariables : public testing::TestWithParam<VariableRow> {};

TEST_P(LanguageVariables, GiveTheSystemLanguage) {
    const VariableRow& r = GetParam();
    test::ScopedEnvironment env;
    // Each of the three variables is either set or removed for every row. Leaving one alone would
    // let the shell that runs the tests change the result.
    for (const auto& [name, value] :
         {std::pair{"LC_ALL", r.lcAll}, std::pair{"LC_MESSAGES", r.lcMessages}, std::pair{"LANG", r.lang}}) {
        if (value != nullptr) {
            env.set(name, value);
        } else {
            env.unset(name);
        }
    }
    EXPECT_EQ(platform::systemLanguage(), r.language);
}

INSTANTIATE_TEST_SUITE_P(Rows, LanguageVariables, testing::ValuesIn(kVariableRows), test::ByRowName());
#endif

// ---- PO look-up ----

const char* const kLookupPo = R"po(# A catalogue with one of each kind of entry.
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Language: de\n"

#: tmainform.addfilebutton.caption
msgctxt "tmainform.addfilebutton.caption"
msgid "Add File(s)"
msgstr "Datei(en) hinzufügen"

#: tmainform.removefilebutton.caption  main.rsother
msgid "Delete"
msgstr "Löschen"

#, c-format, fuzzy
msgctxt "main.rsjobcompleted"
msgid "Job Completed."
msgstr "Fertig?"

msgctxt "main.rssameassource"
msgid "Same as Source"
msgstr ""

msgctxt "tmainform.startprocessbutton.caption"
msgid "Start"
msgstr "Starten"

msgid "Start"
msgstr "Los"

msgctxt "main.rserrorreport"
msgid ""
"%s%sPress OK to ignore.%s"
"Press Cancel to kill the program."
msgstr ""
"%s%sOK: weiter.%s"
"Abbrechen: "
"beenden."

msgid "Escapes"
msgstr "Tab\there \"q\" back\\slash \101\x42\n"

msgid "file"
msgid_plural "files"
msgstr[0] "Datei"
msgstr[1] "Dateien"

#, fuzzy
#~ msgid "Old"
#~ msgstr "Alt"

msgid "After obsolete"
msgstr "Nach veraltet"

msgctxt "tmainform.caption"
msgid "Same title"
msgstr "Erster"

msgctxt "tmainform.caption"
msgid "Same title"
msgstr "Zweiter"
)po";

struct Lookup {
    const char* name;
    std::string id;
    std::string msgid;
    // The expected translation, or nullopt when the caller has to show its built-in text.
    std::optional<std::string> found;
};
void PrintTo(const Lookup& l, std::ostream* os) { *os << l.name; }

// Look-up goes from exact to loose: the msgctxt or reference equal to the identifier, then the
// text outside any context, then the text inside one. So an unknown identifier with "Start" gives
// "Los", although the context entry "Starten" stands earlier in the file, while its own identifier
// gives "Starten". A known identifier wins even if the text differs, as in the first row. In the
// escapes row, octal 101 is 65, "A", and hex 42 is 66, "B". The pieces of a multi-line string are
// joined with nothing between them.
const Lookup kLookups[] = {
    {"by msgctxt", "tmainform.addfilebutton.caption", "Other text", "Datei(en) hinzufügen"},
    {"identifier case ignored", "TMainForm.AddFileButton.Caption", "", "Datei(en) hinzufügen"},
    {"by reference", "tmainform.removefilebutton.caption", "", "Löschen"},
    {"second reference on the line", "main.rsother", "", "Löschen"},
    {"by text when the identifier is unknown", "tmainform.gone.caption", "Delete", "Löschen"},
    {"fuzzy passed over", "main.rsjobcompleted", "Job Completed.", nullopt},
    {"empty translation passed over", "main.rssameassource", "Same as Source", nullopt},
    {"context entry by its identifier", "tmainform.startprocessbutton.caption", "Start", "Starten"},
    {"text outside any context first", "tmainform.other.caption", "Start", "Los"},
    {"text inside a context as a last resort", "", "Add File(s)", "Datei(en) hinzufügen"},
    {"multi-line entry", "main.rserrorreport", "", "%s%sOK: weiter.%sAbbrechen: beenden."},
    {"escapes", "", "Escapes", "Tab\there \"q\" back\\slash AB\n"},
    {"first plural form", "", "file", "Datei"},
    {"obsolete entry left out", "", "Old", nullopt},
    {"flags of an obsolete entry stay with it", "", "After obsolete", "Nach veraltet"},
    {"first of two with the same identifier", "tmainform.caption", "", "Erster"},
    {"header is no translation", "", "", nullopt},
    {"unknown everywhere", "tmainform.x.caption", "Nothing", nullopt},
};

class PoLookup : public testing::TestWithParam<Lookup> {
protected:
    static void expectLookup(const std::string& bytes) {
        const Lookup& l = GetParam();
        const auto entries = readPo(bytes);
        // ASSERT leaves this function at once, so the optional is not dereferenced when the reader
        // found nothing.
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(Catalogue(*entries).find(l.id, l.msgid), l.found);
    }
};

TEST_P(PoLookup, FindsTheTranslation) { expectLookup(kLookupPo); }

TEST_P(PoLookup, FindsItWithCrLfAndByteOrderMark) {
    std::string crlf = "\xEF\xBB\xBF";
    // Just the real line ends become CR LF. The \n escapes in the raw string are a backslash and
    // an n at this point and stay as they are, so the expected values of the plain LF text hold
    // here too.
    for (const char* p = kLookupPo; *p != '\0'; ++p)
        crlf += (*p == '\n') ? std::string("\r\n") : std::string(1, *p);
    expectLookup(crlf);
}

INSTANTIATE_TEST_SUITE_P(Rows, PoLookup, testing::ValuesIn(kLookups), test::ByRowName());

TEST(CatalogueTranslator, FallsBackToTheBuiltInText) {
    const CatalogueTranslator translator(Catalogue(*readPo(kLookupPo)));
    EXPECT_EQ(translator.translate("tmainform.removefilebutton.caption", "Delete"), "Löschen");
    // The entry for this text is marked fuzzy, so the look-up finds nothing and the second
    // argument comes back unchanged.
    EXPECT_EQ(translator.translate("main.rsjobcompleted", "Job Completed."), "Job Completed.");
    EXPECT_EQ(translator.translate("tmainform.x.caption", "Untranslated"), "Untranslated");
}

// ---- Charsets ----

std::string poEntry(const std::string& context, const std::string& id, const std::string& translation) {
    // The three texts go between the quotes as they are, without escaping. A caller that wants a
    // line end in a string must pass \\n, as poHeader does; a raw quote or line end would break
    // the entry. The blank line at the end keeps entries apart when results are joined.
    std::string out;
    if (!context.empty()) out += "msgctxt \"" + context + "\"\n";
    return out + "msgid \"" + id + "\"\nmsgstr \"" + translation + "\"\n\n";
}

// The header of a catalogue is the entry with an empty msgid. The charset named in its translation
// decides how the bytes of the file are read.
std::string poHeader(const std::string& charset) {
    return poEntry("", "", "Content-Type: text/plain; charset=" + charset + "\\n");
}

struct CharsetRow {
    const char* name;
    std::string bytes;
    std::string id;
    std::string msgid;
    std::optional<std::string> found;
};
void PrintTo(const CharsetRow& r, std::ostream* os) { *os << r.name; }

// A file without a header, without a charset or with the CHARSET placeholder is read as UTF-8.
// Latin-1 is converted in translations and originals alike: byte F6 becomes C3 B6, and "M\xFCll"
// is found as "Müll". In UTF-8 files a bad sequence costs just its own entry. C0 AF is "/" written
// in two bytes where one is needed, ED A0 80 encodes the surrogate U+D800, and E2 82 lacks the
// third byte of its sequence.
std::vector<CharsetRow> charsetRows() {
    const std::string deleteEntry = poEntry("k", "Delete", "L\xC3\xB6schen");
    return {
        {"utf-8 spelled otherwise", poHeader("utf8") + deleteEntry, "k", "", "Löschen"},
        {"no header", deleteEntry, "k", "", "Löschen"},
        {"header without charset", poEntry("", "", "Language: de\\n") + deleteEntry, "k", "", "Löschen"},
        {"template placeholder", poHeader("CHARSET") + deleteEntry, "k", "", "Löschen"},
        {"latin-1 converted", poHeader("ISO-8859-1") + poEntry("k", "Delete", "L\xF6schen"), "k", "",
         "Löschen"},
        {"latin-1 original text matched in utf-8", poHeader("latin1") + poEntry("", "M\xFCll", "Abfall"), "",
         "Müll", "Abfall"},
        {"invalid utf-8 translation dropped", poHeader("UTF-8") + poEntry("k", "Delete", "L\xF6schen"), "k",
         "Delete", nullopt},
        {"overlong encoding dropped", poHeader("UTF-8") + poEntry("k", "Slash", "\xC0\xAF"), "k", "",
         nullopt},
        {"encoded surrogate dropped", poHeader("UTF-8") + poEntry("k", "S", "\xED\xA0\x80"), "k", "",
         nullopt},
        {"cut sequence dropped", poHeader("UTF-8") + poEntry("k", "S", "ab\xE2\x82"), "k", "", nullopt},
        {"other entries of a file with a bad one kept",
         poHeader("UTF-8") + poEntry("k", "Delete", "L\xF6schen") + poEntry("j", "Add", "Hinzuf\xC3\xBCgen"),
         "j", "", "Hinzufügen"},
    };
}

class PoCharset : public testing::TestWithParam<CharsetRow> {};

TEST_P(PoCharset, IsReadAsUtf8) {
    const CharsetRow& r = GetParam();
    const auto entries = readPo(r.bytes);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(Catalogue(*entries).find(r.id, r.msgid), r.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, PoCharset, testing::ValuesIn(charsetRows()), test::ByRowName());

class UnhandledCharset : public testing::TestWithParam<const char*> {};

TEST_P(UnhandledCharset, IsNotLoaded) {
    // The entry itself is plain ASCII, yet the file is refused as a whole. Nothing is kept from a
    // charset that the reader does not convert.
    EXPECT_EQ(readPo(poHeader(GetParam()) + poEntry("k", "Delete", "x")), nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, UnhandledCharset, testing::Values("KOI8-R", "Shift_JIS", "UTF-16"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             // These parameters are plain strings without a name member, so the
                             // name is built here. "KOI8-R" shows the need for rowName: GoogleTest
                             // does not accept a hyphen in a test name.
                             return test::rowName(row.param);
                         });

// ---- Malformed PO ----

struct MalformedRow {
    const char* name;
    std::string bad;  // placed between two good entries
};
void PrintTo(const MalformedRow& r, std::ostream* os) { *os << r.name; }

// Each text is one broken entry that has to vanish without taking its neighbours along. The two
// rows with zero bytes give an explicit length, 23 and 11, because a std::string made from a plain
// literal would end at the first NUL. The escape \777 is 511 and does not fit a byte. A plural
// index must continue the count from 0, so both msgstr[99999999999] after msgstr[0] and a lone
// msgstr[1] spoil the entry.
const MalformedRow kMalformedRows[] = {
    {"unterminated string", "msgid \"abc\nmsgstr \"x\"\n"},
    {"unknown escape", "msgid \"a\"\nmsgstr \"\\q\"\n"},
    {"backslash at the end of the line", "msgid \"a\"\nmsgstr \"abc\\\n"},
    {"NUL escape", "msgid \"a\"\nmsgstr \"a\\0b\"\n"},
    {"raw NUL inside a string", std::string("msgid \"a\"\nmsgstr \"a\0b\"\n", 23)},
    {"hex escape without digits", "msgid \"a\"\nmsgstr \"\\xg\"\n"},
    {"octal escape past a byte", "msgid \"a\"\nmsgstr \"\\777\"\n"},
    {"text after the closing quote", "msgid \"a\" x\nmsgstr \"b\"\n"},
    {"keyword without a string", "msgid \"a\"\nmsgstr\n"},
    {"unquoted string", "msgid \"a\"\nmsgstr b\n"},
    {"two translations", "msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n"},
    {"comment between msgid and msgstr", "msgid \"a\"\n#: k\nmsgstr \"b\"\n"},
    {"unknown keyword", "msgid \"a\"\nmsgtranslation \"b\"\n"},
    {"huge plural index", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[99999999999] \"c\"\n"},
    {"plural form before the first", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"c\"\n"},
    {"plural original after the translation", "msgid \"a\"\nmsgstr \"b\"\nmsgid_plural \"as\"\n"},
    {"plural form of no entry", "#: k\nmsgstr[1] \"c\"\n"},
    {"binary bytes", std::string("\x00\x01\xFF\x7F\x02 msgid", 11) + "\n"},
};

class MalformedPoEntry : public testing::TestWithParam<MalformedRow> {};

TEST_P(MalformedPoEntry, IsSkipped) {
    const MalformedRow& r = GetParam();
    const std::string before = poEntry("main.rsbefore", "Before", "Vorher");
    const std::string after = poEntry("main.rsafter", "After", "Nachher");
    // The added line end puts a blank line after the broken text. The reader must pick up again at
    // the good entry behind it.
    const auto entries = readPo(before + r.bad + "\n" + after);
    ASSERT_TRUE(entries.has_value());
    const Catalogue catalogue(*entries);
    EXPECT_EQ(catalogue.find("main.rsafter", ""), "Nachher");
    EXPECT_EQ(catalogue.find("", "a"), nullopt);
    // This catches leftovers that the look-up of "a" would miss, such as an entry "abc" made from
    // the unterminated string. There is no header here, so the two good entries are the whole
    // result.
    EXPECT_EQ(entries->size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedPoEntry, testing::ValuesIn(kMalformedRows), test::ByRowName());

struct UnreadableRow {
    const char* name;
    std::string bytes;
};
void PrintTo(const UnreadableRow& r, std::ostream* os) { *os << r.name; }

// In each case no entry is left, and the reader must say so with nullopt rather than with an empty
// list. The set-up needs the difference to go on to the next candidate. The binary row begins with
// the magic number of a little-endian MO file and has an explicit length because it holds zero
// bytes.
const UnreadableRow kUnreadableRows[] = {
    {"empty file", ""},
    {"only comments", "# nothing\n#: main.rsx\n"},
    {"binary", std::string("\xDE\x12\x04\x95\x00\x00\x00\x00\x01", 9)},
    {"only an obsolete entry", "#~ msgid \"a\"\n#~ msgstr \"b\"\n"},
    {"only a broken entry", "msgid \"a\nmsgstr \"b\"\n"},
    {"translation without original", "msgstr \"b\"\n"},
    {"continuation without keyword", "\"a\"\n\"b\"\n"},
};

class UnreadablePo : public testing::TestWithParam<UnreadableRow> {};

TEST_P(UnreadablePo, IsNotLoaded) { EXPECT_EQ(readPo(GetParam().bytes), nullopt); }

INSTANTIATE_TEST_SUITE_P(Rows, UnreadablePo, testing::ValuesIn(kUnreadableRows), test::ByRowName());

// Every cut and every changed byte must leave the reader standing; entries it keeps come from the file.
TEST(PoCatalogue, CutOrChangedAnywhere) {
    const std::string full = kLookupPo;
    // The view ends at n while the rest of the text still follows in memory, with no NUL at the
    // cut. The reader has to go by the length it is given. The results are not looked at; the loop
    // is there for crashes and hangs.
    for (std::size_t n = 0; n <= full.size(); ++n) readPo(std::string_view(full).substr(0, n));
    for (std::size_t i = 0; i < full.size(); ++i) {
        // These are the bytes that change the structure of a PO file, plus NUL and FF, a byte that
        // does not occur in UTF-8.
        for (const char c : {'"', '\\', '\n', '#', '\0', '\xFF'}) {
            std::string changed = full;
            changed[i] = c;
            readPo(changed);
        }
    }
    // A cut inside an entry drops that entry only.
    const std::string cut = full.substr(0, full.find("msgstr \"Löschen\""));
    const Catalogue catalogue(*readPo(cut));
    EXPECT_EQ(catalogue.find("tmainform.addfilebutton.caption", ""), "Datei(en) hinzufügen");
    // The cut falls just before the msgstr line, so the entry "Delete" has its references and
    // msgid but no translation. The entry completed before it must survive.
    EXPECT_EQ(catalogue.find("", "Delete"), nullopt);
}

// ---- MO ----

enum class ByteOrder { Little, Big };
using Messages = std::vector<std::pair<std::string, std::string>>;

// Overwrites four bytes in place, so at + 4 must not exceed the size of the string. For the value
// 0x950412de, k = 0 gives a shift of 0 and the byte DE in little-endian, and a shift of 24 and the
// byte 95 in big-endian.
void putWord(std::string& out, std::size_t at, std::uint32_t value, ByteOrder order) {
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t shift = order == ByteOrder::Little ? 8 * k : 8 * (3 - k);
        out[at + k] = static_cast<char>((value >> shift) & 0xFF);
    }
}

// A GNU MO file without hash table: header, originals table, translations table, then the strings.
std::string moFile(const Messages& messages, ByteOrder order) {
    // The header takes 28 bytes, seven words. Each table has 8 bytes per message: the length of a
    // string, then its offset in the file. For the five entries of kMessages the originals start
    // at 28, the translations at 68 and the strings at 108. The last two header words, which
    // describe the hash table, stay zero from the fill.
    const auto count = static_cast<std::uint32_t>(messages.size());
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * count;
    std::string out(translations + 8 * count, '\0');
    putWord(out, 0, 0x950412de, order);
    putWord(out, 4, 0, order);
    putWord(out, 8, count, order);
    putWord(out, 12, originals, order);
    putWord(out, 16, translations, order);
    for (std::uint32_t i = 0; i < count; ++i) {
        for (const auto& [table, text] :
             {std::pair{originals, &messages[i].first}, std::pair{translations, &messages[i].second}}) {
            putWord(out, table + 8 * i, static_cast<std::uint32_t>(text->size()), order);
            // The offset is the size of the file so far, so it must be written before the text is
            // appended. The length leaves out the closing NUL but counts zero bytes inside the
            // text, which separate plural forms.
            putWord(out, table + 8 * i + 4, static_cast<std::uint32_t>(out.size()), order);
            out += *text;
            out += '\0';
        }
    }
    return out;
}

// Byte 04 separates context and original, and a zero byte separates singular from plural and one
// plural form from the next. The explicit lengths, 10 and 13, keep the part after the inner NUL.
// The originals are not sorted, since "main..." stands before "file", so these tests also hold the
// reader to accept that. The damage rows depend on the order: "Delete" is entry 1, and the last
// entry has an empty translation.
const Messages kMessages = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Delete", "Löschen"},
    {std::string("main.rsjobcompleted\x04Job Completed."), "Auftrag abgeschlossen."},
    {std::string("file\0files", 10), std::string("Datei\0Dateien", 13)},
    {"Same as Source", ""},
};

std::string orderName(ByteOrder order) { return order == ByteOrder::Little ? "little-endian" : "big-endian"; }

class MoByteOrder : public testing::TestWithParam<ByteOrder> {};

TEST_P(MoByteOrder, IsRead) {
    const auto entries = readMo(moFile(kMessages, GetParam()));
    ASSERT_TRUE(entries.has_value());
    const Catalogue catalogue(*entries);
    EXPECT_EQ(catalogue.find("", "Delete"), "Löschen");
    EXPECT_EQ(catalogue.find("MAIN.rsJobCompleted", ""), "Auftrag abgeschlossen.");
    EXPECT_EQ(catalogue.find("x", "Job Completed."), "Auftrag abgeschlossen.");
    // The joined form is a matter of the file format. After reading, context and text are
    // separate, so the raw original with its 04 byte must not match as a text.
    EXPECT_EQ(catalogue.find("", std::string("main.rsjobcompleted\x04Job Completed.")), nullopt);
    EXPECT_EQ(catalogue.find("", "file"), "Datei");
    EXPECT_EQ(catalogue.find("", "Same as Source"), nullopt);
}

INSTANTIATE_TEST_SUITE_P(Orders, MoByteOrder, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const testing::TestParamInfo<ByteOrder>& row) {
                             return test::rowName(orderName(row.param));
                         });

TEST(MoCatalogue, Latin1IsConverted) {
    const auto entries =
        readMo(moFile({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"Delete", "L\xF6schen"}},
                      ByteOrder::Little));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(Catalogue(*entries).find("", "Delete"), "Löschen");
}

struct DamageRow {
    const char* name;
    std::size_t at;  // a word to overwrite, or the length to cut to when `cut`
    std::uint32_t value;
    bool cut;
    std::optional<std::size_t> entries;  // how many survive; nullopt: no catalogue
};
void PrintTo(const DamageRow& r, std::ostream* os) { *os << r.name; }

// Entry 1 has its length word at 36 and its offset word at 40, which the rows write as
// kFirstOriginal + 4.
constexpr std::size_t kFirstOriginal = 28 + 8;  // entry 1 ("Delete") of the originals table

// Damage to the header or the tables loses the whole file, while damage to one string loses its
// entry and leaves 4 of 5. Several values are chosen to overflow 32-bit sums: a table at
// 0xFFFFFFF8 plus 40 bytes for five entries wraps to 32 and would seem to lie inside the file.
// Likewise a length of 0xFFFFFFFF plus an offset wraps to one less than the offset. The cut at 72
// bytes falls inside the translations table, which runs from 68 to 108.
const DamageRow kDamageRows[] = {
    {"intact", 0, 0, false, 5},
    {"wrong magic", 0, 0x950412df, false, nullopt},
    {"unknown major revision", 4, 0x00020000, false, nullopt},
    {"known minor revision", 4, 0x00000001, false, 5},
    {"zero strings", 8, 0, false, nullopt},
    {"count past the file", 8, 0xFFFFFFFF, false, nullopt},
    {"originals table past the end", 12, 0x7FFFFFF0, false, nullopt},
    {"table offset at the 32-bit limit", 12, 0xFFFFFFF8, false, nullopt},
    {"translations table past the end", 16, 0xFFFFFF00, false, nullopt},
    {"one string past the end", kFirstOriginal + 4, 0x00FFFFFF, false, 4},
    {"one string length past the end", kFirstOriginal, 0x00FFFFFF, false, 4},
    {"offset plus length wrapping around", kFirstOriginal, 0xFFFFFFFF, false, 4},
    {"shorter than the header", 27, 0, true, nullopt},
    {"cut inside the tables", 28 + 8 * 5 + 4, 0, true, nullopt},
    {"cut inside the last string", 0, 0, true, 4},
};

class DamagedMo : public testing::TestWithParam<std::tuple<DamageRow, ByteOrder>> {};

TEST_P(DamagedMo, KeepsOnlyWhatIsWhole) {
    const auto& [r, order] = GetParam();
    std::string mo = moFile(kMessages, order);
    if (r.cut) {
        // With at = 0 the cut is counted from the end. The file ends with "Same as Source", its
        // NUL, and the NUL of the empty translation. Three bytes is the smallest cut that reaches
        // the text itself, taking its final "e".
        mo.resize(r.at != 0 ? r.at : mo.size() - 3);
    } else if (r.at != 0 || r.value != 0) {
        putWord(mo, r.at, r.value, order);
    }
    const auto entries = readMo(mo);
    EXPECT_EQ(entries.has_value(), r.entries.has_value());
    // The sizes are compared only when both sides have one; a mismatch in presence has already
    // been reported above.
    if (entries && r.entries) {
        EXPECT_EQ(entries->size(), *r.entries);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedMo,
                         testing::Combine(testing::ValuesIn(kDamageRows),
                                          testing::Values(ByteOrder::Little, ByteOrder::Big)),
                         [](const testing::TestParamInfo<std::tuple<DamageRow, ByteOrder>>& row) {
                             // Each row runs in both byte orders, so the order has to be part of
                             // the name to keep it unique.
                             return test::rowName(std::string(std::get<0>(row.param).name) + ", " +
                                                  orderName(std::get<1>(row.param)));
                         });

// Whatever survives a cut or a changed byte is an entry of the intact file.
TEST(MoCatalogue, CutOrChangedAnywhere) {
    const std::string full = moFile(kMessages, ByteOrder::Little);
    const auto all = *readMo(full);
    // Compares context, original and first translation. Plural texts and further forms are left
    // out of the comparison.
    const auto isOriginal = [&](const CatalogueEntry& e) {
        for (const CatalogueEntry& o : all) {
            if (o.context == e.context && o.id == e.id && o.translation == e.translation) return true;
        }
        return false;
    };
    for (std::size_t n = 0; n <= full.size(); ++n) {
        const auto entries = readMo(std::string_view(full).substr(0, n));
        // No catalogue at all is a fine result for a cut file. What matters is that an entry which
        // is returned has not been shortened by the cut.
        if (!entries) continue;
        for (const CatalogueEntry& e : *entries) EXPECT_TRUE(isOriginal(e)) << "cut at " << n;
    }
    for (std::size_t i = 0; i < full.size(); ++i) {
        for (const char c : {'\0', '\x04', '\x7F', '\xFF'}) {
            std::string changed = full;
            changed[i] = c;
            // The result is not compared here. A changed byte inside a string, such as 7F in place
            // of the "D" of "Delete", can still make a well-formed entry that the intact file does
            // not have. The loop asks just that the reader gets through.
            readMo(changed);
        }
    }
}

// ---- What a catalogue may take ----

// An MO file with the entries of `own`, then `count` originals "t0", "t1", ... whose translations all
// point at the one string `shared`, stored once; then the entries of `after`. A file well under the
// size limit can thus stand for gigabytes of translations.
std::string moSharingOneString(const Messages& own, std::size_t count, const std::string& shared,
                               const Messages& after) {
    const auto total = static_cast<std::uint32_t>(own.size() + count + after.size());
    const std::uint32_t originals = 28;
    const std::uint32_t translations = originals + 8 * total;
    // The zero fill also supplies the revision word at offset 4 and the two hash table words,
    // which are not written below.
    std::string out(translations + 8 * total, '\0');
    putWord(out, 0, 0x950412de, ByteOrder::Little);
    putWord(out, 8, total, ByteOrder::Little);
    putWord(out, 12, originals, ByteOrder::Little);
    putWord(out, 16, translations, ByteOrder::Little);
    // Appends a text and enters its length and offset in one slot of the given table. The length
    // and offset words are written first, while out.size() is still the place where the text will
    // begin.
    const auto put = [&out](std::uint32_t table, std::size_t index, const std::string& text) {
        putWord(out, table + 8 * index, static_cast<std::uint32_t>(text.size()), ByteOrder::Little);
        putWord(out, table + 8 * index + 4, static_cast<std::uint32_t>(out.size()), ByteOrder::Little);
        out += text;
        out += '\0';
    };
    // The shared string stands directly behind the tables, and its offset is kept for the
    // translation slots of the "t" entries.
    const auto sharedAt = static_cast<std::uint32_t>(out.size());
    out += shared;
    out += '\0';
    std::size_t index = 0;
    for (const auto& [original, translation] : own) {
        put(originals, index, original);
        // The index moves on in the second call, after both tables have used the same slot. An
        // original and its translation belong together by nothing but this index.
        put(translations, index++, translation);
    }
    for (std::size_t k = 0; k < count; ++k) {
        put(originals, index, "t" + std::to_string(k));
        // Just the length and offset are written, no text. Each further entry therefore costs 16
        // bytes of tables and its short original, however long the shared translation is.
        putWord(out, translations + 8 * index, static_cast<std::uint32_t>(shared.size()), ByteOrder::Little);
        putWord(out, translations + 8 * index++ + 4, sharedAt, ByteOrder::Little);
    }
    for (const auto& [original, translation] : after) {
        put(originals, index, original);
        put(translations, index++, translation);
    }
    return out;
}

const Messages kBefore = {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Delete", "Löschen"}};
// This entry comes last in the generated files. It tells two outcomes apart: it is translated when
// the entries before it were dropped singly, and it stays English when they used up the budget.
const Messages kAfter = {{"Job Completed.", "Auftrag abgeschlossen."}};

// The PO counterpart of moSharingOneString. PO has no way to share a string, so each translation
// is written out and the file really is as large as its contents.
std::string poFlood(std::size_t count, const std::string& translation) {
    std::string po = poHeader("UTF-8") + poEntry("", "Delete", "Löschen");
    for (std::size_t k = 0; k < count; ++k) po += poEntry("", "t" + std::to_string(k), translation);
    return po + poEntry("", "Job Completed.", "Auftrag abgeschlossen.");
}

struct BoundRow {
    const char* name;
    // Chooses the reader: readPo when true, readMo when false.
    bool po;
    // A function rather than the finished bytes, so a file of several megabytes is built while its
    // own test runs and not at program start for the whole table.
    std::function<std::string()> make;
    // Each original text, and whether it comes out translated; the others stay as built in.
    std::vector<std::pair<std::string, bool>> translated;
};

void PrintTo(const BoundRow& row, std::ostream* out) { *out << row.name; }

class CatalogueBounds : public testing::TestWithParam<BoundRow> {};

// Neither the reader nor the catalogue keeps more than the budget, and what is dropped stays English.
TEST_P(CatalogueBounds, KeptWithinTheBudget) {
    const BoundRow& r = GetParam();
    const std::string bytes = r.make();
    // The input has to be within the limit on file size. Otherwise the test would say nothing
    // about the budget, which bounds what is kept after reading.
    ASSERT_LE(bytes.size(), kCatalogueLimit);
    const auto entries = r.po ? readPo(bytes) : readMo(bytes);
    ASSERT_TRUE(entries.has_value());
    std::size_t read = 0;
    std::size_t longest = 0;
    for (const CatalogueEntry& e : *entries) {
        // The unqualified keptBytes gives the cost of one entry. The sum checks the reader on its
        // own, before Catalogue has a chance to drop anything.
        read += keptBytes(e);
        longest = std::max(longest, e.translation.size());
    }
    EXPECT_LE(read, kCatalogueBudget);
    EXPECT_LE(longest, kTranslationLimit);
    const Catalogue catalogue(*entries);
    EXPECT_LE(catalogue.keptBytes(), kCatalogueBudget);
    // The braces are needed. With parentheses the line would declare a function that takes a
    // Catalogue parameter named catalogue.
    const CatalogueTranslator translator{Catalogue(catalogue)};
    for (const auto& [text, translated] : r.translated)
        EXPECT_EQ(translator.translate("", text) != text, translated) << text;
}

// In the 64 KiB row the long entries are dropped one by one and the last entry is still taken. In
// the 4000-byte rows the "t" entries ask for 4,000,000 bytes; the budget runs out after t200 and
// before t999, and then even a short last entry stays out. The one-byte rows hold less than
// 700,000 bytes of text, under the 804,000 that t0 to t200 take above, and yet lose entries. So
// more than the length of the texts has to count.
const BoundRow kBoundRows[] = {
    {"MO: 1000 translations point at one run of 64 KiB",
     false,
     [] { return moSharingOneString(kBefore, 1000, std::string(64 << 10, 'x'), kAfter); },
     {{"Delete", true}, {"t0", false}, {"t999", false}, {"Job Completed.", true}}},
    {"MO: 1000 translations point at one text of 4000 bytes",
     false,
     [] { return moSharingOneString(kBefore, 1000, std::string(4000, 'x'), kAfter); },
     {{"Delete", true}, {"t0", true}, {"t200", true}, {"t999", false}, {"Job Completed.", false}}},
    {"MO: 100000 entries of one byte",
     false,
     [] { return moSharingOneString(kBefore, 100'000, "x", kAfter); },
     {{"Delete", true}, {"t0", true}, {"t99999", false}, {"Job Completed.", false}}},
    {"MO: an overlong context or plural",
     false,
     [] {
         Messages own = kBefore;
         // One byte over the limit, first in the context, then in the plural text. The
         // translations themselves are short, so it is the other parts of the entry that must lead
         // to its being dropped.
         own.emplace_back(std::string(kTranslationLimit + 1, 'c') + "\x04In context", "Im Kontext");
         own.emplace_back(std::string("file\0", 5) + std::string(kTranslationLimit + 1, 'p'),
                          std::string("Datei\0Dateien", 13));
         return moSharingOneString(own, 0, "", kAfter);
     },
     {{"Delete", true}, {"In context", false}, {"file", false}, {"Job Completed.", true}}},
    {"PO: 1000 translations of 4000 bytes",
     true,
     [] { return poFlood(1000, std::string(4000, 'x')); },
     {{"Delete", true}, {"t0", true}, {"t200", true}, {"t999", false}, {"Job Completed.", false}}},
    {"PO: 100000 entries of one byte",
     true,
     [] { return poFlood(100'000, "x"); },
     {{"Delete", true}, {"t0", true}, {"t99999", false}, {"Job Completed.", false}}},
    {"PO: a million references on one entry",
     true,
     [] {
         // Each reference is one letter, far below the limit for a single text, but the line comes
         // to 2,000,002 bytes. The row is about the number of references on one entry, and the
         // entry after it must still be read.
         std::string references = "#:";
         for (int k = 0; k < 1'000'000; ++k) references += " r";
         return poHeader("UTF-8") + poEntry("", "Delete", "Löschen") + references + "\n" +
                poEntry("", "Referenced", "Verwiesen") +
                poEntry("", "Job Completed.", "Auftrag abgeschlossen.");
     },
     {{"Delete", true}, {"Referenced", false}, {"Job Completed.", true}}},
    {"PO: an overlong context, msgid, plural or reference",
     true,
     [] {
         // One byte over the limit, used in turn as context, msgid, plural and reference. The
         // plural entry is written out by hand because poEntry makes no msgid_plural line.
         const std::string longText(kTranslationLimit + 1, 'l');
         return poHeader("UTF-8") + poEntry("", "Delete", "Löschen") +
                poEntry(longText, "In context", "Im Kontext") + poEntry("", longText, "Lang") +
                "msgid \"file\"\nmsgid_plural \"" + longText + "\"\nmsgstr[0] \"Datei\"\n\n" +
                "#: " + longText + "\n" + poEntry("", "Referenced", "Verwiesen") +
                poEntry("", "Job Completed.", "Auftrag abgeschlossen.");
     },
     {{"Delete", true},
      {"In context", false},
      {"file", false},
      {"Referenced", false},
      {"Job Completed.", true}}},
};
INSTANTIATE_TEST_SUITE_P(Rows, CatalogueBounds, testing::ValuesIn(kBoundRows), test::ByRowName());

// ---- Plural forms ----

struct RealRuleRow {
    const char* language;
    std::string forms;
    std::uint64_t count;
    std::vector<std::uint64_t> indices;  // for 0, 1, 2, 5, 11, 21, 101
};
void PrintTo(const RealRuleRow& r, std::ostream* os) { *os << r.language; }

// Arithmetic is on unsigned 64-bit integers with the precedence of C. In the Slovenian rule 0
// gives 0 - 1, which wraps to the largest number, so "!" makes it false and the rule ends at form
// 3; 101 gives 1 - 1 = 0 and form 0. In the last row 5 gives 5*2/4 = 2, which is not above 2, so
// the answer is 5/2 = 2. Division cuts off, and * and / go from left to right.
const RealRuleRow kRealRuleRows[] = {
    {"English", "nplurals=2; plural=(n != 1);", 2, {1, 0, 1, 1, 1, 1, 1}},
    {"German, unbracketed", "nplurals=2; plural=n != 1;", 2, {1, 0, 1, 1, 1, 1, 1}},
    {"French", "nplurals=2; plural=(n > 1);", 2, {0, 0, 1, 1, 1, 1, 1}},
    {"Polish",
     "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
     3,
     {2, 0, 1, 2, 2, 2, 2}},
    {"Arabic",
     "nplurals=6; plural=(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : "
     "5);",
     6,
     {0, 1, 2, 3, 4, 4, 5}},
    {"Japanese", "nplurals=1; plural=0;", 1, {0, 0, 0, 0, 0, 0, 0}},
    {"Russian, without spaces",
     "nplurals=3;plural=(n%10==1&&n%100!=11?0:n%10>=2&&n%10<=4&&(n%100<10||n%100>=20)?1:2);",
     3,
     {2, 0, 1, 2, 2, 0, 0}},
    {"Slovenian, subtraction and !",
     "nplurals=4; plural=!(n%100-1) ? 0 : n%100==2 ? 1 : n%100==3 || n%100==4 ? 2 : 3;",
     4,
     {3, 0, 1, 3, 3, 3, 0}},
    {"multiplication and division", "nplurals=3; plural=n*2/4 > 2 ? 2 : n/2;", 3, {0, 0, 1, 2, 2, 2, 2}},
};

class RealPluralRule : public testing::TestWithParam<RealRuleRow> {};

TEST_P(RealPluralRule, ChoosesTheForms) {
    const RealRuleRow& r = GetParam();
    // Has to stay in step with the seven indices of each row, which are matched by position.
    const std::vector<std::uint64_t> counts = {0, 1, 2, 5, 11, 21, 101};
    const auto rule = PluralRule::parse(r.forms);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->forms(), r.count);
    std::vector<std::uint64_t> indices;
    for (const std::uint64_t n : counts) indices.push_back(rule->index(n));
    EXPECT_EQ(indices, r.indices);
}

INSTANTIATE_TEST_SUITE_P(Rows, RealPluralRule, testing::ValuesIn(kRealRuleRows),
                         [](const testing::TestParamInfo<RealRuleRow>& row) {
                             return test::rowName(row.param.language);
                         });

// Whatever a catalogue says, the choice is one of its forms or the English one, and nothing breaks.
struct BrokenRuleRow {
    const char* name;
    std::string forms;
    bool parses;  // the rule is taken, and falls back only for some counts
    std::vector<std::uint64_t> indices;
};
void PrintTo(const BrokenRuleRow& r, std::ostream* os) { *os << r.name; }

std::vector<BrokenRuleRow> brokenRuleRows() {
    // The English choice for the eight counts of the test below: form 0 for the count 1 and form 1
    // for the rest, UINT64_MAX included.
    const std::vector<std::uint64_t> english = {1, 0, 1, 1, 1, 1, 1, 1};
    const auto repeated = [](const std::string& piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    // Gives "n==0?0:n==1?0:" and so on, each ternary nested in the last branch of the one before.
    // A row adds the final 1 to complete it.
    std::string deepTernary;
    for (int i = 0; i < 5000; ++i) deepTernary += "n==" + std::to_string(i) + "?0:";
    // The rows with false are refused when parsed. The long ones are well-formed but too deep or
    // too long, so a parser that calls itself cannot exhaust the stack on them. The rows with true
    // fail only for some counts: dividing by zero or naming a missing form gives the English
    // choice for that count. With nplurals=3 and n - 5, the count 5 gives form 0, 11 gives 6,
    // which is past the forms, and 1 wraps to a huge number, so the English form 0 is used.
    return {
        {"the template's placeholders", "nplurals=INTEGER; plural=EXPRESSION;", false, english},
        {"no nplurals", "plural=(n != 1);", false, english},
        {"no plural", "nplurals=2;", false, english},
        {"no forms", "nplurals=0; plural=0;", false, english},
        {"too many forms", "nplurals=100000; plural=n;", false, english},
        {"empty expression", "nplurals=2; plural=;", false, english},
        {"dangling operator", "nplurals=2; plural=n %;", false, english},
        {"unknown variable", "nplurals=2; plural=m != 1;", false, english},
        {"function call", "nplurals=2; plural=abs(n);", false, english},
        {"unbalanced bracket", "nplurals=2; plural=((n != 1);", false, english},
        {"stray closing bracket", "nplurals=2; plural=n != 1);", false, english},
        {"trailing words", "nplurals=2; plural=n != 1 x;", false, english},
        {"half a ternary", "nplurals=2; plural=n ? 1;", false, english},
        {"ternary without a condition", "nplurals=2; plural=? 1 : 0;", false, english},
        {"single = and &", "nplurals=2; plural=n = 1 & 1;", false, english},
        {"number past 64 bits", "nplurals=2; plural=n > 99999999999999999999999;", false, english},
        {"negative number", "nplurals=2; plural=-1;", false, english},
        {"deep brackets", "nplurals=2; plural=" + repeated("(", 5000) + "n" + repeated(")", 5000) + ";",
         false, english},
        {"deep negation", "nplurals=2; plural=" + repeated("!", 100000) + "n;", false, english},
        {"long chain", "nplurals=2; plural=n" + repeated("+n", 5000) + ";", false, english},
        {"deep ternary", "nplurals=2; plural=" + deepTernary + "1;", false, english},
        {"division by zero", "nplurals=2; plural=n / 0;", true, english},
        {"remainder of zero", "nplurals=2; plural=(n % (n - n)) != 1;", true, english},
        {"form beyond nplurals", "nplurals=2; plural=n;", true, {0, 1, 1, 1, 1, 1, 1, 1}},
        {"subtraction below zero wraps past the forms",
         "nplurals=3; plural=n - 5;",
         true,
         {1, 0, 1, 0, 1, 1, 1, 1}},
    };
}

class BrokenPluralRule : public testing::TestWithParam<BrokenRuleRow> {};

TEST_P(BrokenPluralRule, FallsBackToEnglish) {
    const BrokenRuleRow& r = GetParam();
    const std::vector<std::uint64_t> counts = {0, 1, 2, 5, 11, 21, 101, UINT64_MAX};
    EXPECT_EQ(PluralRule::parse(r.forms).has_value(), r.parses);
    // fromHeader hands out a usable rule in any of these cases, so callers need no check of their
    // own. parse reports the refusal; fromHeader turns it into the English rule.
    const PluralRule rule = PluralRule::fromHeader("Language: xx\nPlural-Forms: " + r.forms + "\n");
    std::vector<std::uint64_t> indices;
    for (const std::uint64_t n : counts) indices.push_back(rule.index(n));
    EXPECT_EQ(indices, r.indices);
}

INSTANTIATE_TEST_SUITE_P(Rows, BrokenPluralRule, testing::ValuesIn(brokenRuleRows()), test::ByRowName());

TEST(PluralRule, FoundInTheHeader) {
    // The field name is in lower case and must still be found. The count 0 tells the rules apart:
    // n > 1 gives form 0, while English gives form 1.
    EXPECT_EQ(PluralRule::fromHeader("Content-Type: text/plain; charset=UTF-8\n"
                                     "plural-forms: nplurals=2; plural=(n > 1);\n")
                  .index(0),
              0u);
    EXPECT_EQ(PluralRule::fromHeader("Content-Type: text/plain\n").index(0), 1u);  // none: English
    // The text of a rule inside another field does not count. If it were taken, 0 would give form
    // 0.
    EXPECT_EQ(PluralRule::fromHeader("X-Note: plural=(n > 1); nplurals=2;\n").index(0), 1u);
}

// A Polish catalogue with three forms. After one complete entry come an empty third form, a
// missing third form and an entry without plural. The last three entries are malformed: indices
// out of order, forms without msgid_plural, and msgid_plural with a plain msgstr.
const char* const kPluralPo = R"po(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"

#: main.rsfiles
msgctxt "main.rsfiles"
msgid "%d file"
msgid_plural "%d files"
msgstr[0] "%d plik"
msgstr[1] "%d pliki"
msgstr[2] "%d plików"

msgid "%d folder"
msgid_plural "%d folders"
msgstr[0] "%d folder"
msgstr[1] "%d foldery"
msgstr[2] ""

msgid "%d disk"
msgid_plural "%d disks"
msgstr[0] "%d dysk"
msgstr[1] "%d dyski"

msgid "%d item"
msgstr "%d elementy"

msgid "out of order"
msgid_plural "out of orders"
msgstr[0] "a"
msgstr[2] "c"
msgstr[1] "b"

msgid "forms without plural"
msgstr[0] "a"
msgstr[1] "b"

msgid "plural without forms"
msgid_plural "plurals without forms"
msgstr "a"
)po";

enum class PluralSource { Po, Mo, MoBigEndian };

std::string sourceName(PluralSource source) {
    switch (source) {
        case PluralSource::Po:
            return "PO";
        case PluralSource::Mo:
            return "MO";
        case PluralSource::MoBigEndian:
            return "MO, big-endian";
    }
    return "";
}

// The plural catalogue above as read from its PO file, or from the MO file msgfmt writes of it.
std::optional<std::vector<CatalogueEntry>> pluralEntries(PluralSource source) {
    std::vector<CatalogueEntry> po = *readPo(kPluralPo);
    if (source == PluralSource::Po) return po;
    Messages messages;
    // The header is among the entries that readPo returns, with an empty id, and so carries the
    // charset and the plural rule over into the MO file. The malformed entries were already
    // dropped by readPo and do not reach it.
    for (const CatalogueEntry& e : po) {
        std::string original = e.context.empty() ? e.id : e.context + '\x04' + e.id;
        std::string translation = e.translation;
        // The separator has to be the character '\0'. A string literal "\0" would count as empty
        // here and add nothing, joining the two texts into one.
        if (!e.plural.empty()) original += '\0' + e.plural;
        for (const std::string& f : e.otherForms) translation += '\0' + f;
        messages.emplace_back(original, translation);
    }
    return readMo(moFile(messages, source == PluralSource::Mo ? ByteOrder::Little : ByteOrder::Big));
}

// Shared by the two suites below, so the same catalogue must give the same answers from PO and
// from both byte orders of MO.
const auto kPluralSources = testing::Values(PluralSource::Po, PluralSource::Mo, PluralSource::MoBigEndian);

class PluralCatalogueSource : public testing::TestWithParam<PluralSource> {};

TEST_P(PluralCatalogueSource, TakesTheRuleOfItsHeader) {
    const auto entries = pluralEntries(GetParam());
    ASSERT_TRUE(entries.has_value());
    const Catalogue catalogue(*entries);
    EXPECT_EQ(catalogue.pluralRule().forms(), 3u);
    // The plain look-up takes the first form, as before.
    EXPECT_EQ(catalogue.find("main.rsfiles", ""), "%d plik");
}

INSTANTIATE_TEST_SUITE_P(Sources, PluralCatalogueSource, kPluralSources,
                         [](const testing::TestParamInfo<PluralSource>& row) {
                             return test::rowName(sourceName(row.param));
                         });

struct PluralRow {
    const char* name;
    std::string id;
    std::string msgid;
    std::uint64_t n;
    std::optional<std::string> found;
};
void PrintTo(const PluralRow& r, std::ostream* os) { *os << r.name; }

// The count goes through the rule of the header. 22 ends in 2 and 22 % 100 is at least 20, so it
// takes form 1, "pliki"; 12 also ends in 2, but 12 % 100 lies between 10 and 19, so it takes form
// 2, "plików". If the chosen form is empty or missing, the answer is nullopt and not a
// neighbouring form, while the other forms of that entry stay in use.
const PluralRow kPluralRows[] = {
    {"one", "main.rsfiles", "", 1, "%d plik"},
    {"few", "MAIN.RSFILES", "", 2, "%d pliki"},
    {"many", "main.rsfiles", "", 5, "%d plików"},
    {"few again", "", "%d file", 22, "%d pliki"},
    {"many for 12", "", "%d file", 12, "%d plików"},
    {"many for zero", "main.rsfiles", "", 0, "%d plików"},
    {"an empty form: the English text", "", "%d folder", 5, nullopt},
    {"the other forms of it are used", "", "%d folder", 3, "%d foldery"},
    {"a missing form: the English text", "", "%d disk", 5, nullopt},
    {"no forms: the one translation for every count", "", "%d item", 5, "%d elementy"},
    {"forms out of order: no entry", "", "out of order", 1, nullopt},
    {"forms without msgid_plural: no entry", "", "forms without plural", 1, nullopt},
    {"msgid_plural without forms: no entry", "", "plural without forms", 1, nullopt},
    {"unknown", "main.rsx", "nothing", 1, nullopt},
};

class PluralForm : public testing::TestWithParam<std::tuple<PluralRow, PluralSource>> {};

TEST_P(PluralForm, IsChosenByTheCataloguesRule) {
    const auto& [r, source] = GetParam();
    const auto entries = pluralEntries(source);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(Catalogue(*entries).findPlural(r.id, r.msgid, r.n), r.found);
}

INSTANTIATE_TEST_SUITE_P(Rows, PluralForm, testing::Combine(testing::ValuesIn(kPluralRows), kPluralSources),
                         [](const testing::TestParamInfo<std::tuple<PluralRow, PluralSource>>& row) {
                             return test::rowName(std::string(std::get<0>(row.param).name) + ", " +
                                                  sourceName(std::get<1>(row.param)));
                         });

TEST(PluralCatalogue, TranslatorFallsBackToTheEnglishForms) {
    const CatalogueTranslator polish(Catalogue(*readPo(kPluralPo)));
    EXPECT_EQ(polish.translatePlural("main.rsfiles", "%d file", "%d files", 3), "%d pliki");
    EXPECT_EQ(polish.translatePlural("", "%d folder", "%d folders", 5), "%d folders");
    EXPECT_EQ(polish.translatePlural("", "%d disk", "%d disks", 1), "%d dysk");
    // The rule picks form 2 for 7, which this entry lacks. The translator then chooses between the
    // two English texts it was given by the English rule, so the user sees "%d disks".
    EXPECT_EQ(polish.translatePlural("", "%d disk", "%d disks", 7), "%d disks");
    EXPECT_EQ(polish.translatePlural("main.rsnone", "%d thing", "%d things", 1), "%d thing");
    EXPECT_EQ(polish.translatePlural("main.rsnone", "%d thing", "%d things", 0), "%d things");
    // The translator without a catalogue gives the plain English choice, with 0 counted as plural.
    const BuiltInTexts english;
    EXPECT_EQ(english.translatePlural("k", "%d file", "%d files", 1), "%d file");
    EXPECT_EQ(english.translatePlural("k", "%d file", "%d files", 0), "%d files");

    // A broken rule in the header: English choice among the catalogue's own forms.
    std::string broken = kPluralPo;
    // Both texts have 12 characters, so the rest of the rule stays intact and now begins with
    // "(n/0 ? 0 : ...". It still parses with three forms and fails on each evaluation.
    broken.replace(broken.find("plural=(n==1"), 12, "plural=(n/0 ");
    const CatalogueTranslator fallback(Catalogue(*readPo(broken)));
    EXPECT_EQ(fallback.translatePlural("main.rsfiles", "%d file", "%d files", 1), "%d plik");
    // English gives form 1 for 5, hence "%d pliki"; the intact rule would have chosen "%d plików".
    EXPECT_EQ(fallback.translatePlural("main.rsfiles", "%d file", "%d files", 5), "%d pliki");
}

// ---- Places on disk ----

class CatalogueTree : public test::TemporaryFolder {
protected:
    // The base class sets up the temporary folder, so it goes first. "app" plays the folder of the
    // executable, which jobCompleted names as app/vmc without creating such a file.
    void SetUp() override {
        TemporaryFolder::SetUp();
        folder("app");
    }

    void write(const std::string& relative, const std::string& bytes) const {
        // The folders on the way are created first, because the rows write into nested places such
        // as app/locale/de/LC_MESSAGES.
        std::filesystem::create_directories(test::pathOf(path(relative)).parent_path());
        file(relative, bytes);
    }

    // The translation of "Job Completed." that the set-up finds for `args` and LANG.
    std::string jobCompleted(const Strings& args, const std::string& langEnv = "") const {
        // Here the temporary tree stands in for the real system: "app" for the program's folder
        // and share/locale for the install folder. If no catalogue fits, the built-in "Job
        // Completed." comes back, and that is how the tests recognise that nothing was found.
        const TranslatorSources sources{langEnv, "", test::utf8Of(root() / "app" / "vmc")};
        return setUpTranslator(args, test::utf8Of(root() / "share" / "locale"), sources)
            ->translate("main.rsjobcompleted", "Job Completed.");
    }

    static std::string po(const std::string& text) {
        return poHeader("UTF-8") + poEntry("main.rsjobcompleted", "Job Completed.", text);
    }
    static std::string mo(const std::string& text) {
        // There is no header entry, so the text is read as UTF-8 and looked up by its context.
        return moFile({{std::string("main.rsjobcompleted\x04Job Completed."), text}}, ByteOrder::Little);
    }
};

struct PlaceRow {
    const char* name;
    std::string file;
    bool isPo;
};
void PrintTo(const PlaceRow& r, std::ostream* os) { *os << r.name; }

const PlaceRow kPlaceRows[] = {
    {"language folder", "app/de_DE/vmc.po", true},
    {"short language folder", "app/de/vmc.po", true},
    {"languages folder", "app/languages/de/vmc.po", true},
    {"locale folder", "app/locale/de_DE/vmc.po", true},
    {"LC_MESSAGES folder", "app/locale/de/LC_MESSAGES/vmc.po", true},
    {"beside the executable", "app/vmc.po", true},
    {"MO in a language folder", "app/de/vmc.mo", false},
    {"MO in LC_MESSAGES", "app/locale/de_DE/LC_MESSAGES/vmc.mo", false},
    {"MO beside the executable", "app/vmc.mo", false},
    {"MO in the install tree", "share/locale/de/LC_MESSAGES/vmc.mo", false},
};

class CataloguePlace : public CatalogueTree, public testing::WithParamInterface<PlaceRow> {};

TEST_P(CataloguePlace, IsFound) {
    const PlaceRow& r = GetParam();
    // The row's name is the translation, so the answer proves that this very file was read. No
    // other catalogue exists in the tree at that time.
    write(r.file, r.isPo ? po(r.name) : mo(r.name));
    EXPECT_EQ(jobCompleted({"--lang", "de_DE.UTF-8"}), r.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, CataloguePlace, testing::ValuesIn(kPlaceRows), test::ByRowName());

struct ChoiceRow {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;
};
void PrintTo(const ChoiceRow& r, std::ostream* os) { *os << r.name; }

class CatalogueChoice : public CatalogueTree, public testing::WithParamInterface<ChoiceRow> {
public:
    // A static member because po() and mo() are protected in CatalogueTree. It is public so that
    // the instantiation, which stands outside the class, can call it.
    static std::vector<ChoiceRow> rows();
};

std::vector<ChoiceRow> CatalogueChoice::rows() {
    // The length of 21 covers the 20 bytes written here and the closing NUL of the literal.
    const std::string garbage("\x01\x02 not a catalogue \xFF", 21);
    // The PO beside the executable beats even the MO of the exact region, since format outranks
    // place. A file that gives no entries is passed over: the "\xFF" row has no header and loses
    // its single entry, so the MO is used. The overlong row differs, because its header and second
    // entry survive. That catalogue is taken, the search ends, and the dropped text stays English
    // instead of coming from the MO.
    return {
        {"regional beats language",
         {{"app/de/vmc.po", po("de")}, {"app/locale/de_DE/vmc.po", po("de_DE")}},
         "de_DE"},
        {"language beats none", {{"app/vmc.po", po("none")}, {"app/languages/de/vmc.po", po("de")}}, "de"},
        {"any PO beats any MO", {{"app/de_DE/vmc.mo", mo("mo")}, {"app/vmc.po", po("po")}}, "po"},
        {"broken PO falls back to the MO beside it",
         {{"app/languages/de/vmc.po", garbage}, {"app/languages/de/vmc.mo", mo("mo")}},
         "mo"},
        {"broken MO passed over", {{"app/de/vmc.mo", garbage}, {"app/vmc.mo", mo("beside")}}, "beside"},
        {"PO with no UTF-8 translation passed over",
         {{"app/de/vmc.po", poEntry("main.rsjobcompleted", "Job Completed.", "\xFF")},
          {"app/vmc.mo", mo("beside")}},
         "beside"},
        {"other language not taken", {{"app/fr/vmc.po", po("fr")}}, "Job Completed."},
        {"an overlong translation is dropped, the rest of its catalogue kept",
         {{"app/de/vmc.po",
           poHeader("UTF-8") +
               poEntry("main.rsjobcompleted", "Job Completed.", std::string(kTranslationLimit + 1, 'x')) +
               poEntry("main.rssameassource", "Same as Source", "Wie Quelle")},
          {"app/vmc.mo", mo("beside")}},
         "Job Completed."},
        {"nothing anywhere", {}, "Job Completed."},
    };
}

TEST_P(CatalogueChoice, TakesTheRightCatalogue) {
    const ChoiceRow& r = GetParam();
    for (const auto& [file, bytes] : r.files) write(file, bytes);
    EXPECT_EQ(jobCompleted({"-l", "de_DE"}), r.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CatalogueChoice, testing::ValuesIn(CatalogueChoice::rows()),
                         test::ByRowName());

TEST_F(CatalogueTree, WindowTextsAndTheLastArgumentRule) {
    write("app/languages/de/vmc.po",
          po("Auftrag abgeschlossen.") +
              poEntry("tmainform.startprocessbutton.caption", "Start Process", "Starten"));
    write("app/languages/fr/vmc.po", po("Tâche terminée."));

    const TranslatorSources sources{"fr_FR.UTF-8", "", test::utf8Of(root() / "app" / "vmc")};
    // LANG asks for French and a French catalogue exists, so the German texts below prove that the
    // option wins.
    const auto german = setUpTranslator({"movie.mp4", "--lang", "de"}, "", sources);
    EXPECT_EQ(german->translate("tmainform.startprocessbutton.caption", "Start Process"), "Starten");
    EXPECT_EQ(german->translate("main.rsjobcompleted", "Job Completed."), "Auftrag abgeschlossen.");
    // The German catalogue loads but has no such entry. The English text is shown; other
    // catalogues are not searched for single texts.
    EXPECT_EQ(german->translate("tmainform.filegroupbox.caption", "File"), "File");

    // The option at the end has no value, so LANG decides. There is no fr_FR folder, and the
    // search goes on to fr.
    EXPECT_EQ(jobCompleted({"movie.mp4", "--lang"}, "fr_FR.UTF-8"), "Tâche terminée.");
}

TEST_F(CatalogueTree, AHugeCatalogueIsPassedOverAtOnce) {
    // 100 GB that take no disk space: reading it whole would end the program. Wine's files stop short
    // of that, and one byte over the limit shows the same rule there.
    write("app/de/vmc.po", po("huge"));
#ifdef _WIN32
    std::filesystem::resize_file(test::pathOf(path("app/de/vmc.po")), kCatalogueLimit + 1);
#else
    // 100 GiB. Growing the file adds zero bytes behind a valid catalogue, so a reader that took
    // just the beginning would answer "huge" and fail the check below.
    std::filesystem::resize_file(test::pathOf(path("app/de/vmc.po")), 100ull << 30);
#endif
    write("app/vmc.mo", mo("beside"));
    EXPECT_EQ(jobCompleted({"-l", "de"}), "beside");
    // Just under the limit still loads.
    std::string padded = po("padded");
    // Three characters before the padding and one after it bring the file to exactly
    // kCatalogueLimit bytes, since the padding is the limit less the old size and 4. Together with
    // the limit + 1 case above, this pins the largest size that still loads. The padding is a
    // comment, so it adds no entry.
    padded += "\n# " + std::string(kCatalogueLimit - padded.size() - 4, 'p') + "\n";
    write("app/de/vmc.po", padded);
    EXPECT_EQ(jobCompleted({"-l", "de"}), "padded");
}

TEST_F(CatalogueTree, NonFilesArePassedOver) {
    // A folder with the name of the first candidate. Its existence must not be taken for a
    // catalogue.
    folder("app/de/vmc.po");
#ifndef _WIN32
    // Opening a FIFO for reading would wait for a writer that never comes.
    folder("app/languages/de");
    // The FIFO sits at the second candidate for "de". The kind of file has to be checked before it
    // is opened for reading; otherwise the test would hang here rather than fail.
    ASSERT_EQ(::mkfifo(path("app/languages/de/vmc.po").c_str(), 0600), 0);
#endif
    write("app/vmc.mo", mo("beside"));
    EXPECT_EQ(jobCompleted({"-l", "de"}), "beside");
}

}  // namespace
}  // namespace vmc
