#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/BatchSession.h"
#include "platform/FileAttributes.h"

namespace vmc {

// Swappable so that the rules can be tried against made-up attributes as well as real files.
using AttributeQuery = std::function<std::optional<platform::FileAttributes>(const std::string& path)>;

// The source list, the output folder and the buttons that follow them. This is the only place that
// holds the paths and the folder; the window shows them. Which rows are selected and which carries the
// focus mark belong to the list widget alone: the rules that need them take them as arguments.
class SourceList {
public:
    // A list that no batch ever holds.
    SourceList();
    // `batch` says when a batch holds the job and every button; it must outlive the list.
    explicit SourceList(const BatchSession& batch) : batch_(&batch) {}

    const std::vector<std::string>& paths() const { return paths_; }
    const std::string& outputFolder() const { return outputFolder_; }
    bool addEnabled() const { return !heldByBatch(); }
    bool folderEnabled() const { return !heldByBatch(); }
    bool deleteEnabled() const { return deleteEnabled_ && !heldByBatch(); }
    bool startEnabled() const { return startEnabled_ && !heldByBatch(); }

    // The file dialog's outcome, nullopt when cancelled: appended without any test.
    void add(const std::optional<std::vector<std::string>>& chosenPaths);
    // Removes the selected rows and returns the row that carries the focus mark afterwards: the focused
    // entry, or the next one to survive, or the last; -1 when the list is empty. Rows outside the list
    // are ignored.
    std::int32_t removeSelected(const std::vector<std::int32_t>& selectedRows, std::int32_t focusRow);
    // A click in the list, or a selection change the user made.
    void listClicked(std::int32_t focusRow);
    // The folder dialog's outcome: nullopt when cancelled.
    void setOutputFolder(const std::optional<std::string>& chosenFolder);
    // A single folder becomes the output folder; anything else is offered to the source filter.
    void acceptDrop(const std::vector<std::string>& paths,
                    const AttributeQuery& attributeQuery = platform::queryFileAttributes);

    // A batch holds the job and every button from its start until its final box is answered; once the
    // window is given back, Delete comes back whatever the selection, and Start follows the list and the
    // folder again.
    bool heldByBatch() const { return batch_->holdsTheWindow(); }
    void batchReleased();

private:
    // Appends the paths that are neither unreadable, a folder, hidden nor a system file and that carry a
    // video extension; the others are skipped without a trace.
    void addSourceFiles(const std::vector<std::string>& paths, const AttributeQuery& attributeQuery);
    void updateStartButton();

    std::vector<std::string> paths_;
    std::string outputFolder_;
    bool deleteEnabled_ = false;
    bool startEnabled_ = false;
    const BatchSession* batch_;
};

}  // namespace vmc
