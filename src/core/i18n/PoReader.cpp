#include "core/i18n/PoReader.h"

#include <string>

#include "core/i18n/PluralForms.h"
#include "core/i18n/TextEncoding.h"

namespace vmc {
namespace {

constexpr std::size_t kMaxForms = PluralRule::kMaxForms;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of one C-style string literal; `s` starts at its opening quote and holds nothing
// but blanks after the closing one. `out` grows to one byte over kTranslationLimit at most, enough to
// tell that its entry is to be dropped: a catalogue's text is never copied whole before it is cut.
bool appendQuoted(std::string_view s, std::string& out) {
    if (s.empty() || s.front() != '"') return false;
    const auto put = [&out](char c) {
        if (out.size() <= kTranslationLimit) out += c;
    };
    std::size_t i = 1;
    for (;;) {
        if (i >= s.size()) return false;
        const char c = s[i++];
        if (c == '"') return trimmed(s.substr(i)).empty();
        if (c == '\0') return false;  // the same NUL as below, written raw
        if (c != '\\') {
            put(c);
            continue;
        }
        if (i >= s.size()) return false;
        const char e = s[i++];
        switch (e) {
            case 'n':
                put('\n');
                continue;
            case 't':
                put('\t');
                continue;
            case 'r':
                put('\r');
                continue;
            case 'a':
                put('\a');
                continue;
            case 'b':
                put('\b');
                continue;
            case 'f':
                put('\f');
                continue;
            case 'v':
                put('\v');
                continue;
            case '"':
            case '\\':
            case '\'':
            case '?':
                put(e);
                continue;
            default:
                break;
        }
        int value = 0;
        if (e >= '0' && e <= '7') {
            value = e - '0';
            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
                value = value * 8 + (s[i++] - '0');
        } else if (e == 'x') {
            int digits = 0;
            for (; digits < 2 && i < s.size() && hexValue(s[i]) >= 0; ++digits)
                value = value * 16 + hexValue(s[i++]);
            if (digits == 0) return false;
        } else {
            return false;
        }
        // A NUL would cut the text short wherever it is passed on as a C string.
        if (value == 0 || value > 255) return false;
        put(static_cast<char>(value));
    }
}

enum class Field { None, Context, Id, Plural, Translation, OtherForm };

// The entry being read. A line that does not fit spoils the entry it stands in; between entries it is
// passed over.
struct Draft {
    CatalogueEntry entry;
    bool hasContext = false;
    bool hasId = false;
    bool hasPlural = false;
    bool hasTranslation = false;
    bool pluralForms = false;  // the translation came as msgstr[0]
    bool bad = false;
    std::size_t referenceBytes = 0;  // as keptBytes counts them
    Field last = Field::None;

    bool begun() const { return hasContext || hasId || hasPlural || hasTranslation; }

    std::string* target() {
        switch (last) {
            case Field::Context:
                return &entry.context;
            case Field::Id:
                return &entry.id;
            case Field::Translation:
                return &entry.translation;
            case Field::Plural:
                return &entry.plural;
            case Field::OtherForm:
                return &entry.otherForms.back();
            case Field::None:
                break;
        }
        return nullptr;
    }
};

class Parser {
public:
    std::vector<CatalogueEntry> entries;

    void line(std::string_view text) {
        text = trimmed(text);
        if (text.empty()) return;
        if (text.front() == '#') return comment(text);
        if (text.front() == '"') {
            if (std::string* out = draft_.target()) {
                append(*out, text);
            } else if (draft_.begun()) {
                draft_.bad = true;
            }
            return;
        }
        std::size_t end = 0;
        while (end < text.size() && !isBlank(text[end]) && text[end] != '"') ++end;
        keyword(text.substr(0, end), trimmed(text.substr(end)));
    }

    void finish() { flush(); }

    // Whatever follows would be dropped anyway.
    bool full() const { return budget_.full(); }

private:
    void flush() {
        // Forms without msgid_plural, or msgid_plural without forms, are not an entry gettext would write.
        const bool formsFit = draft_.hasPlural ? draft_.pluralForms : draft_.entry.otherForms.empty();
        if (draft_.hasId && draft_.hasTranslation && formsFit && !draft_.bad &&
            budget_.take(keptBytes(draft_.entry)))
            entries.push_back(std::move(draft_.entry));
        draft_ = Draft{};
    }

