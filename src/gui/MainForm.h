#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "gui/EdgeLayout.h"
#include "core/ConversionOptions.h"
#include "core/Batch.h"
#include "core/SourceList.h"

namespace Ui {
class TMainForm;
}

namespace vmc {
class Translator;
class UserPrompts;
struct ResourceString;
}  // namespace vmc

// The program's one window. Each handler reads its controls, calls one core routine and writes the
// result back; the rules themselves live in the core.
class TMainForm : public QWidget, private vmc::BatchWindow {
    Q_OBJECT

public:
    TMainForm(const vmc::Translator& translator, vmc::UserPrompts& prompts, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Every handler runs inside this: an escaping error ends the handler and goes to the error report.
    void guarded(const std::function<void()>& handler);

    QString translated(const vmc::ResourceString& resource) const;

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
    void showStartupNote();
    void mirrorOptions();
    void connectListClicks();
    void copySelectionIntoModel();
    void mirrorSources();
    void reportError(const std::string& message);

    // What the batch reads and writes of the window.
    void setButtonEnabled(vmc::BatchButton button, bool enabled) override;
    std::size_t sourceCount() const override;
    std::string sourceAt(std::size_t position) const override;
    vmc::CodecIndex codec() const override;
    std::int32_t resolutionPosition() const override;
    std::string resolutionText() const override;
    std::int32_t qualityPosition() const override;
    std::string qualityText() const override;
    std::string presetText() const override;
    std::string outputFolder() const override;
    void appendLog(const std::string& line) override;
    void showCompletion(const std::string& text) override;
    void updateStartButton() override;
    std::string text(const vmc::ResourceString& resource) const override;

    std::unique_ptr<Ui::TMainForm> ui;
    const vmc::Translator& translator_;
    vmc::UserPrompts& prompts_;
    std::unique_ptr<vmc::EdgeLayout> layout_;
    vmc::ConversionOptions options_;
    vmc::SourceList sources_;
    bool mirroring_ = false;  // the program is changing the list: no click handler
    bool batchRunning_ = false;
    bool reporting_ = false;
};
