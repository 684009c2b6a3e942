#include "core/SourceList.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/TextFormat.h"

namespace vmc {
namespace {

// Only A-Z are folded: the other bytes of a UTF-8 path must never match by accident.
bool hasVideoExtension(const std::string& path) {
    constexpr std::array<std::string_view, 3> kExtensions = {".mp4", ".mov", ".wmv"};
    return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                          [](char e, char p) { return e == asciiLower(p); });
    });
}

}  // namespace

SourceList::SourceList() {
    static const BatchSession never;
    batch_ = &never;
}

void SourceList::add(const std::optional<std::vector<std::string>>& chosenPaths) {
    if (chosenPaths) paths_.insert(paths_.end(), chosenPaths->begin(), chosenPaths->end());
    updateStartButton();
}

std::int32_t SourceList::removeSelected(const std::vector<std::int32_t>& selectedRows,
                                        std::int32_t focusRow) {
    const std::size_t count = paths_.size();
    std::vector<bool> selected(count, false);
    for (const std::int32_t row : selectedRows)
        if (row >= 0 && static_cast<std::size_t>(row) < count) selected[static_cast<std::size_t>(row)] = true;
    const std::size_t focus =
        focusRow >= 0 && static_cast<std::size_t>(focusRow) < count ? static_cast<std::size_t>(focusRow) : 0;

    // Deleting one entry never changes another's selection, so removing the selected set in one
    // compaction pass gives what a visit from the last index down to 0 gives, in linear time.
    std::size_t newFocus = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i == focus) newFocus = kept;  // the focused entry, or the next one to survive
        if (selected[i]) continue;
        if (kept != i) paths_[kept] = std::move(paths_[i]);
        ++kept;
    }
    paths_.resize(kept);
    // Every selected entry is gone now, so Delete ends disabled after every press.
    deleteEnabled_ = false;
    updateStartButton();
    if (paths_.empty()) return -1;
    // With no survivor after it, the mark falls back to the last entry, as a list box does.
    return static_cast<std::int32_t>(std::min(newFocus, paths_.size() - 1));
}

void SourceList::listClicked(std::int32_t focusRow) { deleteEnabled_ = focusRow != -1 && !paths_.empty(); }

void SourceList::setOutputFolder(const std::optional<std::string>& chosenFolder) {
    if (chosenFolder) outputFolder_ = *chosenFolder;
    updateStartButton();
}

void SourceList::acceptDrop(const std::vector<std::string>& paths, const AttributeQuery& attributeQuery) {
    std::optional<platform::FileAttributes> single;
    if (paths.size() == 1) single = attributeQuery(paths.front());
    if (single && single->directory) {
        outputFolder_ = paths.front();
    } else {
        addSourceFiles(paths, attributeQuery);
    }
    updateStartButton();
}

void SourceList::addSourceFiles(const std::vector<std::string>& paths, const AttributeQuery& attributeQuery) {
    for (const std::string& path : paths) {
        const std::optional<platform::FileAttributes> attributes = attributeQuery(path);
        if (!attributes || attributes->directory || attributes->hidden || attributes->system) continue;
        if (hasVideoExtension(path)) paths_.push_back(path);
    }
}

void SourceList::batchReleased() {
    deleteEnabled_ = true;
    updateStartButton();
}

void SourceList::updateStartButton() { startEnabled_ = !paths_.empty() && !outputFolder_.empty(); }

}  // namespace vmc
