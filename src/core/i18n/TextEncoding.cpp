/*
 * Brings catalogue entries to UTF-8 in place. The first entry with neither id nor context serves
 * as the header, and the charset its translation names decides whether the texts are kept,
 * converted from Latin-1 or refused. Conversion has to come before the validity check, because a
 * lone Latin-1 byte above 0x7F is not valid UTF-8 and its entry would be erased.
 */
#include "core/i18n/TextEncoding.h"

#include <algorithm>
#include <cstdint>

#include "core/TextFormat.h"

namespace vmc {
namespace {

enum class Charset { Utf8, Latin1, Unsupported };

// Drops hyphens and underscores as well as case, so "ISO-8859-1" and "iso_8859_1" both compare as
// "iso88591".
std::string normalizedName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out += asciiLower(c);
    }
    return out;
}

// The charset from the header's "Content-Type: text/plain; charset=..." line.
Charset declaredCharset(std::string_view header) {
    const std::string lower = asciiLower(header);
    const std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return Charset::Utf8;
    const std::size_t start = at + 8;
    std::size_t end = start;
    // The value runs to the first separator, line end or the end of the text: "charset=UTF-8\n"
    // yields "utf-8".
    while (end < lower.size() && lower[end] != ';' && lower[end] != '\n' && lower[end] != ' ' &&
           lower[end] != '\t' && lower[end] != '\r')
        ++end;
    const std::string name = normalizedName(std::string_view(lower).substr(start, end - start));
    // "CHARSET" is the template's placeholder, left as it was by most hand-made catalogues.
    if (name.empty() || name == "utf8" || name == "ascii" || name == "usascii" || name == "charset")
        return Charset::Utf8;
    if (name == "iso88591" || name == "latin1" || name == "l1" || name == "iso885911987")
        return Charset::Latin1;
    return Charset::Unsupported;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this length; a lower result is an overlong form, as
        // when C0 80 decodes to 0.
        std::uint32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is invalid; testing here keeps the loop
        // below inside the text.
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<std::uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Surrogate halves and values past the last Unicode code point are refused even when their
        // bytes are well formed.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Latin-1 bytes equal their code points, so two bytes are enough: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool entriesToUtf8(std::vector<CatalogueEntry>& entries) {
    Charset charset = Charset::Utf8;
    for (const CatalogueEntry& e : entries) {
        if (e.id.empty() && e.context.empty()) {
            charset = declaredCharset(e.translation);
            break;
        }
    }
    // Decided before anything is changed, so a refused catalogue keeps its entries as they were.
    if (charset == Charset::Unsupported) return false;
    if (charset == Charset::Latin1) {
        for (CatalogueEntry& e : entries) {
            e.context = latin1ToUtf8(e.context);
            e.id = latin1ToUtf8(e.id);
            e.plural = latin1ToUtf8(e.plural);
            e.translation = latin1ToUtf8(e.translation);
            for (std::string& f : e.otherForms) f = latin1ToUtf8(f);
            for (std::string& r : e.references) r = latin1ToUtf8(r);
        }
    }
    std::erase_if(entries, [](const CatalogueEntry& e) {
        return !isValidUtf8(e.translation) ||
               std::any_of(e.otherForms.begin(), e.otherForms.end(),
                           [](const std::string& f) { return !isValidUtf8(f); });
    });
    return true;
}

}  // namespace vmc
