#include "gui/MainForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "gui/WindowBatchSystem.h"
#include "core/ErrorReportText.h"
#include "core/ResourceStrings.h"
#include "core/StartupNote.h"
#include "core/TextFormat.h"
#include "core/Translator.h"
#include "gui/UserPrompts.h"
#include "ui_MainForm.h"

namespace {

QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

QString applicationTitle() {
    return qs(vmc::applicationTitle(QCoreApplication::applicationFilePath().toStdString()));
}

std::vector<std::string> toStrings(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// Local files only: a dropped web address is not a path.
std::vector<std::string> localPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    const QList<QUrl> urls = data->urls();
    paths.reserve(static_cast<std::size_t>(urls.size()));
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// Asked on every drag over the window: no need to convert thousands of paths for it.
bool holdsLocalPath(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The font sizes the layout format cannot hold: 13 pixels, as stored for the window.
void setPixelFont(QWidget* widget, bool bold) {
    QFont font = widget->font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(bold);
    widget->setFont(font);
}

void mirror(QComboBox* box, const vmc::DropDown& model) {
    if (box->count() != static_cast<int>(model.items.size()) ||
        (box->count() > 0 && box->itemText(0) != qs(model.items.front()))) {
        box->clear();
        for (const std::string& item : model.items) box->addItem(qs(item));
    } else {
        for (int i = 0; i < box->count(); ++i) box->setItemText(i, qs(model.items[static_cast<std::size_t>(i)]));
    }
    box->setCurrentIndex(model.selected);
    box->setEnabled(model.enabled);
}

const std::vector<vmc::LayoutRule>& layoutRules() {
    using vmc::Horizontal;
    using vmc::Vertical;
    // Parents before their children. Controls not listed keep their stored place.
    static const std::vector<vmc::LayoutRule> rules = {
        {"fileGroupBox", Horizontal::Widen, Vertical::Fixed},
        {"removeFileButton", Horizontal::FollowRight, Vertical::Fixed},
        {"addFileButton", Horizontal::FollowRight, Vertical::Fixed},
        {"sourceFileListBox", Horizontal::Widen, Vertical::Fixed},
        {"destDirEdit", Horizontal::Widen, Vertical::Fixed},
        {"destinationDirSelectButton", Horizontal::FollowRight, Vertical::Fixed},
        {"startProcessButton", Horizontal::FollowRight, Vertical::Fixed},
        {"optionGroupBox", Horizontal::Widen, Vertical::Fixed},
        {"logMemo", Horizontal::Widen, Vertical::Grow},
    };
    return rules;
}

}  // namespace

TMainForm::TMainForm(const vmc::Translator& translator, vmc::UserPrompts& prompts, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TMainForm>()), translator_(translator), prompts_(prompts) {
    ui->setupUi(this);
    move(452, 143);  // the layout format keeps only the top-level window's size, not its place
    setPixelFont(this, false);
    setPixelFont(ui->fileGroupBox, false);
    setPixelFont(ui->optionGroupBox, false);
    setPixelFont(ui->startProcessButton, true);
    translateTexts();
    acceptDropsOnTheWindowOnly();
    connectListClicks();
    layout_ = std::make_unique<vmc::EdgeLayout>(this, layoutRules());
    guarded([this] { FormCreate(); });
}

TMainForm::~TMainForm() = default;

QString TMainForm::translated(const vmc::ResourceString& resource) const {
    return qs(translator_.translate(resource.key, resource.text));
}

void TMainForm::translateTexts() {
    auto captionFor = [this](const QString& control, const QString& builtIn) {
        const std::string name = control.toLower().toStdString();
        const std::string id = "tmainform." + (name.empty() ? std::string() : name + ".") + "caption";
        return qs(translator_.translate(id, builtIn.toStdString()));
    };
    setWindowTitle(captionFor(QString(), windowTitle()));
    for (QGroupBox* box : findChildren<QGroupBox*>()) box->setTitle(captionFor(box->objectName(), box->title()));
    for (QLabel* label : findChildren<QLabel*>()) {
        label->setText(captionFor(label->objectName(), label->text()));
        // Labels are sized to their text, so a longer translation is not cut off.
        label->resize(label->sizeHint().width(), label->height());
    }
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setText(captionFor(button->objectName(), button->text()));
}

void TMainForm::acceptDropsOnTheWindowOnly() {
    // A child that takes drops (a text field, a list's viewport) would swallow files meant for the window.
    for (QWidget* child : findChildren<QWidget*>()) child->setAcceptDrops(false);
    setAcceptDrops(true);
}

void TMainForm::FormCreate() {
    options_.createTablesAndSelectCodec();
    mirrorOptions();
    showStartupNote();
    options_.finishStartup(translated(vmc::rs::sameAsSource).toStdString());
    mirrorOptions();
}

void TMainForm::showStartupNote() {
    const std::optional<std::string> note = vmc::readStartupNote();
    if (!note) return;
    // One call for the whole note: appending line by line would take minutes for a long one.
    ui->logMemo->appendLines(QString::fromUtf8(note->data(), static_cast<qsizetype>(note->size())));
}

void TMainForm::mirrorOptions() {
    mirror(ui->codecComboBox, options_.codec);
    mirror(ui->outResComboBox, options_.resolution);
    mirror(ui->crfComboBox, options_.quality);
    mirror(ui->presetComboBox, options_.preset);
    ui->presetLabel->setEnabled(options_.presetLabelEnabled);
    ui->outResolutionLabel->setEnabled(options_.resolutionLabelEnabled);
}

void TMainForm::codecComboBoxChange() {
    guarded([this] {
        options_.codec.selected = ui->codecComboBox->currentIndex();
        options_.codecComboBoxChange();
        mirrorOptions();
    });
}

void TMainForm::crfComboBoxChange() {
    guarded([this] {
        options_.quality.selected = ui->crfComboBox->currentIndex();
        options_.crfComboBoxChange();
    });
}

void TMainForm::presetComboBoxChange() {
    guarded([this] {
        options_.preset.selected = ui->presetComboBox->currentIndex();
        options_.presetComboBoxChange();
    });
}

void TMainForm::connectListClicks() {
    // A click anywhere in the list (empty space too) and every selection change the user makes, by
    // mouse or keyboard; changes the program makes are held back by mirroring_.
    ui->sourceFileListBox->viewport()->installEventFilter(this);
    connect(ui->sourceFileListBox, &QListWidget::itemSelectionChanged, this, [this] {
        if (!mirroring_) sourceFileListBoxClick();
    });
    connect(ui->sourceFileListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!mirroring_) sourceFileListBoxClick();
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->sourceFileListBox->viewport() && event->type() == QEvent::MouseButtonRelease && !mirroring_)
        sourceFileListBoxClick();
    return QWidget::eventFilter(watched, event);
}

void TMainForm::copySelectionIntoModel() {
    std::vector<std::int32_t> rows;
    const QModelIndexList selected = ui->sourceFileListBox->selectionModel()->selectedIndexes();
    rows.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    sources_.setSelectedRows(rows);
    sources_.setItemIndex(ui->sourceFileListBox->currentRow());
}

void TMainForm::mirrorSources() {
    QScopedValueRollback<bool> quiet(mirroring_, true);
    QListWidget* list = ui->sourceFileListBox;
    const auto& entries = sources_.entries();
    const int shown = list->count();
    bool prefixKept = static_cast<std::size_t>(shown) <= entries.size();
    // Appending is the common case; checking the last shown entry is enough to recognise it.
    if (prefixKept && shown > 0) prefixKept = list->item(shown - 1)->text() == qs(entries[shown - 1].path);
    QStringList added;
    if (!prefixKept) list->clear();
    for (std::size_t i = prefixKept ? static_cast<std::size_t>(shown) : 0; i < entries.size(); ++i)
        added << qs(entries[i].path);
    list->addItems(added);
    if (!prefixKept) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].selected) list->item(static_cast<int>(i))->setSelected(true);
    }
    if (list->currentRow() != sources_.itemIndex())
        list->setCurrentRow(sources_.itemIndex(), QItemSelectionModel::NoUpdate);
    ui->destDirEdit->setText(qs(sources_.outputFolder()));
    ui->removeFileButton->setEnabled(sources_.deleteEnabled());
    ui->startProcessButton->setEnabled(sources_.startEnabled());
}

