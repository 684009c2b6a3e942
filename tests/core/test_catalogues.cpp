// The catalogues shipped in po/: each must read with our own reader and translate every text.
#include "core/BatchTexts.h"
#include "core/FailureAdvice.h"
#include "core/i18n/Catalogue.h"
#include "core/i18n/CatalogueTranslator.h"
#include "core/i18n/MoReader.h"
#include "core/i18n/PluralForms.h"
#include "core/i18n/PoReader.h"
#include "core/i18n/WindowTextId.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include "RowName.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace vmc {
namespace {

// One text of the window or of the resource strings, on its way from the sources to the checks.
// The identifier is what a catalogue entry must carry as context and as reference; the built-in
// text must equal the entry's msgid character for character, so both are stored with escapes and
// entities already resolved.
struct Text {
    std::string id;
    std::string builtIn;
};

// Reads a file below the source tree. The check is an EXPECT, since an ASSERT cannot stand in a
// function that returns a value: after a failed read the test is marked failed, but the caller
// still goes on with whatever bytes came back.
std::string readSource(const std::string& relative) {
    std::string bytes;
    const auto status = platform::readRegularFile(std::string(VMC_SOURCE_DIR) + "/" + relative, bytes);
    EXPECT_EQ(status, platform::ReadStatus::Complete) << relative;
    return bytes;
}

// A C string literal's text: \n is a line end, any other escaped character stands for itself.
std::string unescaped(const std::string& escaped) {
    std::string text;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A backslash that ends the string has nothing to escape and is kept as it stands; this
        // test also keeps the access after the step below inside the string.
        if (escaped[i] != '\\' || i + 1 == escaped.size()) {
            text += escaped[i];
            continue;
        }
        // Steps onto the escaped character, so that it is consumed together with its backslash.
        // Two backslashes followed by n therefore give one backslash and the letter n, not a line
        // end.
        ++i;
        text += escaped[i] == 'n' ? '\n' : escaped[i];
    }
    return text;
}