    void comment(std::string_view text) {
        // "#~" lines are an obsolete entry of their own; comments above it belong to it too.
        if (text.substr(0, 2) == "#~") return flush();
        if (draft_.hasTranslation) flush();
        if (draft_.hasId) draft_.bad = true;  // between msgid and msgstr
        if (text.substr(0, 2) == "#:") {
            std::string_view rest = text.substr(2);
            while (!rest.empty()) {
                std::size_t start = 0;
                while (start < rest.size() && isBlank(rest[start])) ++start;
                std::size_t end = start;
                while (end < rest.size() && !isBlank(rest[end])) ++end;
                if (end > start) reference(rest.substr(start, end - start));
                rest.remove_prefix(end);
            }
        } else if (text.substr(0, 2) == "#,") {
            std::string_view rest = text.substr(2);
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                if (trimmed(rest.substr(0, comma)) == "fuzzy") draft_.entry.fuzzy = true;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
    }

    void keyword(std::string_view word, std::string_view value) {
        if (word == "msgctxt") {
            if (draft_.begun()) flush();
            draft_.hasContext = true;
            draft_.last = Field::Context;
        } else if (word == "msgid") {
            if (draft_.hasId || draft_.hasPlural || draft_.hasTranslation) flush();
            draft_.hasId = true;
            draft_.last = Field::Id;
        } else if (word == "msgid_plural") {
            if (!draft_.hasId || draft_.hasPlural || draft_.hasTranslation) draft_.bad = true;
            draft_.hasPlural = true;
            draft_.last = Field::Plural;
        } else if (word == "msgstr" || word == "msgstr[0]") {
            if (!draft_.hasId || draft_.hasTranslation) draft_.bad = true;
            draft_.hasTranslation = true;
            draft_.pluralForms = word != "msgstr";
            draft_.last = Field::Translation;
        } else if (word.substr(0, 7) == "msgstr[" && draft_.begun()) {
            // Forms come in order, each once: msgstr[k] follows msgstr[k - 1].
            if (laterForm(word) != draft_.entry.otherForms.size() + 1 || !draft_.pluralForms)
                draft_.bad = true;
            if (draft_.entry.otherForms.size() >= kMaxForms) draft_.bad = true;
            if (draft_.bad) {
                draft_.last = Field::None;
                return;
            }
            draft_.entry.otherForms.emplace_back();
            draft_.last = Field::OtherForm;
        } else {
            if (draft_.hasTranslation) flush();
            if (draft_.begun()) draft_.bad = true;
            draft_.last = Field::None;
            return;
        }
        append(*draft_.target(), value);
    }

    // A field over kTranslationLimit spoils its entry.
    void append(std::string& field, std::string_view literal) {
        if (!appendQuoted(literal, field) || field.size() > kTranslationLimit) draft_.bad = true;
    }

    // References that could never fit the budget are not collected: a comment line can hold millions.
    void reference(std::string_view word) {
        draft_.referenceBytes += kTextCost + word.size();
        if (word.size() > kTranslationLimit || draft_.referenceBytes > kCatalogueBudget) draft_.bad = true;
        if (!draft_.bad) draft_.entry.references.emplace_back(word);
    }

    // k of "msgstr[k]" for k from 1; 0 when the word is not one.
    static std::size_t laterForm(std::string_view word) {
        constexpr std::string_view prefix = "msgstr[";
        if (word.size() < prefix.size() + 2 || word.back() != ']') return 0;
        const std::string_view digits = word.substr(prefix.size(), word.size() - prefix.size() - 1);
        if (digits.size() > 3 || digits.front() == '0') return 0;
        std::size_t k = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return 0;
            k = k * 10 + static_cast<std::size_t>(c - '0');
        }
        return k;
    }

    Draft draft_;
    CatalogueBudget budget_;
};

}  // namespace

std::optional<std::vector<CatalogueEntry>> readPo(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    Parser parser;
    while (!bytes.empty() && !parser.full()) {
        const std::size_t end = bytes.find('\n');
        parser.line(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    parser.finish();
    // As for MO: nothing usable after the conversion is no catalogue.
    if (!entriesToUtf8(parser.entries) || parser.entries.empty()) return std::nullopt;
    return std::move(parser.entries);
}

}  // namespace vmc
