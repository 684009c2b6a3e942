#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileAttributes.h"

namespace vmc {

struct SourceEntry {
    std::string path;  // exactly as received
    bool selected = false;
};

// Swappable so that the rules can be tried against made-up attributes as well as real files.
using AttributeQuery = std::function<std::optional<platform::FileAttributes>(const std::string& path)>;

// The source list, the output folder and the two buttons that follow them. The window mirrors this
// state: before a rule runs it copies the user's selection and focus mark in, afterwards it reads
// everything back.
class SourceList {
public:
    const std::vector<SourceEntry>& entries() const { return entries_; }
    std::size_t selectedCount() const;
    // The entry with the focus mark; -1 exactly when the list is empty.
    std::int32_t itemIndex() const { return itemIndex_; }
    const std::string& outputFolder() const { return outputFolder_; }
    bool deleteEnabled() const { return deleteEnabled_; }
    bool startEnabled() const { return startEnabled_; }

    // The user's selection and focus mark as the widget holds them. Positions outside the list are
    // ignored, so the focus mark of a non-empty list always stays on an entry.
    void setSelected(std::int32_t index, bool selected);
    void setSelectedRows(const std::vector<std::int32_t>& rows);  // all others unselected
    void setItemIndex(std::int32_t index);

    // The batch run holds both buttons while it runs and unlocks Delete when it completes.
    void setDeleteEnabled(bool enabled) { deleteEnabled_ = enabled; }
    void setStartEnabled(bool enabled) { startEnabled_ = enabled; }

    // The file dialog's outcome: nullopt when cancelled. Appends without any test.
    void addFileButtonClick(const std::optional<std::vector<std::string>>& chosenPaths);
    void removeFileButtonClick();
    void sourceFileListBoxClick();
    // The folder dialog's outcome: nullopt when cancelled.
    void destinationDirSelectButtonClick(const std::optional<std::string>& chosenFolder);
    // A single folder becomes the output folder; anything else is offered to addSourceFiles.
    void formDropFiles(const std::vector<std::string>& paths,
                       const AttributeQuery& attributeQuery = platform::queryFileAttributes);

    // Appends the paths that are neither unreadable, a folder, hidden nor a system file and that carry
    // a video extension; the others are skipped without a trace.
    void addSourceFiles(const std::vector<std::string>& paths,
                        const AttributeQuery& attributeQuery = platform::queryFileAttributes);
    void updateStartButton();

private:
    void append(const std::string& path);

    std::vector<SourceEntry> entries_;
    std::int32_t itemIndex_ = -1;
    std::string outputFolder_;
    bool deleteEnabled_ = false;
    bool startEnabled_ = false;
};

}  // namespace vmc
