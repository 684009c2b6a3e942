#include "gui/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/BatchTexts.h"
#include "core/ErrorReportText.h"
#include "core/ResourceStrings.h"
#include "core/StartupNote.h"
#include "core/TextFormat.h"
#include "core/Translator.h"
#include "core/i18n/WindowTextId.h"
#include "gui/GroupBoxStyle.h"
#include "gui/InputHold.h"
#include "gui/ReturnKey.h"
#include "gui/UserPrompts.h"
#include "gui/WindowBatchSystem.h"
#include "platform/SleepLock.h"
#include "platform/System.h"
#include "ui_MainForm.h"

namespace {

QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

QString applicationTitle() {
    return qs(vmc::applicationTitle(QCoreApplication::applicationFilePath().toStdString()));
}

// Qt hands over paths with forward slashes on every system; on Windows the list, the log and the command
// line must show them as Windows writes them, and a user copies them from there into a command prompt.
std::string nativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// As the log shows it: a line break in a name would split its entry into rows that look like others.
QString shownPath(const std::string& path) { return qs(vmc::oneLine(path)); }

std::vector<std::string> nativePaths(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& s : list) out.push_back(nativePath(s));
    return out;
}

// Local files only: a dropped web address is not a path.
std::vector<std::string> localPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (!data || !data->hasUrls()) return paths;
    const QList<QUrl> urls = data->urls();
    paths.reserve(static_cast<std::size_t>(urls.size()));
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths.push_back(nativePath(url.toLocalFile()));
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

void showList(QComboBox* box, const vmc::DropDown& model) {
    if (box->count() != static_cast<int>(model.items.size()) ||
        (box->count() > 0 && box->itemText(0) != qs(model.items.front()))) {
        box->clear();
        for (const std::string& item : model.items) box->addItem(qs(item));
    } else {
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, qs(model.items[static_cast<std::size_t>(i)]));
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
    // The window's font is set here rather than in the layout, which cannot hold it, and before the
    // controls exist: set afterwards, every control laid its text out again and every drop-down made
    // its pop-up list at once.
    setPixelFont(this, false);
    ui->setupUi(this);
    move(452, 143);  // the layout format keeps only the top-level window's size, not its place
    setPixelFont(ui->fileGroupBox, false);
    setPixelFont(ui->optionGroupBox, false);
    setPixelFont(ui->startProcessButton, true);
    vmc::drawCaptionsInFrames(this);
    translateTexts();
    vmc::pressButtonsOnReturn(this);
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
    auto textFor = [this](const QString& control, const char* property, const QString& builtIn) {
        const std::string id = vmc::windowTextId(control.toStdString(), property);
        return qs(translator_.translate(id, builtIn.toStdString()));
    };
    auto captionFor = [&](const QString& control, const QString& builtIn) {
        return textFor(control, "caption", builtIn);
    };
    setWindowTitle(captionFor(QString(), windowTitle()));
    // Spoken names of controls whose caption alone says little; those named by a label follow below.
    for (QWidget* control : findChildren<QWidget*>()) {
        if (!control->accessibleName().isEmpty())
            control->setAccessibleName(
                textFor(control->objectName(), "accessiblename", control->accessibleName()));
        if (!control->accessibleDescription().isEmpty())
            control->setAccessibleDescription(
                textFor(control->objectName(), "accessibledescription", control->accessibleDescription()));
    }
    for (QGroupBox* box : findChildren<QGroupBox*>())
        box->setTitle(captionFor(box->objectName(), box->title()));
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString caption = captionFor(label->objectName(), label->text());
        QWidget* named = label->buddy();
        // A buddy turns '&' into a mnemonic: doubled, the caption still shows as translated.
        label->setText(named ? QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")) : caption);
        // Screen readers announce the control by the caption; the list's name comes from here only.
        if (named) named->setAccessibleName(caption);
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
    // Only the codec is chosen yet: the other lists keep their stored items, unselected, until the core
    // fills them.
    showList(ui->codecComboBox, options_.codecList());
    // Whatever happens to the note, the options are finished: the window never opens with empty lists.
    std::exception_ptr noteError;
    try {
        showStartupNote();
    } catch (...) {
        noteError = std::current_exception();
    }
    options_.finishStartup(translated(vmc::rs::sameAsSource).toStdString());
    showOptions();
    if (noteError) std::rethrow_exception(noteError);
}

void TMainForm::showStartupNote() {
    const std::optional<vmc::StartupNote> note = vmc::readStartupNote();
    if (!note) return;
    // One call for the whole note: appending line by line would take minutes for a long one.
    ui->logMemo->appendLines(
        QString::fromUtf8(note->lines.data(), static_cast<qsizetype>(note->lines.size())));
    if (note->cut) {
        const vmc::PluralString& cut = vmc::rs::noteCut;
        const std::size_t mebibytes = vmc::kNoteLimit >> 20;
        appendLog(vmc::formatText(translator_.translatePlural(cut.key, cut.singular, cut.plural, mebibytes),
                                  {std::to_string(mebibytes)}));
    }
}

void TMainForm::showOptions() {
    showList(ui->codecComboBox, options_.codecList());
    showList(ui->outResComboBox, options_.resolutionList());
    showList(ui->crfComboBox, options_.qualityList());
    showList(ui->presetComboBox, options_.speedList());
    ui->presetLabel->setEnabled(options_.presetLabelEnabled());
    ui->outResolutionLabel->setEnabled(options_.resolutionLabelEnabled());
}

void TMainForm::codecComboBoxChange() {
    guarded([this] {
        options_.pickCodec(ui->codecComboBox->currentIndex());
        showOptions();
    });
}

void TMainForm::crfComboBoxChange() {
    guarded([this] { options_.pickQuality(ui->crfComboBox->currentIndex()); });
}

void TMainForm::presetComboBoxChange() {
    guarded([this] { options_.pickSpeed(ui->presetComboBox->currentIndex()); });
}

void TMainForm::connectListClicks() {
    // The resolution has no handler of its own, but the pick must still reach the choices.
    connect(ui->outResComboBox, &QComboBox::activated, this,
            [this](int position) { guarded([&] { options_.pickResolution(position); }); });
    // A click anywhere in the list (empty space too) and every selection change the user makes, by
    // mouse or keyboard; changes the program makes are held back by showing_.
    ui->sourceFileListBox->viewport()->installEventFilter(this);
    connect(ui->sourceFileListBox, &QListWidget::itemSelectionChanged, this, [this] {
        if (!showing_) sourceFileListBoxClick();
    });
    connect(ui->sourceFileListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!showing_) sourceFileListBoxClick();
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->sourceFileListBox->viewport() && event->type() == QEvent::MouseButtonRelease &&
        !showing_)
        sourceFileListBoxClick();
    return QWidget::eventFilter(watched, event);
}