// Read from the header itself, so that a resource string added later without translations fails here.
std::vector<Text> resourceStrings() {
    const std::string header = readSource("src/core/ResourceStrings.h");
    // Group 1 is the identifier, group 2 the text still escaped. The text is matched as plain
    // characters or as a backslash with its follower, so an escaped quote inside it does not end
    // the literal. The \s* parts let a declaration run over several lines.
    const std::regex declaration(
        R"re(ResourceString\s+\w+\s*\{\s*"([^"]*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\})re");
    std::vector<Text> texts;
    // The iterator refers to both the header's text and the pattern without copying them, so both
    // must be named variables that outlive the loop.
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        texts.push_back({(*it)[1], unescaped((*it)[2])});
    }
    // A declaration the pattern does not fit (say, a text split over two literals) must not go unchecked.
    std::size_t declared = 0;
    // Counts the declarations by a plain search that does not depend on the pattern. The trailing
    // space keeps a longer type name from being counted, and the ++at moves past the match just
    // found, or the search would find it again for ever.
    for (std::size_t at = 0; (at = header.find("constexpr ResourceString ", at)) != std::string::npos; ++at)
        ++declared;
    EXPECT_EQ(texts.size(), declared) << "a resource string declaration was not understood";
    return texts;
}

// A text that depends on a number. The singular must equal an entry's msgid and the plural its
// second source text, while the identifier is the context, as for a plain text.
struct PluralText {
    std::string id;
    std::string singular;
    std::string plural;
};

// The texts with a count, read from the header as above.
std::vector<PluralText> pluralStrings() {
    const std::string header = readSource("src/core/ResourceStrings.h");
    // As for the plain strings, but with a third literal: group 2 is the singular and group 3 the
    // plural, both unescaped below.
    const std::regex declaration(
        R"re(PluralString\s+\w+\s*\{\s*"([^"]*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\})re");
    std::vector<PluralText> texts;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it)
        texts.push_back({(*it)[1], unescaped((*it)[2]), unescaped((*it)[3])});
    // The same independent count as for the plain strings: a declaration that the pattern skips
    // makes the two numbers differ.
    std::size_t declared = 0;
    for (std::size_t at = 0; (at = header.find("constexpr PluralString ", at)) != std::string::npos; ++at)
        ++declared;
    EXPECT_EQ(texts.size(), declared) << "a plural string declaration was not understood";
    // With no text found, the counts above would agree at 0 and every loop over the plural texts
    // would pass without checking a thing.
    EXPECT_FALSE(texts.empty());
    return texts;
}

// ---- The window's layout file ----

// What the layout file shows the user: the texts that the window translates, each under the identifier
// it looks up ("tmainform.caption" for the title, "tmainform.<control lowercased>.caption" for the
// rest), and texts on controls that it never translates.
struct LayoutTexts {
    // In the order in which their string elements close in the file, which the comparisons in the
    // tests rely on.
    std::vector<Text> translated;
    std::vector<std::string> untranslated;  // "<control> <property>"
};

// Resolves the five named XML entities in one pass from left to right. What has been replaced is
// not looked at again, so "&amp;lt;" gives "&lt;" and not "<". Anything else that starts with an
// ampersand, such as a numeric reference, is copied unchanged.
std::string xmlText(const std::string& raw) {
    static const std::vector<std::pair<std::string, std::string>> kEntities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        bool replaced = false;
        for (const auto& [entity, text] : kEntities) {
            // Near the end of the text compare() looks only at the characters that are left, so a
            // cut-off entity simply does not match.
            if (raw.compare(i, entity.size(), entity) == 0) {
                out += text;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += raw[i++];
    }
    return out;
}

// Walks the tags in order and keeps the open elements on a stack. When a string element closes,
// the element now on top must be its property and the one below that the widget that owns it; from
// these two come the identifier and the decision whether the window translates the text. Closing
// tags are not compared with what they close, so the layout has to be well-formed.
LayoutTexts layoutTexts(const std::string& xml) {
    struct Element {
        std::string tag, widgetClass, name;
        std::size_t textStart = std::string::npos;  // a translatable string's text begins here
    };
    // Which property of which control the window translates; the top-level widget gives the title.
    const auto translatedProperty = [](const std::string& widgetClass, const std::string& property,
                                       bool top) {
        // On the top-level widget only the title counts. Another shown property there, such as a
        // tool tip, falls through to the list of untranslated texts.
        if (top) return property == "windowTitle";
        // The spoken texts are translated on a control of any class, unlike the visible ones
        // below, which depend on the class.
        if (property == "accessibleName" || property == "accessibleDescription") return true;
        return (widgetClass == "QGroupBox" && property == "title") ||
               ((widgetClass == "QLabel" || widgetClass == "QPushButton") && property == "text");
    };
    // Properties that put text before the user. One of these that translatedProperty refuses, such
    // as the text of a QCheckBox, is reported as untranslated; a property in neither set is
    // ignored.
    static const std::vector<std::string> kShown = {"windowTitle", "title",     "text",           "toolTip",
                                                    "statusTip",   "whatsThis", "placeholderText"};
    // Groups: the slash of a closing tag, the name, the attributes, the slash of an empty element.
    // The attributes are matched lazily so that a final slash falls into its own group:
    // "<string/>" gives the name "string" and a filled group 4. A letter must follow "<" or "</",
    // which leaves out the <?xml ?> line.
    const std::regex tag(R"re(<(/?)([A-Za-z_][\w.-]*)([^>]*?)(/?)>)re");
    const auto attribute = [](const std::string& attributes, const std::string& key) {
        // The leading space makes the key match only as a whole name, so "name" is not found
        // inside a longer attribute name that ends with it.
        const std::string start = " " + key + "=\"";
        const std::size_t at = (" " + attributes).find(start);
        if (at == std::string::npos) return std::string();
        // The position was found in a copy with one extra space in front, hence the - 1. With the
        // attributes name="a" the match is at 0 and the searched start is 7 characters long, so
        // the value begins at 0 + 7 - 1 = 6, which is the letter a.
        const std::size_t from = at + start.size() - 1;
        return xmlText(attributes.substr(from, attributes.find('"', from) - from));
    };

    LayoutTexts found;
    std::vector<Element> open;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const std::string name = m[2];
        const std::string attributes = m[3];
        const bool closing = m[1].length() > 0;
        const bool empty = m[4].length() > 0;
        if (!closing) {
            Element e{name, attribute(attributes, "class"), attribute(attributes, "name")};
            // The text begins right behind the opening tag. A string marked notr="true" keeps npos
            // and is dropped when it closes. For an empty element the size of the document merely
            // serves as a value other than npos; it is not used as an offset, since the text is
            // then taken as empty.
            if (name == "string" && attribute(attributes, "notr") != "true")
                e.textStart = empty ? xml.size() : static_cast<std::size_t>(m.position(0) + m.length(0));
            open.push_back(e);
            // An element with content waits on the stack for its closing tag, while an empty one
            // falls through and is closed in this same round.
            if (!empty) continue;
        }
        // A closing tag, or an empty element that closes at once.
        if (open.empty()) continue;
        // Copied, because pop_back destroys the element. From here on, open.back() is the parent
        // of the element that closed.
        const Element closed = open.back();
        open.pop_back();
        // The size is tested before open.back() is called: a string needs at least its property
        // and the owner of that property still open.
        if (closed.tag != "string" || closed.textStart == std::string::npos || open.size() < 2 ||
            open.back().tag != "property")
            continue;
        const Element& property = open.back();
        const Element& owner = open[open.size() - 2];
        if (owner.tag != "widget") continue;  // an item of a list, say
        // The owner is itself a widget on the stack, so a count of exactly 1 means that it is the
        // top-level one. A label directly inside the window gives 2.
        std::size_t widgets = 0;
        for (const Element& e : open) widgets += e.tag == "widget";
        const bool top = widgets == 1;
        // The current match is the closing tag, so the text runs from the end of the opening tag
        // to the start of this one. Entities are resolved only now, after the tags have been told
        // apart, so an escaped "<" cannot be taken for markup.
        const std::string text =
            closing ? xmlText(xml.substr(closed.textStart,
                                         static_cast<std::size_t>(m.position(0)) - closed.textStart))
                    : std::string();
        if (translatedProperty(owner.widgetClass, property.name, top)) {
            // rfind with position 0 tests for a prefix. Spoken texts end their identifier with
            // their own property name, since one control can have both a name and a description; a
            // visible text ends in "caption" whatever its property is called. Thus aLabel's text
            // becomes "tmainform.alabel.caption".
            const bool spoken = property.name.rfind("accessible", 0) == 0;
            found.translated.push_back({windowTextId(top ? std::string() : owner.name,
                                                     spoken ? property.name : std::string("caption")),
                                        text});
        } else if (std::find(kShown.begin(), kShown.end(), property.name) != kShown.end()) {
            found.untranslated.push_back(owner.name + " " + property.name);
        }
    }
    return found;
}

// The window's texts as its layout file holds them, and the resource strings.
std::vector<Text> allTexts() {
    // The layout's texts come first, then the resource strings. An empty layout result fails here,
    // because the callers' loops would otherwise just have less to check.
    std::vector<Text> texts = layoutTexts(readSource("src/gui/MainForm.ui")).translated;
    EXPECT_FALSE(texts.empty());
    for (Text& t : resourceStrings()) texts.push_back(std::move(t));
    return texts;
}

// Every language in po/, so that a new catalogue is checked as soon as it is added.
std::vector<std::string> languages() {
    std::vector<std::string> found;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::path(VMC_SOURCE_DIR) / "po")) {
        // The template ends in ".pot" and is thus left out. The stem is the language: "de.po"
        // gives "de".
        if (item.path().extension() == ".po") found.push_back(item.path().stem().string());
    }
    // A directory is listed in no fixed order; sorting makes the tests go through the languages in
    // the same order on every machine.
    std::sort(found.begin(), found.end());
    EXPECT_FALSE(found.empty());
    return found;
}

