#include "core/SourceList.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vmc {
namespace {

char lowerAsciiOnly(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z are folded: the other bytes of a UTF-8 path must never match by accident.
bool hasVideoExtension(const std::string& path) {
    constexpr std::array<std::string_view, 3> kExtensions = {".mp4", ".mov", ".wmv"};
    return std::any_of(kExtensions.begin(), kExtensions.end(), [&](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                          [](char e, char p) { return e == lowerAsciiOnly(p); });
    });
}

}  // namespace

std::size_t SourceList::selectedCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const SourceEntry& e) { return e.selected; }));
}

void SourceList::setSelected(std::int32_t index, bool selected) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
    entries_[static_cast<std::size_t>(index)].selected = selected;
}

void SourceList::setSelectedRows(const std::vector<std::int32_t>& rows) {
    for (SourceEntry& e : entries_) e.selected = false;
    for (const std::int32_t row : rows) setSelected(row, true);
}

void SourceList::setItemIndex(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return;
    itemIndex_ = index;
}

void SourceList::append(const std::string& path) {
    entries_.push_back(SourceEntry{path, false});
    // A list box puts the focus mark on its first entry as soon as it has one.
    if (itemIndex_ < 0) itemIndex_ = 0;
}

void SourceList::addFileButtonClick(const std::optional<std::vector<std::string>>& chosenPaths) {
    if (chosenPaths) {
        for (const std::string& path : *chosenPaths) append(path);
    }
    updateStartButton();
}

void SourceList::removeFileButtonClick() {
    // Deleting one entry never changes another's selected flag, so visiting from the last index down to 0
    // removes exactly the selected set. One compaction pass keeps thousands of deletions linear.
    if (selectedCount() > 0) {
        const std::size_t focus = static_cast<std::size_t>(itemIndex_);
        std::size_t newFocus = 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i == focus) newFocus = kept;  // the focused entry, or the next one to survive
            if (entries_[i].selected) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.resize(kept);
        // With no survivor after it, the mark falls back to the last entry, as a list box does.
        if (entries_.empty()) {
            itemIndex_ = -1;
        } else {
            itemIndex_ = static_cast<std::int32_t>(std::min(newFocus, entries_.size() - 1));
        }
    }
    if (selectedCount() == 0) deleteEnabled_ = false;
    updateStartButton();
}

void SourceList::sourceFileListBoxClick() { deleteEnabled_ = itemIndex_ != -1; }

void SourceList::destinationDirSelectButtonClick(const std::optional<std::string>& chosenFolder) {
    if (chosenFolder) outputFolder_ = *chosenFolder;
    updateStartButton();
}

void SourceList::formDropFiles(const std::vector<std::string>& paths, const AttributeQuery& attributeQuery) {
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
        if (hasVideoExtension(path)) append(path);
    }
}

void SourceList::updateStartButton() { startEnabled_ = !entries_.empty() && !outputFolder_.empty(); }

}  // namespace vmc