std::vector<std::int32_t> TMainForm::selectedRows() const {
    std::vector<std::int32_t> rows;
    const QModelIndexList selected = ui->sourceFileListBox->selectionModel()->selectedIndexes();
    rows.reserve(static_cast<std::size_t>(selected.size()));
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    return rows;
}

void TMainForm::showSources() {
    QScopedValueRollback<bool> quiet(showing_, true);
    QListWidget* list = ui->sourceFileListBox;
    const std::vector<std::string>& paths = sources_.paths();
    const int shown = list->count();
    bool prefixKept = static_cast<std::size_t>(shown) <= paths.size();
    // Appending is the common case; checking the last shown entry is enough to recognise it.
    if (prefixKept && shown > 0)
        prefixKept = list->item(shown - 1)->text() == shownPath(paths[static_cast<std::size_t>(shown) - 1]);
    if (!prefixKept) list->clear();
    QStringList added;
    for (std::size_t i = prefixKept ? static_cast<std::size_t>(shown) : 0; i < paths.size(); ++i)
        added << shownPath(paths[i]);
    list->addItems(added);
    // The focus mark of a non-empty list always rests on an entry, as a list box keeps it.
    if (list->count() > 0 && list->currentRow() < 0) list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    ui->destDirEdit->setText(qs(sources_.outputFolder()));
    showButtons();
}

void TMainForm::showButtons() {
    ui->addFileButton->setEnabled(sources_.addEnabled());
    ui->destinationDirSelectButton->setEnabled(sources_.folderEnabled());
    ui->removeFileButton->setEnabled(sources_.deleteEnabled());
    ui->startProcessButton->setEnabled(sources_.startEnabled());
}

