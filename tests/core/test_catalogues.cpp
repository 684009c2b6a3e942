// The catalogues shipped in po/: each must read with our own reader and translate every text.
#include "core/i18n/Catalogue.h"
#include "core/i18n/MoReader.h"
#include "core/i18n/PoReader.h"
#include "core/i18n/WindowTexts.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace vmc {
namespace {

struct Text {
    std::string id;
    std::string builtIn;
};

std::string readSource(const std::string& relative) {
    std::string bytes;
    const auto status = platform::readRegularFile(std::string(VMC_SOURCE_DIR) + "/" + relative, bytes);
    EXPECT_EQ(status, platform::ReadStatus::Complete) << relative;
    return bytes;
}

// Read from the header itself, so that a resource string added later without translations fails here.
std::vector<Text> resourceStrings() {
    const std::string header = readSource("src/core/ResourceStrings.h");
    const std::regex declaration(
        R"re(ResourceString\s+\w+\s*\{\s*"([^"]*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\})re");
    std::vector<Text> texts;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration);
         it != std::sregex_iterator(); ++it) {
        std::string text;
        const std::string escaped = (*it)[2];
        for (std::size_t i = 0; i < escaped.size(); ++i)
            text += escaped[i] == '\\' ? escaped[++i] : escaped[i];
        texts.push_back({(*it)[1], text});
    }
    // A declaration the pattern does not fit (say, a text split over two literals) must not go unchecked.
    std::size_t declared = 0;
    for (std::size_t at = 0; (at = header.find("constexpr ResourceString ", at)) != std::string::npos; ++at)
        ++declared;
    EXPECT_EQ(texts.size(), declared) << "a resource string declaration was not understood";
    return texts;
}

std::vector<Text> allTexts() {
    std::vector<Text> texts;
    for (const WindowText& w : windowTexts) texts.push_back({w.id, w.text});
    for (Text& t : resourceStrings()) texts.push_back(std::move(t));
    return texts;
}

// Every language in po/, so that a new catalogue is checked as soon as it is added.
std::vector<std::string> languages() {
    std::vector<std::string> found;
    for (const auto& item :
         std::filesystem::directory_iterator(std::filesystem::path(VMC_SOURCE_DIR) / "po")) {
        if (item.path().extension() == ".po") found.push_back(item.path().stem().string());
    }
    std::sort(found.begin(), found.end());
    EXPECT_FALSE(found.empty());
    return found;
}

std::vector<std::string> placeholders(const std::string& pattern) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] != '%') found.push_back(pattern.substr(i, 2));
        ++i;
    }
    return found;
}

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
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, t.builtIn);
        EXPECT_EQ(e->references, std::vector<std::string>{t.id});
    }
}

TEST(ShippedCatalogues, TranslateEveryText) {
    const std::vector<Text> texts = allTexts();
    for (const std::string& language : languages()) {
        SCOPED_TRACE(language);
        const auto entries = readPo(readSource("po/" + language + ".po"));
        ASSERT_TRUE(entries.has_value());
        expectEntriesFor(*entries, texts);
        const Catalogue catalogue(*entries);
        for (const Text& t : texts) {
            SCOPED_TRACE(t.id);
            const auto translation = catalogue.find(t.id, "");
            ASSERT_TRUE(translation.has_value()) << "missing, empty or fuzzy";
            EXPECT_EQ(placeholders(*translation), placeholders(t.builtIn));
        }
        EXPECT_EQ(catalogue.find("tmainform.caption", ""), "Vellmoor Movie Converter");
    }
}

TEST(ShippedCatalogues, TemplateListsEveryText) {
    const auto entries = readPo(readSource("po/vellmoor-movie-converter.pot"));
    ASSERT_TRUE(entries.has_value());
    expectEntriesFor(*entries, allTexts());
}

// The build's own msgfmt output must read the same through the MO reader as the PO files do.
TEST(ShippedCatalogues, CompiledCataloguesMatchTheirSources) {
#ifndef VMC_COMPILED_MO_DIR
    GTEST_SKIP() << "msgfmt was not found when the tests were configured";
#else
    const std::vector<Text> texts = allTexts();
    for (const std::string& language : languages()) {
        SCOPED_TRACE(language);
        std::string bytes;
        ASSERT_EQ(platform::readRegularFile(std::string(VMC_COMPILED_MO_DIR) + "/" + language + ".mo", bytes),
                  platform::ReadStatus::Complete);
        const auto mo = readMo(bytes);
        const auto po = readPo(readSource("po/" + language + ".po"));
        ASSERT_TRUE(mo.has_value());
        ASSERT_TRUE(po.has_value());
        const Catalogue fromMo(*mo);
        const Catalogue fromPo(*po);
        for (const Text& t : texts) {
            SCOPED_TRACE(t.id);
            EXPECT_EQ(fromMo.find(t.id, ""), fromPo.find(t.id, ""));
            EXPECT_EQ(fromMo.find("", t.builtIn), fromPo.find("", t.builtIn));
        }
    }
#endif
}

}  // namespace
}  // namespace vmc