// Lists the two-character placeholders in their order, so comparing two lists demands the same
// kinds in the same order: "%d of %d files" gives "%d", "%d". A literal "%%" counts for nothing,
// and neither does a single "%" at the end.
std::vector<std::string> placeholders(const std::string& pattern) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] != '%') found.push_back(pattern.substr(i, 2));
        // Skips the second character of the pair as well. Without this, "%%s" would be read again
        // from its second percent sign and yield a false "%s".
        ++i;
    }
    return found;
}

// The first entry with this identifier as context, or null when there is none. The pointer leads
// into the caller's vector and holds only while that vector lives unchanged.
const CatalogueEntry* entryFor(const std::vector<CatalogueEntry>& entries, const std::string& id) {
    for (const CatalogueEntry& e : entries) {
        if (e.context == id) return &e;
    }
    return nullptr;
}

// Every text has an entry with its identifier as context and as reference, and the built-in text as msgid.
void expectEntriesFor(const std::vector<CatalogueEntry>& entries, const std::vector<Text>& texts) {
    for (const Text& t : texts) {
        SCOPED_TRACE(t.id);
        const CatalogueEntry* e = entryFor(entries, t.id);
        EXPECT_NE(e, nullptr);
        // Goes on to the next text instead of ending the test, so one run names every text that
        // lacks an entry.
        if (e == nullptr) continue;
        EXPECT_EQ(e->id, t.builtIn);
        EXPECT_EQ(e->references, std::vector<std::string>{t.id});
    }
}

// Checks each language twice: the raw entries for context, reference and msgid, then the Catalogue
// built from them, which shows whether a translation would really be used.
TEST(ShippedCatalogues, TranslateEveryText) {
    const std::vector<Text> texts = allTexts();
    for (const std::string& language : languages()) {
        SCOPED_TRACE(language);
        const auto entries = readPo(readSource("po/" + language + ".po"));
        EXPECT_TRUE(entries.has_value());
        // A catalogue that cannot be read is reported and skipped, so the remaining languages are
        // still checked.
        if (!entries) continue;
        expectEntriesFor(*entries, texts);
        const Catalogue catalogue(*entries);
        for (const Text& t : texts) {
            SCOPED_TRACE(t.id);
            // The lookup goes by the identifier alone; the msgid is passed empty so that a match
            // on the built-in text cannot hide a wrong context.
            const auto translation = catalogue.find(t.id, "");
            EXPECT_TRUE(translation.has_value()) << "missing, empty or fuzzy";
            if (translation) {
                EXPECT_EQ(placeholders(*translation), placeholders(t.builtIn));
            }
        }
        // The program's name is the same in every language, so the title must come back unchanged.
        EXPECT_EQ(catalogue.find("tmainform.caption", ""), "Vellmoor Movie Converter");
    }
}

// Only the entries are compared here. A template has no translations to offer, so the lookup
// through a Catalogue is left to the languages.
TEST(ShippedCatalogues, TemplateListsEveryText) {
    const auto entries = readPo(readSource("po/vellmoor-movie-converter.pot"));
    ASSERT_TRUE(entries.has_value());
    expectEntriesFor(*entries, allTexts());
}

