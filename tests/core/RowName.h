#pragma once

// Names for the rows of a parameterised table: a row's description with every run of other characters
// turned into one '_', as test names take only letters, digits and '_'. A filter can then run one row:
// --gtest_filter='*/one_byte_over*'.

#include <cctype>
#include <string>

namespace vmc::test {

inline std::string rowName(const std::string& description) {
    std::string name;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? std::string("row") : name;
}

// For INSTANTIATE_TEST_SUITE_P: names each row by its `name` member.
struct ByRowName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return rowName(info.param.name);
    }
};

}  // namespace vmc::test