void TMainForm::addFileButtonClick() {
    guarded([this] {
        const auto chosen =
            prompts_.openFiles(this, translated(vmc::rs::openExistingFile),
                               QStringLiteral("MP4 (*.mp4);;QuickTime (*.mov);;Window Media Video (*.wmv)"));
        sources_.add(chosen ? std::optional(nativePaths(*chosen)) : std::nullopt);
        showSources();
    });
}

void TMainForm::removeFileButtonClick() {
    guarded([this] {
        const std::int32_t focus =
            sources_.removeSelected(selectedRows(), ui->sourceFileListBox->currentRow());
        showSources();
        QScopedValueRollback<bool> quiet(showing_, true);
        ui->sourceFileListBox->setCurrentRow(focus, QItemSelectionModel::NoUpdate);
    });
}

void TMainForm::sourceFileListBoxClick() {
    guarded([this] {
        sources_.listClicked(ui->sourceFileListBox->currentRow());
        showButtons();
    });
}

void TMainForm::destinationDirSelectButtonClick() {
    guarded([this] {
        const auto chosen = prompts_.selectDirectory(this, translated(vmc::rs::selectDirectory));
        sources_.setOutputFolder(chosen ? std::optional(nativePath(*chosen)) : std::nullopt);
        showSources();
    });
}

void TMainForm::FormDropFiles(const std::vector<std::string>& paths) {
    guarded([&] {
        sources_.acceptDrop(paths);
        showSources();
    });
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!sources_.heldByBatch() && holdsLocalPath(event->mimeData())) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    if (sources_.heldByBatch()) return;
    const std::vector<std::string> paths = localPaths(event->mimeData());
    if (paths.empty()) return;
    event->acceptProposedAction();
    FormDropFiles(paths);
}

void TMainForm::startProcessButtonClick() {
    guarded([this] {
        const std::optional<vmc::ConversionChoices> choices = options_.choices(sources_.outputFolder());
        if (!choices) return;
        step(vmc::BatchEvent::Start);
        vmc::BatchResult result;
        try {
            // Held while encoders may run, and let go however the batch ends.
            const vmc::platform::SleepLock awake;
            vmc::WindowBatchSystem windowSystem(batch_);
            windowSystem.tellNoReports(
                [this](const std::string& place) { appendLog(vmc::noReportsLine(place, translator_)); });
            const QScopedValueRollback<vmc::WindowBatchSystem*> running(encoders_, &windowSystem);
            vmc::BatchLogLines log(translator_, [this](const std::string& line) { appendLog(line); });
            // The window is gone by then: whoever started the program from a terminal learns where the
            // batch ended, as after a request to end.
            windowSystem.tellEndOnExit([&log, listed = sources_.paths().size()] {
                const std::string line = vmc::terminalLine(log.stoppedLine(listed)) + "\n";
                std::fputs(line.c_str(), stderr);
                std::fflush(stderr);
            });
            const QScopedValueRollback<vmc::BatchLogLines*> logging(batchLog_, &log);
            result = vmc::runBatch({sources_.paths(), *choices}, log, windowSystem);
        } catch (...) {
            step(vmc::BatchEvent::Escaped);
            throw;
        }
        step(vmc::BatchEvent::BatchEnded, &result);
    });
}

void TMainForm::step(vmc::BatchEvent event, const vmc::BatchResult* result) {
    perform(batch_.handle(event), result);
}

void TMainForm::perform(std::uint16_t actions, const vmc::BatchResult* result) {
    if ((actions & vmc::kHoldWindow) != 0) holdWindow();
    if ((actions & vmc::kAskToStop) != 0) askToStop();
    if ((actions & vmc::kStopEncoder) != 0 && encoders_ != nullptr) {
        // Said and shown before anything else happens, so the choice is seen to be taken.
        if (batchLog_ != nullptr) {
            if (const std::string line = batchLog_->stoppingLine(); !line.empty()) appendLog(line);
        }
        repaint();
        encoders_->stopEncoder();
    }
    if ((actions & vmc::kDismissBoxes) != 0) prompts_.dismissAll();
    if ((actions & vmc::kShowResult) != 0 && result != nullptr) {
        try {
            showResult(*result);
        } catch (...) {
            step(vmc::BatchEvent::Escaped);
            throw;
        }
    }
    if ((actions & vmc::kTellTerminal) != 0 && result != nullptr) tellTheTerminal(*result);
    if ((actions & vmc::kReleaseWindow) != 0) releaseWindow();
    if ((actions & vmc::kCloseWindow) != 0) {
        // A box being dismissed still has to unwind first; otherwise at once, before any input can reach
        // the window it has just given back.
        if ((actions & vmc::kDismissBoxes) != 0) {
            QTimer::singleShot(0, this, &QWidget::close);
        } else {
            close();
        }
    }
}