void TMainForm::addFileButtonClick() {
    guarded([this] {
        const auto chosen = prompts_.openFiles(
            this, translated(vmc::rs::openExistingFile),
            QStringLiteral("MP4 (*.mp4);;QuickTime (*.mov);;Window Media Video (*.wmv)"));
        sources_.addFileButtonClick(chosen ? std::optional(toStrings(*chosen)) : std::nullopt);
        mirrorSources();
    });
}

void TMainForm::removeFileButtonClick() {
    guarded([this] {
        copySelectionIntoModel();
        sources_.removeFileButtonClick();
        mirrorSources();
    });
}

void TMainForm::sourceFileListBoxClick() {
    guarded([this] {
        sources_.setItemIndex(ui->sourceFileListBox->currentRow());
        sources_.sourceFileListBoxClick();
        ui->removeFileButton->setEnabled(sources_.deleteEnabled());
    });
}

void TMainForm::destinationDirSelectButtonClick() {
    guarded([this] {
        const auto chosen = prompts_.selectDirectory(this, translated(vmc::rs::selectDirectory));
        sources_.destinationDirSelectButtonClick(chosen ? std::optional(chosen->toStdString()) : std::nullopt);
        mirrorSources();
    });
}

void TMainForm::FormDropFiles(const std::vector<std::string>& paths) {
    guarded([&] {
        sources_.formDropFiles(paths);
        mirrorSources();
    });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!batchRunning_ && holdsLocalPath(event->mimeData())) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    if (batchRunning_) return;
    const std::vector<std::string> paths = localPaths(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    FormDropFiles(paths);
}

