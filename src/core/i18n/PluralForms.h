#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vmc {

// A catalogue's rule for choosing among the forms of a text with a count: the header line
// "Plural-Forms: nplurals=N; plural=EXPRESSION;" with gettext's C subset (n, integers, ?:, ||, &&,
// comparisons, + - * / %, !, parentheses). Catalogues are outside input: a rule that does not parse,
// nests deeper than kMaxDepth, divides by zero or names a form beyond N gives the English choice instead.
class PluralRule {
public:
    static constexpr int kMaxDepth = 64;
    static constexpr std::uint64_t kMaxForms = 100;

    // n != 1, two forms.
    PluralRule();

    // The value of a Plural-Forms line (after the colon); nullopt when it is not usable.
    static std::optional<PluralRule> parse(std::string_view forms);
    // The rule named in a catalogue's header entry; the English rule when it names none or a broken one.
    static PluralRule fromHeader(std::string_view header);

    std::uint64_t forms() const { return forms_; }
    // The form for the count `n`, always below forms() or the English choice (0 or 1).
    std::uint64_t index(std::uint64_t n) const;

private:
    struct Node {
        char op;  // 'n', '#' (number), '!', '?', or the first letter of a binary operator (see .cpp)
        std::uint64_t value = 0;
        int a = -1, b = -1, c = -1;
    };
    std::optional<std::uint64_t> evaluate(int node, std::uint64_t n) const;

    std::uint64_t forms_ = 2;
    std::vector<Node> nodes_;  // empty: the English rule
    int root_ = -1;
    friend class PluralParser;
};

}  // namespace vmc