// A crash on Windows in each shipped language: the status in hex, and its meaning translated as well.
TEST(ShippedCatalogues, WindowsStatusCodesInEveryLanguage) {
    // For each language the reasons stand in the order of the codes below, because both are read
    // with the same index. A language may not list more reasons than there are codes.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"de",
         {"der Encoder endete mit dem Windows-Status 0xC0000005 (Zugriffsverletzung: der Encoder ist "
          "abgestürzt)",
          "der Encoder endete mit dem Exit-Code -1 (Windows-Status 0xFFFFFFFF)"}},
        {"fr",
         {"l'encodeur s'est terminé avec le statut Windows 0xC0000005 (violation d'accès : l'encodeur a "
          "planté)",
          "l'encodeur s'est terminé avec le code de sortie -1 (statut Windows 0xFFFFFFFF)"}},
    };
    for (const auto& [language, reasons] : expected) {
        SCOPED_TRACE(language);
        auto entries = readPo(readSource("po/" + language + ".po"));
        EXPECT_TRUE(entries.has_value());
        if (!entries) continue;
        const CatalogueTranslator texts{Catalogue(std::move(*entries))};
        // The exit code is an int, so the status is stored by its 32 bits and becomes a negative
        // number. The value -1 has the bits 0xFFFFFFFF and is the case that is shown as an exit
        // code with the status added.
        const int codes[] = {static_cast<int>(0xC0000005u), -1};
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            FileOutcome outcome;
            outcome.source = "a.mp4";
            outcome.failure = Failure::ExitCode;
            outcome.code = codes[i];
            const std::string line = failureLine(outcome, texts);
            // Searches within the line, as the reason is only a part of it.
            EXPECT_NE(line.find(reasons[i]), std::string::npos) << line;
        }
    }
}

// Advice with blanks, filled in each shipped language: the container, the codecs joined as the language
// joins them, and where the encoder was looked for.
TEST(ShippedCatalogues, FilledAdviceInEveryLanguage) {
    // Four texts per language, in the order in which they are checked at the end of the loop: the
    // container advice, the advice for an encoder that did not start, a joined list, and the
    // system's cause.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"de",
         {"Der MP4-Container kann diese Tonspur nicht aufnehmen: Wählen Sie H.265 (HEVC) oder ProRes 422.",
          "Das Programm hat ffmpeg.exe unter „/w/ffmpeg.exe“ gesucht: Starten Sie das Programm über seinen "
          "Menüeintrag oder legen Sie ffmpeg.exe in diesen Ordner.",
          "A, B oder C", "Das System meldet: Datei oder Ordner nicht vorhanden."}},
        {"fr",
         {"Le conteneur MP4 ne peut pas contenir cette piste audio : choisissez H.265 (HEVC) ou ProRes 422.",
          "Le programme a cherché ffmpeg.exe à l'emplacement « /w/ffmpeg.exe » : lancez le programme depuis son "
          "entrée de menu, ou placez ffmpeg.exe dans ce dossier.",
          "A, B ou C", "Le système indique : fichier ou dossier introuvable."}},
    };
    for (const auto& [language, shown] : expected) {
        SCOPED_TRACE(language);
        auto entries = readPo(readSource("po/" + language + ".po"));
        EXPECT_TRUE(entries.has_value());
        if (!entries) continue;
        const CatalogueTranslator texts{Catalogue(std::move(*entries))};
        // A failure whose advice is chosen by the encoder's message. The outcome is set to H264,
        // and the expected sentence offers the two other codecs.
        FileOutcome sound;
        sound.source = "/v/a.mov";
        sound.codec = Codec::H264;
        sound.failure = Failure::ExitCode;
        sound.encoderMessage =
            "Could not find tag for codec pcm_s16le in stream #1, codec not currently "
            "supported in container";
        // A failure before the encoder ran: the path ends up in the advice, and the code is turned
        // into the system's cause.
        FileOutcome notStarted;
        notStarted.source = "/v/a.mov";
        notStarted.failure = Failure::NotStarted;
        notStarted.code = 2;  // a missing file on either system
        notStarted.encoder = "/w/ffmpeg.exe";
        EXPECT_EQ(adviceText(sound, texts), shown[0]);
        EXPECT_EQ(adviceText(notStarted, texts), shown[1]);
        // Three items show both joints, the comma and the word before the last one.
        EXPECT_EQ(eitherOf({"A", "B", "C"}, texts), shown[2]);
        EXPECT_EQ(startCauseText(notStarted, texts), shown[3]);
    }
}

// A small layout and what the reader must find in it. The texts are held as pairs because a pair
// can be compared and printed by the test library, which the plain struct Text does not offer.
struct LayoutRow {
    const char* name;
    std::string layout;
    std::vector<std::pair<std::string, std::string>> translated;
    std::vector<std::string> untranslated;
};
// Found by GoogleTest through the type's namespace, so it has to stay beside the struct. A failure
// then shows the row's name instead of its raw bytes.
void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.name; }