void TMainForm::holdWindow() {
    hold_.emplace(this);
    // A focused button that is disabled hands the focus on to the next control, the log pane, and
    // the window gives it back there when the box closes. The window itself holds it meanwhile, and
    // the pressed button gets it back once it is enabled again.
    focusedBeforeBatch_ = focusWidget();
    if (focusedBeforeBatch_ && qobject_cast<QPushButton*>(focusedBeforeBatch_))
        setFocus(Qt::OtherFocusReason);
    showButtons();
}

void TMainForm::releaseWindow() {
    hold_.reset();
    sources_.batchReleased();
    showButtons();
    const QPointer<QWidget> focused = focusedBeforeBatch_;
    focusedBeforeBatch_ = nullptr;
    if (focused && focused->isEnabled() && focusWidget() == this) focused->setFocus(Qt::OtherFocusReason);
}

void TMainForm::askToStop() {
    bool stop = false;
    guarded([&] {
        stop = prompts_.confirmStop(this, applicationTitle(), translated(vmc::rs::stopQuestion),
                                    translated(vmc::rs::stopAndClose), translated(vmc::rs::goOn));
    });
    step(stop ? vmc::BatchEvent::StopChosen : vmc::BatchEvent::GoOnChosen);
}

void TMainForm::showResult(const vmc::BatchResult& result) {
    // A long batch is often left behind other windows: its end must not go unnoticed there.
    if (!isActiveWindow()) QApplication::alert(this, 0);
    if (result.end() == vmc::BatchEnd::NotStarted) {
        // Reported as an error escaping the handler would be.
        std::string message;
        try {
            message = vmc::startFailureText(result, translator_);
        } catch (...) {
            // A catalogue that fails here leaves the message in English.
            message = vmc::startFailureText(result, vmc::BuiltInTexts());
        }
        reportError(message);
    } else {
        // The buttons stay held until the box is closed.
        const bool worthAWarning =
            vmc::failedCount(result) + vmc::notConvertedCount(result) + vmc::warningCount(result) > 0;
        prompts_.inform(this, applicationTitle(), qs(vmc::completionText(result, translator_)),
                        worthAWarning ? vmc::BoxIcon::Warning : vmc::BoxIcon::Information);
    }
    step(vmc::BatchEvent::ResultClosed);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A close request during a batch never closes at once: it asks whether to stop, or waits for the box.
    const std::uint16_t actions = batch_.handle(vmc::BatchEvent::CloseRequest);
    if ((actions & vmc::kCloseWindow) != 0) {
        QWidget::closeEvent(event);
    } else {
        event->ignore();
    }
    perform(static_cast<std::uint16_t>(actions & ~vmc::kCloseWindow), nullptr);
}

void TMainForm::watchTerminationRequests() {
    stopAtTheEndOfTheSession();
    const int requests = vmc::platform::terminationRequests();
    if (requests < 0) return;
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(requests), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (vmc::platform::takeTerminationRequests()) step(vmc::BatchEvent::Terminate);
    });
}

void TMainForm::stopAtTheEndOfTheSession() {
#if defined(Q_OS_WIN) && QT_CONFIG(sessionmanager)
    // Windows asks before it ends the session, and ends the program soon after: no time for a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        if (batch_.holdsTheWindow()) step(vmc::BatchEvent::Terminate);
    });
#endif
}

void TMainForm::tellTheTerminal(const vmc::BatchResult& result) {
    // The log goes with the window; whoever started the program from a terminal still learns where the
    // batch ended.
    if (result.end() == vmc::BatchEnd::Finished || result.outcomes.empty()) return;
    const std::string line = vmc::terminalLine(vmc::failureLine(result.outcomes.back(), translator_)) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void TMainForm::appendLog(const std::string& line) {
    ui->logMemo->appendLines(qs(vmc::oneLine(line)));
    // Shown before the encoder starts, although the batch does not return to the event loop.
    ui->logMemo->repaint();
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
        const std::string pattern =
            translator_.translate(vmc::rs::errorReport.key, vmc::rs::errorReport.text);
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
