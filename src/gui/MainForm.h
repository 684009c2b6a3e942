#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/BatchSession.h"
#include "core/ConversionOptions.h"
#include "core/SourceList.h"
#include "gui/EdgeLayout.h"
#include "gui/InputHold.h"

namespace Ui {
class TMainForm;
}

namespace vmc {
class BatchLogLines;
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
    // The batch's life: each event goes through the session, and the window does what its step says.
    void step(vmc::BatchEvent event, const vmc::BatchResult* result = nullptr);
    void perform(std::uint16_t actions, const vmc::BatchResult* result);
    void holdWindow();
    void askToStop();
    void showResult(const vmc::BatchResult& result);
    void releaseWindow();
    void tellTheTerminal(const vmc::BatchResult& result);
    void stopAtTheEndOfTheSession();

    std::unique_ptr<Ui::TMainForm> ui;
    const vmc::Translator& translator_;
    vmc::UserPrompts& prompts_;
    std::unique_ptr<vmc::EdgeLayout> layout_;
    vmc::ConversionOptions options_;
    vmc::BatchSession batch_;
    vmc::SourceList sources_{batch_};
    bool showing_ = false;  // the program is changing the list: no click handler
    // While encoders may run: how to stop the one running. Whether a batch runs is batch_'s alone.
    vmc::WindowBatchSystem* encoders_ = nullptr;
    vmc::BatchLogLines* batchLog_ = nullptr;
    std::optional<vmc::InputHold> hold_;
    QPointer<QWidget> focusedBeforeBatch_;
    bool reporting_ = false;
};