std::vector<LayoutRow> layoutRows() {
    // Puts the controls inside a top-level widget, so that they are nested and not taken for the
    // window itself.
    const auto window = [](const std::string& inner) {
        return R"(<?xml version="1.0"?><ui><widget class="TMainForm" name="MainForm">)" + inner +
               "</widget></ui>";
    };
    // The value goes into the XML as it is, so a row has to write its special characters as
    // entities.
    const auto property = [](const std::string& name, const std::string& value) {
        return R"(<property name=")" + name + R"("><string>)" + value + "</string></property>";
    };
    return {
        {"the window title", window(property("windowTitle", "Title")), {{"tmainform.caption", "Title"}}, {}},
        {"group, label and button, names lowered",
         window(R"(<widget class="QGroupBox" name="someGroup">)" + property("title", "G") +
                R"(<widget class="QLabel" name="aLabel">)" + property("text", "L") + "</widget>" +
                R"(<widget class="QPushButton" name="OkButton">)" + property("text", "O") +
                "</widget></widget>"),
         {{"tmainform.somegroup.caption", "G"},
          {"tmainform.alabel.caption", "L"},
          {"tmainform.okbutton.caption", "O"}},
         {}},
        {"spoken names and descriptions of any control",
         window(R"(<widget class="LogPane" name="logMemo">)" + property("accessibleName", "Log") +
                property("accessibleDescription", "What ran") + "</widget>"),
         {{"tmainform.logmemo.accessiblename", "Log"},
          {"tmainform.logmemo.accessibledescription", "What ran"}},
         {}},
        {"markup and entities",
         window(R"(<widget class="QLabel" name="l">)" + property("text", "A &amp; &lt;B&gt;") + "</widget>"),
         {{"tmainform.l.caption", "A & <B>"}},
         {}},
        {"an empty text",
         window(
             R"(<widget class="QPushButton" name="b"><property name="text"><string/></property></widget>)"),
         {{"tmainform.b.caption", ""}},
         {}},
        {"items of a list are data",
         window(R"(<widget class="QComboBox" name="c"><item>)" + property("text", "H.264") +
                "</item></widget>"),
         {},
         {}},
        {"a text marked not to translate",
         window(
             R"(<widget class="QLabel" name="l"><property name="text"><string notr="true">x</string></property></widget>)"),
         {},
         {}},
        {"other properties are no texts",
         window(
             R"(<widget class="QPushButton" name="b"><property name="enabled"><bool>false</bool></property></widget>)"),
         {},
         {}},
        {"texts the window never translates",
         window(R"(<widget class="QCheckBox" name="keep">)" + property("text", "Keep") + "</widget>" +
                R"(<widget class="QPushButton" name="b">)" + property("toolTip", "Tip") + "</widget>" +
                R"(<widget class="QLineEdit" name="e">)" + property("placeholderText", "Type") + "</widget>"),
         {},
         {"keep text", "b toolTip", "e placeholderText"}},
    };
}

class LayoutReader : public testing::TestWithParam<LayoutRow> {};

TEST_P(LayoutReader, FindsWhatTheWindowTranslates) {
    const LayoutRow& r = GetParam();
    const LayoutTexts found = layoutTexts(r.layout);
    std::vector<std::pair<std::string, std::string>> translated;
    // Turned into pairs for the comparison, which is sensitive to order as well as content.
    for (const Text& t : found.translated) translated.emplace_back(t.id, t.builtIn);
    EXPECT_EQ(translated, r.translated);
    EXPECT_EQ(found.untranslated, r.untranslated);
}

INSTANTIATE_TEST_SUITE_P(Rows, LayoutReader, testing::ValuesIn(layoutRows()), test::ByRowName());

// The identifiers of `texts` that lack an entry with that identifier as context and as reference and the
// built-in text as msgid, or (for a language's catalogue) a translation that is used.
std::vector<std::string> withoutEntry(const std::vector<CatalogueEntry>& entries,
                                      const std::vector<Text>& texts, bool mustTranslate) {
    const Catalogue catalogue(entries);
    // The gaps are returned and not asserted here, so one test can demand that there are none and
    // another that a changed layout gives exactly the expected ones. They come in the order of the
    // texts.
    std::vector<std::string> missing;
    for (const Text& t : texts) {
        const CatalogueEntry* e = entryFor(entries, t.id);
        // The null test must stay first, as the rest reads through the pointer. The catalogue is
        // asked only where a translation is due, so the template is judged by its entry alone.
        const bool complete = e != nullptr && e->id == t.builtIn &&
                              e->references == std::vector<std::string>{t.id} &&
                              (!mustTranslate || catalogue.find(t.id, "").has_value());
        if (!complete) missing.push_back(t.id);
    }
    return missing;
}

// The shipped catalogues and their template, each with whether its entries must be translated.
std::vector<std::pair<std::string, bool>> shippedCatalogues() {
    // The template goes first with false, since it carries source texts only.
    std::vector<std::pair<std::string, bool>> files = {{"po/vellmoor-movie-converter.pot", false}};
    for (const std::string& language : languages()) files.emplace_back("po/" + language + ".po", true);
    return files;
}