void TMainForm::startProcessButtonClick() {
    guarded([this] {
        QScopedValueRollback<bool> running(batchRunning_, true);
        vmc::WindowBatchSystem system;
        vmc::startProcessButtonClick(*this, system);
    });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The batch holds the window until its last encoder has ended.
    if (batchRunning_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TMainForm::setButtonEnabled(vmc::BatchButton button, bool enabled) {
    switch (button) {
        case vmc::BatchButton::Delete:
            sources_.setDeleteEnabled(enabled);
            ui->removeFileButton->setEnabled(enabled);
            break;
        case vmc::BatchButton::AddFiles: ui->addFileButton->setEnabled(enabled); break;
        case vmc::BatchButton::ChooseFolder: ui->destinationDirSelectButton->setEnabled(enabled); break;
        case vmc::BatchButton::Start:
            sources_.setStartEnabled(enabled);
            ui->startProcessButton->setEnabled(enabled);
            break;
    }
}

std::size_t TMainForm::sourceCount() const { return sources_.entries().size(); }

std::string TMainForm::sourceAt(std::size_t position) const { return sources_.entries().at(position).path; }

vmc::CodecIndex TMainForm::codec() const { return ui->codecComboBox->currentIndex(); }

std::int32_t TMainForm::resolutionPosition() const { return ui->outResComboBox->currentIndex(); }

std::string TMainForm::resolutionText() const { return ui->outResComboBox->currentText().toStdString(); }

std::int32_t TMainForm::qualityPosition() const { return ui->crfComboBox->currentIndex(); }

std::string TMainForm::qualityText() const { return ui->crfComboBox->currentText().toStdString(); }

std::string TMainForm::presetText() const { return ui->presetComboBox->currentText().toStdString(); }

std::string TMainForm::outputFolder() const { return sources_.outputFolder(); }

void TMainForm::appendLog(const std::string& line) {
    ui->logMemo->appendLines(qs(vmc::oneLine(line)));
    // Shown before the encoder starts, although the batch does not return to the event loop.
    ui->logMemo->repaint();
}

void TMainForm::showCompletion(const std::string& message) {
    prompts_.inform(this, applicationTitle(), qs(message));
}

void TMainForm::updateStartButton() {
    sources_.updateStartButton();
    ui->startProcessButton->setEnabled(sources_.startEnabled());
}

std::string TMainForm::text(const vmc::ResourceString& resource) const {
    return translator_.translate(resource.key, resource.text);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layout_) layout_->apply();
}

void TMainForm::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        reportError(error.what());
    } catch (...) {
        reportError(std::string());
    }
}

void TMainForm::reportError(const std::string& message) {
    if (reporting_) {
        // An error while an error is being reported: nothing sensible is left to do.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reporting_ = true;
    bool goOn = false;
    try {
        const QString title = applicationTitle();
        const std::string pattern = translator_.translate(vmc::rs::errorReport.key, vmc::rs::errorReport.text);
        const std::string body = vmc::errorReportText(vmc::messageAsUtf8(message), pattern);
        goOn = prompts_.reportError(this, title, qs(body));
    } catch (...) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    reporting_ = false;
    if (!goOn) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}
