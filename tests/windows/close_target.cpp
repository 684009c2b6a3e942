// The program's real start-up routine on Windows, for close requests sent by other programs under wine
// and for batches with the real encoder: it lists VMC_TARGET_SOURCES (separated by "|"), chooses
// VMC_TARGET_OUT, picks the codec VMC_TARGET_CODEC (as listed) with the arrow keys if one is given,
// deletes VMC_TARGET_REMOVE (a file moved away after it was listed) if given, presses Start Process,
// answers the stop question with the button named VMC_TARGET_STOP_ANSWER and the final box with OK
// (neither when VMC_TARGET_ANSWER is "never": the test's own keys then answer), and notes each box (with
// the log pane's lines before any box but the stop question), each answer, each close event the window
// gets and its exit status in VMC_TARGET_REPORT. After the final box the window stays open.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/Program.h"
#include "gui/LogPane.h"
#include "gui/MainForm.h"

namespace {

void note(const QString& line) {
    QFile report(qEnvironmentVariable("VMC_TARGET_REPORT"));
    if (report.open(QIODevice::Append)) report.write((line + QLatin1Char('\n')).toUtf8());
}

QMessageBox* openBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

// A close request that a modal box made the toolkit drop never reaches the window.
class CloseEventNote final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            note(event->spontaneous() ? QStringLiteral("close event from the window system")
                                      : QStringLiteral("close event from the program"));
        return QObject::eventFilter(watched, event);
    }
};

// As a user picks with the keyboard: each arrow press moves the pick and tells the window.
void pickWithKeys(QComboBox* box, const QString& text) {
    const int wanted = box->findText(text);
    if (wanted < 0) {
        note(QStringLiteral("no codec ") + text);
        return;
    }
    while (box->currentIndex() != wanted) {
        const int before = box->currentIndex();
        QKeyEvent press(QEvent::KeyPress, wanted > before ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        if (box->currentIndex() == before) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList sources = qEnvironmentVariable("VMC_TARGET_SOURCES").split(QLatin1Char('|'));
    const QString out = qEnvironmentVariable("VMC_TARGET_OUT");
    const QString stopAnswer = qEnvironmentVariable("VMC_TARGET_STOP_ANSWER");
    const bool answer = qEnvironmentVariable("VMC_TARGET_ANSWER") != QLatin1String("never");
    const QString codec = qEnvironmentVariable("VMC_TARGET_CODEC");
    const QString remove = qEnvironmentVariable("VMC_TARGET_REMOVE");
    const int status = vmc::runProgram(argc, argv, [&](TMainForm& form) {
        form.installEventFilter(new CloseEventNote(&form));
        auto* look = new QTimer(&form);
        QObject::connect(look, &QTimer::timeout, &form, [&form, stopAnswer, answer] {
            QMessageBox* box = openBox();
            if (box == nullptr) return;
            if (box->property("noted").isNull()) {
                box->setProperty("noted", true);
                if (box->icon() != QMessageBox::Question) {
                    for (const QString& line :
                         form.findChild<LogPane*>(QStringLiteral("logMemo"))->text().split(QLatin1Char('\n')))
                        note(QStringLiteral("log ") + line);
                }
                note(QStringLiteral("box ") + box->text());
                const QString text = box->text();
                QObject::connect(box, &QDialog::finished, box,
                                 [text] { note(QStringLiteral("answered ") + text); });
            }
            if (!answer) return;
            for (QAbstractButton* button : box->buttons()) {
                if (box->icon() != QMessageBox::Question || button->text() == stopAnswer) {
                    button->click();
                    return;
                }
            }
        });
        look->start(50);
        QTimer::singleShot(0, &form, [&form, sources, out, codec, remove] {
            std::vector<std::string> paths;
            for (const QString& s : sources) paths.push_back(s.toStdString());
            form.FormDropFiles(paths);
            form.FormDropFiles({out.toStdString()});
            if (!codec.isEmpty())
                pickWithKeys(form.findChild<QComboBox*>(QStringLiteral("codecComboBox")), codec);
            if (!remove.isEmpty() && !QFile::remove(remove))
                note(QStringLiteral("could not remove ") + remove);
            form.findChild<QPushButton*>(QStringLiteral("startProcessButton"))->click();
        });
    });
    note(QStringLiteral("status %1").arg(status));
    return status;
}