TEST(ShippedCatalogues, EveryTextOfTheLayoutHasAnEntry) {
    const LayoutTexts layout = layoutTexts(readSource("src/gui/MainForm.ui"));
    // Comparing with an empty list, instead of asking whether it is empty, makes a failure name
    // the controls and properties concerned.
    EXPECT_EQ(layout.untranslated, std::vector<std::string>{}) << "shown, but never translated by the window";
    // A title that the reader overlooked would not show up as a missing entry, because only the
    // texts it found are looked up. It is therefore asked for by name.
    const auto title = std::find_if(layout.translated.begin(), layout.translated.end(),
                                    [](const Text& t) { return t.id == "tmainform.caption"; });
    EXPECT_NE(title, layout.translated.end()) << "the reader missed the window title";
    for (const auto& [file, translated] : shippedCatalogues()) {
        SCOPED_TRACE(file);
        const auto entries = readPo(readSource(file));
        EXPECT_TRUE(entries.has_value());
        if (entries) {
            EXPECT_EQ(withoutEntry(*entries, layout.translated, translated), std::vector<std::string>{});
        }
    }
}

// What the check above reports for layouts changed in the ways that go wrong.
struct LayoutChangeRow {
    const char* name;
    std::string from;  // replaced in the shipped layout by `to`; empty for the layout as shipped
    std::string to;
    // The identifiers that the check must report, the same for the template and for every
    // language.
    std::vector<std::string> missing;
};
void PrintTo(const LayoutChangeRow& r, std::ostream* os) { *os << r.name; }

// A new or renamed control yields an identifier that no entry has. A changed text keeps its
// identifier, but the entry's msgid no longer equals it, so it is reported too: with "Codec" in
// place of "Encoding Codec" the entry is still found under "tmainform.codeclabel.caption" and
// fails the comparison.
const LayoutChangeRow kLayoutChangeRows[] = {
    {"the layout as shipped", "", "", {}},
    {"a new button",
     "</widget>\n  <widget class=\"QGroupBox\" name=\"optionGroupBox\">",
     "</widget>\n  <widget class=\"QPushButton\" name=\"stopButton\"><property name=\"text\">"
     "<string>Stop</string></property></widget>\n"
     "  <widget class=\"QGroupBox\" name=\"optionGroupBox\">",
     {"tmainform.stopbutton.caption"}},
    {"a label's text changed",
     "<string>Encoding Codec</string>",
     "<string>Codec</string>",
     {"tmainform.codeclabel.caption"}},
    {"a renamed group",
     "name=\"optionGroupBox\"",
     "name=\"optionsGroupBox\"",
     {"tmainform.optionsgroupbox.caption"}},
    {"a new window title",
     "<string>Vellmoor Movie Converter</string>",
     "<string>Converter</string>",
     {"tmainform.caption"}},
};

class ChangedLayout : public testing::TestWithParam<LayoutChangeRow> {};

