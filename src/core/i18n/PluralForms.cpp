/*
 * Turns a gettext plural expression into a tree and evaluates it for a count. fromHeader finds the
 * header line, parse checks the number of forms and runs PluralParser, which appends nodes to the
 * rule's own vector, children before parents, linked by index. index() then evaluates from root_
 * and falls back to the English choice when that fails or the result is out of range. An empty
 * node vector stands for the English rule.
 */
#include "core/i18n/PluralForms.h"

#include <algorithm>
#include <string>

#include "core/TextFormat.h"

namespace vmc {

// Recursive descent with every step bounded: the parser's own nesting and the depth of the tree it
// builds, so that neither parsing nor evaluating can run out of stack.
class PluralParser {
public:
    PluralParser(std::string_view text, std::vector<PluralRule::Node>& nodes) : text_(text), nodes_(nodes) {}

    // The whole text as one expression; -1 when it is not one.
    int parseAll() {
        // Text left after a complete expression is an error too: "n 1" parses as "n" and stops
        // before the "1".
        const int root = ternary();
        skipBlanks();
        return failed_ || at_ != text_.size() ? -1 : root;
    }

private:
    // Counts the open ternary() and unary() calls; every recursive cycle of the parser passes
    // through one of them. Each pair of parentheses costs two, so "n" inside 31 pairs reaches 64
    // and still parses, while 32 pairs fail. Callers must test failed_ right after creating the
    // guard, and the destructor undoes the count on every return path.
    struct Nesting {
        explicit Nesting(PluralParser& p) : p_(p) {
            if (++p_.nesting_ > PluralRule::kMaxDepth) p_.failed_ = true;
        }
        ~Nesting() { --p_.nesting_; }
        PluralParser& p_;
    };

    void skipBlanks() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(std::string_view token) {
        skipBlanks();
        if (text_.substr(at_, token.size()) != token) return false;
        at_ += token.size();
        return true;
    }

    // Appends a node and returns its index, or -1 once parsing has failed. The tree depth needs
    // its own check because a chain such as "n+n+n" is read by a loop, without nesting calls, yet
    // each operator puts the tree one level deeper: 63 of them give depth 64, one more fails.
    int add(PluralRule::Node node) {
        if (failed_) return -1;
        int depth = 0;
        for (const int child : {node.a, node.b, node.c}) {
            if (child >= 0) depth = std::max(depth, depths_[static_cast<std::size_t>(child)]);
        }
        if (depth + 1 > PluralRule::kMaxDepth) {
            failed_ = true;
            return -1;
        }
        nodes_.push_back(node);
        depths_.push_back(depth + 1);
        return static_cast<int>(nodes_.size()) - 1;
    }

    int ternary() {
        Nesting guard(*this);
        if (failed_) return -1;
        const int condition = binary(0);
        if (!take("?")) return condition;
        const int yes = ternary();
        if (!take(":")) failed_ = true;
        // Both branches are read by ternary() again, so "a ? b : c ? d : e" groups to the right as
        // in C.
        const int no = ternary();
        return add({'?', 0, condition, yes, no});
    }

    // Operators by level, loosest first; each level is left-associative. Longer tokens come first
    // where one begins another.
    struct Operator {
        std::string_view token;
        // The code stored in Node::op; evaluate() switches on the same characters, so the two must
        // change together.
        char op;
    };
    // Must equal the number of rows in level(), since binary() moves on to unary() at this number.
    static constexpr int kLevels = 6;
    static const std::vector<Operator>& level(int l) {
        static const std::vector<Operator> levels[kLevels] = {
            {{"||", '|'}},
            {{"&&", '&'}},
            {{"==", '='}, {"!=", '~'}},
            {{"<=", 'l'}, {">=", 'g'}, {"<", '<'}, {">", '>'}},
            {{"+", '+'}, {"-", '-'}},
            {{"*", '*'}, {"/", '/'}, {"%", '%'}},
        };
        return levels[l];
    }

    int binary(int l) {
        if (l == kLevels) return unary();
        int left = binary(l + 1);
        for (;;) {
            if (failed_) return -1;
            char op = 0;
            for (const Operator& o : level(l)) {
                if (take(o.token)) {
                    op = o.op;
                    break;
                }
            }
            if (op == 0) return left;
            // The result so far becomes the left child and the right side is read one level
            // tighter, so "n-2-1" means (n-2)-1.
            left = add({op, 0, left, binary(l + 1), -1});
        }
    }

    int unary() {
        Nesting guard(*this);
        if (failed_) return -1;
        // "!=" is never a unary "!": the levels above took it already.
        if (take("!")) return add({'!', 0, unary(), -1, -1});
        if (take("(")) {
            const int inner = ternary();
            if (!take(")")) failed_ = true;
            return inner;
        }
        // Takes one character only; in "nn" the second is left over and parseAll() rejects the
        // text.
        if (take("n")) return add({'n'});
        skipBlanks();
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9') {
            failed_ = true;
            return -1;
        }
        std::uint64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[at_++] - '0');
            // Tested before multiplying, so that the value cannot wrap: 18446744073709551615 is
            // accepted, and the same number ending in 6 is refused.
            if (value > (UINT64_MAX - digit) / 10) {
                failed_ = true;
                return -1;
            }
            value = value * 10 + digit;
        }
        return add({'#', value});
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // Belongs to the PluralRule being built, which must outlive the parser.
    std::vector<PluralRule::Node>& nodes_;
    // Depth of the subtree under each node, index for index with nodes_; a leaf has depth 1.
    std::vector<int> depths_;
    int nesting_ = 0;
    // Never reset: after the first error add() appends nothing and parseAll() returns -1.
    bool failed_ = false;
};

