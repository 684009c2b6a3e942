// The program's real start-up routine on Windows, for close requests sent by other programs under wine:
// it lists VMC_TARGET_SOURCES (separated by "|"), chooses VMC_TARGET_OUT, presses Start Process, answers
// the stop question with the button named VMC_TARGET_STOP_ANSWER and the final box with OK (neither when
// VMC_TARGET_ANSWER is "never": the test's own keys then answer), and notes each box, each answer, each
// close event the window gets and its exit status in VMC_TARGET_REPORT. After the final box the window
// stays open.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/Program.h"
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

}  // namespace

int main(int argc, char** argv) {
    const QStringList sources = qEnvironmentVariable("VMC_TARGET_SOURCES").split(QLatin1Char('|'));
    const QString out = qEnvironmentVariable("VMC_TARGET_OUT");
    const QString stopAnswer = qEnvironmentVariable("VMC_TARGET_STOP_ANSWER");
    const bool answer = qEnvironmentVariable("VMC_TARGET_ANSWER") != QLatin1String("never");
    const int status = vmc::runProgram(argc, argv, [&](TMainForm& form) {
        form.installEventFilter(new CloseEventNote(&form));
        auto* look = new QTimer(&form);
        QObject::connect(look, &QTimer::timeout, &form, [stopAnswer, answer] {
            QMessageBox* box = openBox();
            if (box == nullptr) return;
            if (box->property("noted").isNull()) {
                box->setProperty("noted", true);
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
        QTimer::singleShot(0, &form, [&form, sources, out] {
            std::vector<std::string> paths;
            for (const QString& s : sources) paths.push_back(s.toStdString());
            form.FormDropFiles(paths);
            form.FormDropFiles({out.toStdString()});
            form.findChild<QPushButton*>(QStringLiteral("startProcessButton"))->click();
        });
    });
    note(QStringLiteral("status %1").arg(status));
    return status;
}