TEST_P(ChangedLayout, WithoutEntriesIsCaught) {
    const LayoutChangeRow& r = GetParam();
    std::string layout = readSource("src/gui/MainForm.ui");
    if (!r.from.empty()) {
        const std::size_t at = layout.find(r.from);
        // The text to replace must occur in the shipped layout. If an edit of the layout removes
        // it, the row needs adapting, and stopping here says so before replace() is called with an
        // invalid position.
        ASSERT_NE(at, std::string::npos) << r.from;
        layout.replace(at, r.from.size(), r.to);
    }
    const std::vector<Text> texts = layoutTexts(layout).translated;
    for (const auto& [file, translated] : shippedCatalogues()) {
        SCOPED_TRACE(file);
        const auto entries = readPo(readSource(file));
        EXPECT_TRUE(entries.has_value());
        if (entries) {
            EXPECT_EQ(withoutEntry(*entries, texts, translated), r.missing);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangedLayout, testing::ValuesIn(kLayoutChangeRows), test::ByRowName());

// The Plural-Forms line of a catalogue's header, taken as it is: a broken one would silently give the
// English rule.
std::optional<PluralRule> headerRule(const std::vector<CatalogueEntry>& entries) {
    for (const CatalogueEntry& e : entries) {
        // The header is the entry with neither msgid nor context; all others are passed over.
        if (!e.id.empty() || !e.context.empty()) continue;
        const std::size_t at = e.translation.find("Plural-Forms:");
        if (at == std::string::npos) return std::nullopt;
        const std::size_t end = e.translation.find('\n', at);
        // Takes what follows the 13 characters of "Plural-Forms:" up to the end of the line, or up
        // to the end of the header when no line end follows. Parsing may fail as well, and the
        // empty result then reaches the test.
        return PluralRule::parse(
            e.translation.substr(at + 13, end == std::string::npos ? end : end - at - 13));
    }
    return std::nullopt;
}

TEST(ShippedCatalogues, TextsWithACountHaveEveryForm) {
    const std::vector<PluralText> texts = pluralStrings();
    // Both source texts must have the same placeholders, which is why the translated forms further
    // down need comparing with the singular only.
    for (const PluralText& t : texts) EXPECT_EQ(placeholders(t.singular), placeholders(t.plural)) << t.id;
    for (const auto& [file, translated] : shippedCatalogues()) {
        SCOPED_TRACE(file);
        const auto entries = readPo(readSource(file));
        EXPECT_TRUE(entries.has_value());
        if (!entries) continue;
        const std::optional<PluralRule> rule = headerRule(*entries);
        // Only a language needs a rule; the template is allowed to have none.
        if (translated) {
            EXPECT_TRUE(rule.has_value()) << "no usable Plural-Forms line";
        }
        for (const PluralText& t : texts) {
            SCOPED_TRACE(t.id);
            const CatalogueEntry* e = entryFor(*entries, t.id);
            EXPECT_NE(e, nullptr);
            if (e == nullptr) continue;
            EXPECT_EQ(e->id, t.singular);
            EXPECT_EQ(e->plural, t.plural);
            EXPECT_EQ(e->references, std::vector<std::string>{t.id});
            if (!translated) continue;
            EXPECT_FALSE(e->fuzzy);
            // The first form is kept apart from the others, so they are put together before
            // counting. A language with two forms has one in otherForms.
            std::vector<std::string> forms = {e->translation};
            forms.insert(forms.end(), e->otherForms.begin(), e->otherForms.end());
            if (rule) {
                // One form too few would leave some numbers without a text, and one too many could
                // not be chosen by the rule.
                EXPECT_EQ(forms.size(), rule->forms());
            }
            for (const std::string& form : forms) {
                EXPECT_FALSE(form.empty());
                EXPECT_EQ(placeholders(form), placeholders(t.singular)) << form;
            }
        }
    }
}

// What each sentence with a count says for one and for two (and for none in French, where none is
// singular), in the catalogue as shipped: no number reads wrong.
struct CountRow {
    const char* language;  // "en": no catalogue
    std::string id;
    std::uint64_t n;
    // The sentence with its placeholders still in place: translatePlural only chooses the form, it
    // does not fill in the number.
    std::string pattern;
};
void PrintTo(const CountRow& r, std::ostream* os) { *os << r.language << " " << r.id << " " << r.n; }

// The rows show where the languages part: 0 takes the singular in French ("%d fichier"), while
// English and German have it for 1. The summary.txt sentence reads the same for 1 and 2 in German,
// as two forms may have equal wording.
const CountRow kCountRows[] = {
    {"en", "main.rsnotstarted", 1,
     "The encoder could not be started for \"%s\"; %d listed file was not converted."},
    {"en", "main.rsnotstarted", 2,
     "The encoder could not be started for \"%s\"; %d listed files were not converted."},
    {"de", "main.rsnotstarted", 1,
     "Der Encoder konnte für „%s“ nicht gestartet werden; %d Datei der Liste wurde nicht umgewandelt."},
    {"de", "main.rsnotstarted", 2,
     "Der Encoder konnte für „%s“ nicht gestartet werden; %d Dateien der Liste wurden nicht "
     "umgewandelt."},
    {"fr", "main.rsnotstarted", 0,
     "L'encodeur n'a pas pu être lancé pour « %s » ; %d fichier de la liste n'a pas été converti."},
    {"fr", "main.rsnotstarted", 1,
     "L'encodeur n'a pas pu être lancé pour « %s » ; %d fichier de la liste n'a pas été converti."},
    {"fr", "main.rsnotstarted", 2,
     "L'encodeur n'a pas pu être lancé pour « %s » ; %d fichiers de la liste n'ont pas été convertis."},
    {"en", "main.rsstopped", 1, "The conversion was stopped at \"%s\"; %d listed file was not converted."},
    {"en", "main.rsstopped", 2, "The conversion was stopped at \"%s\"; %d listed files were not converted."},
    {"de", "main.rsstopped", 1,
     "Die Umwandlung wurde bei „%s“ angehalten; %d Datei der Liste wurde nicht umgewandelt."},
    {"de", "main.rsstopped", 2,
     "Die Umwandlung wurde bei „%s“ angehalten; %d Dateien der Liste wurden nicht umgewandelt."},
    {"fr", "main.rsstopped", 0,
     "La conversion a été arrêtée à « %s » ; %d fichier de la liste n'a pas été converti."},
    {"fr", "main.rsstopped", 1,
     "La conversion a été arrêtée à « %s » ; %d fichier de la liste n'a pas été converti."},
    {"fr", "main.rsstopped", 2,
     "La conversion a été arrêtée à « %s » ; %d fichiers de la liste n'ont pas été convertis."},
    {"en", "main.rsjobfailed", 1, "Job finished: %d file out of %d failed. The log says why."},
    {"en", "main.rsjobfailed", 2, "Job finished: %d of %d files failed. The log lists each failure."},
    {"de", "main.rsjobfailed", 1,
     "Auftrag beendet: %d Datei von %d konnte nicht umgewandelt werden. Das Protokoll nennt den Grund."},
    {"de", "main.rsjobfailed", 2,
     "Auftrag beendet: %d von %d Dateien konnten nicht umgewandelt werden. Das Protokoll nennt jeweils "
     "den Grund."},
    {"fr", "main.rsjobfailed", 0,
     "Tâche terminée : %d fichier sur %d n'a pas pu être converti. Le journal en indique la raison."},
    {"fr", "main.rsjobfailed", 1,
     "Tâche terminée : %d fichier sur %d n'a pas pu être converti. Le journal en indique la raison."},
    {"fr", "main.rsjobfailed", 2,
     "Tâche terminée : %d fichiers sur %d n'ont pas pu être convertis. Le journal en indique les "
     "raisons."},
    {"en", "main.rsnotecut", 1, "The rest of summary.txt is not shown: only its first %d MiB is read."},
    {"en", "main.rsnotecut", 2, "The rest of summary.txt is not shown: only its first %d MiB are read."},
    {"de", "main.rsnotecut", 1,
     "Der Rest von summary.txt wird nicht angezeigt: Gelesen wird nur der Anfang (%d MiB)."},
    {"de", "main.rsnotecut", 2,
     "Der Rest von summary.txt wird nicht angezeigt: Gelesen wird nur der Anfang (%d MiB)."},
    {"fr", "main.rsnotecut", 0,
     "La suite de summary.txt n'est pas affichée : seul son début (%d Mio) est lu."},
    {"fr", "main.rsnotecut", 2,
     "La suite de summary.txt n'est pas affichée : seul son début (%d Mio) est lu."},
};

class CountInTheCatalogue : public testing::TestWithParam<CountRow> {};

TEST_P(CountInTheCatalogue, ReadsRight) {
    const CountRow& r = GetParam();
    const std::vector<PluralText> texts = pluralStrings();
    // The row holds only the identifier. Singular and plural are taken from the header, so a
    // reworded English text cannot go unnoticed by its "en" rows.
    const auto text =
        std::find_if(texts.begin(), texts.end(), [&](const PluralText& t) { return t.id == r.id; });
    ASSERT_NE(text, texts.end());
    std::unique_ptr<Translator> translator = std::make_unique<BuiltInTexts>();
    // Made a string first, since comparing two char pointers would compare addresses and not the
    // letters.
    if (std::string(r.language) != "en")
        translator = std::make_unique<CatalogueTranslator>(
            Catalogue(*readPo(readSource("po/" + std::string(r.language) + ".po"))));
    EXPECT_EQ(translator->translatePlural(text->id, text->singular, text->plural, r.n), r.pattern);
}

// A row has no name of its own, so the test's name is made from language, identifier and number.
// All three are needed, because GoogleTest demands names that differ within a suite.
INSTANTIATE_TEST_SUITE_P(Rows, CountInTheCatalogue, testing::ValuesIn(kCountRows),
                         [](const testing::TestParamInfo<CountRow>& row) {
                             return test::rowName(std::string(row.param.language) + " " + row.param.id + " " +
                                                  std::to_string(row.param.n));
                         });

// The build's own msgfmt output must read the same through the MO reader as the PO files do.
TEST(ShippedCatalogues, CompiledCataloguesMatchTheirSources) {
#ifndef VMC_COMPILED_MO_DIR
    // Shows up as skipped in the results, so a build without msgfmt is not mistaken for one whose
    // compiled catalogues were compared.
    GTEST_SKIP() << "msgfmt was not found when the tests were configured";
#else
    const std::vector<Text> texts = allTexts();
    for (const std::string& language : languages()) {
        SCOPED_TRACE(language);
        std::string bytes;
        EXPECT_EQ(platform::readRegularFile(std::string(VMC_COMPILED_MO_DIR) + "/" + language + ".mo", bytes),
                  platform::ReadStatus::Complete);
        const auto mo = readMo(bytes);
        const auto po = readPo(readSource("po/" + language + ".po"));
        EXPECT_TRUE(mo.has_value());
        EXPECT_TRUE(po.has_value());
        if (!mo || !po) continue;
        const Catalogue fromMo(*mo);
        const Catalogue fromPo(*po);
        for (const Text& t : texts) {
            SCOPED_TRACE(t.id);
            // Looked up once by identifier and once by built-in text, so both keys must have
            // survived compiling. A text absent from both files would also compare equal here;
            // that every text is translated is checked by TranslateEveryText.
            EXPECT_EQ(fromMo.find(t.id, ""), fromPo.find(t.id, ""));
            EXPECT_EQ(fromMo.find("", t.builtIn), fromPo.find("", t.builtIn));
        }
        for (const PluralText& t : pluralStrings()) {
            // The numbers are picked to reach different forms: 0 and 1 part French from German,
            // and 5 and 21 matter for rules with more than two forms, such as the Russian one,
            // where 21 goes with 1 and 5 has a form of its own.
            for (const std::uint64_t n : {0u, 1u, 2u, 5u, 21u}) {
                SCOPED_TRACE(t.id + " " + std::to_string(n));
                // Demanded separately, because two empty results would pass the comparison that
                // follows.
                EXPECT_TRUE(fromMo.findPlural(t.id, "", n).has_value());
                EXPECT_EQ(fromMo.findPlural(t.id, "", n), fromPo.findPlural(t.id, "", n));
                EXPECT_EQ(fromMo.findPlural("", t.singular, n), fromPo.findPlural("", t.singular, n));
            }
        }
    }
#endif
}

}  // namespace
}  // namespace vmc
