#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/ConversionOptions.h"
#include "core/SourceList.h"
#include "gui/EdgeLayout.h"

namespace Ui {
class TMainForm;
}

namespace vmc {
class Translator;
class WindowBatchSystem;
class UserPrompts;
struct ResourceString;
}  // namespace vmc

// The program's one window. The choices, the source list and the output folder live in the core
// models below; the controls show them, and each handler hands the user's action to one core call,
// then shows the result.
class TMainForm : public QWidget {
    Q_OBJECT

public:
    TMainForm(const vmc::Translator& translator, vmc::UserPrompts& prompts, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Every handler runs inside this: an escaping error ends the handler and goes to the error report.
    void guarded(const std::function<void()>& handler);

    QString translated(const vmc::ResourceString& resource) const;

    // SIGTERM, SIGINT and SIGHUP (on Windows, the end of the session) then end the program as a close
    // request does; during a batch they stop it without asking, and close any open box. Only the program
    // itself wants this: a test should still die of a signal.
    void watchTerminationRequests();

public slots:
    void addFileButtonClick();
    void removeFileButtonClick();
    void destinationDirSelectButtonClick();
    void codecComboBoxChange();
    void crfComboBoxChange();
    void presetComboBoxChange();
    void startProcessButtonClick();

    void sourceFileListBoxClick();
    void FormDropFiles(const std::vector<std::string>& paths);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void translateTexts();
    void acceptDropsOnTheWindowOnly();
    void connectListClicks();
    void showStartupNote();
    void showOptions();
    void showSources();
    void showButtons();
    std::vector<std::int32_t> selectedRows() const;
    void appendLog(const std::string& line);
    void reportError(const std::string& message);
    void stopBatchAndClose();
    // Runs the batch with the window held, shows its final box and lets go of the window again.
    vmc::BatchResult runBatchHoldingTheWindow(const vmc::BatchJob& job);
    void tellTheTerminal(const vmc::BatchResult& result);
    void stopAtTheEndOfTheSession();

    std::unique_ptr<Ui::TMainForm> ui;
    const vmc::Translator& translator_;
    vmc::UserPrompts& prompts_;
    std::unique_ptr<vmc::EdgeLayout> layout_;
    vmc::ConversionOptions options_;
    vmc::SourceList sources_;
    bool showing_ = false;  // the program is changing the list: no click handler
    // Whether a batch runs is the source list's lock (sources_.heldByBatch()), from the press until the
    // final box is answered. Within it, this is the batch's system for as long as encoders may run, so
    // that a close request can stop them; null once the last one has ended.
    vmc::WindowBatchSystem* runningBatch_ = nullptr;
    bool askingToStop_ = false;
    // A close was asked for during the batch: its encoders have been stopped, and the window closes as
    // soon as the batch is over.
    bool closeAfterBatch_ = false;
    bool reporting_ = false;
};