namespace {

// The value after `key` up to the next ';' or the end; nullopt when `key` is missing.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    for (;;) {
        at = text.find(key, at);
        if (at == std::string_view::npos) return std::nullopt;
        // "plural=" must not be found inside "nplurals=" (it is not, but a word ending in it could be).
        const bool wordStart = at == 0 || text[at - 1] == ' ' || text[at - 1] == ';' || text[at - 1] == '\t';
        if (wordStart) break;
        at += key.size();
    }
    std::string_view value = text.substr(at + key.size());
    // Without a ';' find gives npos, and substr then keeps everything to the end.
    return value.substr(0, value.find(';'));
}

}  // namespace

PluralRule::PluralRule() = default;

std::optional<PluralRule> PluralRule::parse(std::string_view forms) {
    const auto count = field(forms, "nplurals=");
    const auto expression = field(forms, "plural=");
    if (!count || !expression) return std::nullopt;
    std::string_view digits = *count;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
    // At most three digits keep the sum below at 999 or less, so it cannot overflow before the
    // range check.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n == 0 || n > kMaxForms) return std::nullopt;

    PluralRule rule;
    rule.forms_ = n;
    PluralParser parser(*expression, rule.nodes_);
    rule.root_ = parser.parseAll();
    // A failed parse may leave nodes behind in the rule, so the whole rule is dropped rather than
    // returned half built.
    if (rule.root_ < 0) return std::nullopt;
    return rule;
}

PluralRule PluralRule::fromHeader(std::string_view header) {
    constexpr std::string_view kField = "plural-forms:";
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
        std::size_t lineEnd = header.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = header.size();
        const std::string_view line = header.substr(lineStart, lineEnd - lineStart);
        const std::string start = asciiLower(line.substr(0, kField.size()));
        if (start == kField) {
            // The first matching line decides: when it does not parse, later lines are not tried.
            if (auto rule = parse(line.substr(kField.size()))) return *rule;
            return PluralRule();
        }
        lineStart = lineEnd + 1;
    }
    return PluralRule();
}

// nullopt means a division or remainder by zero somewhere on the path taken, and it passes up
// through every caller. Recursion is no deeper than kMaxDepth, which add() enforced while the tree
// was built.
std::optional<std::uint64_t> PluralRule::evaluate(int at, std::uint64_t n) const {
    const Node& node = nodes_[static_cast<std::size_t>(at)];
    switch (node.op) {
        case 'n':
            return n;
        case '#':
            return node.value;
        case '!': {
            const auto v = evaluate(node.a, n);
            if (!v) return std::nullopt;
            return *v == 0 ? 1 : 0;
        }
        case '?': {
            const auto condition = evaluate(node.a, n);
            if (!condition) return std::nullopt;
            // Only the chosen branch is evaluated, so "n==0 ? 0 : 10/n" yields 0 for n = 0 instead
            // of failing.
            return evaluate(*condition != 0 ? node.b : node.c, n);
        }
        case '|':
        case '&': {
            const auto left = evaluate(node.a, n);
            if (!left) return std::nullopt;
            // Short-circuits as C does: a nonzero left side settles '|' as 1, a zero one settles
            // '&' as 0, and the right side is not evaluated, so it cannot fail.
            if ((node.op == '|') == (*left != 0)) return node.op == '|' ? 1 : 0;
            const auto right = evaluate(node.b, n);
            if (!right) return std::nullopt;
            return *right != 0 ? 1 : 0;
        }
        default:
            break;
    }
    const auto left = evaluate(node.a, n);
    // Stays empty when the left side failed, so the single test below covers both operands.
    const auto right = left ? evaluate(node.b, n) : std::nullopt;
    if (!right) return std::nullopt;
    const std::uint64_t x = *left;
    const std::uint64_t y = *right;
    switch (node.op) {
        case '=':
            return x == y;
        case '~':
            return x != y;
        case '<':
            return x < y;
        case '>':
            return x > y;
        case 'l':
            return x <= y;
        case 'g':
            return x >= y;
        // Unsigned, as gettext computes: wrapping is defined.
        case '+':
            return x + y;
        case '-':
            return x - y;
        case '*':
            return x * y;
        case '/':
            return y == 0 ? std::nullopt : std::optional(x / y);
        case '%':
            return y == 0 ? std::nullopt : std::optional(x % y);
        default:
            return std::nullopt;
    }
}

std::uint64_t PluralRule::index(std::uint64_t n) const {
    const std::uint64_t english = n != 1 ? 1 : 0;
    // Also keeps evaluate() from being called with the root_ of -1 that a default rule has.
    if (nodes_.empty()) return english;
    const auto value = evaluate(root_, n);
    // With two forms and "plural=n", a count of 5 evaluates to 5, which names no form, so the
    // English choice 1 is returned.
    if (!value || *value >= forms_) return english;
    return *value;
}

}  // namespace vmc
