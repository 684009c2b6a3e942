// The program's real start-up routine on Windows, for close requests sent by other programs under wine:
// it lists VMC_TARGET_SOURCES (separated by "|"), chooses VMC_TARGET_OUT, presses Start Process, answers
// the stop question with the button named VMC_TARGET_STOP_ANSWER and the final box with OK, and notes
// each box and its exit status in VMC_TARGET_REPORT. After the final box the window stays open.
#include <QAbstractButton>
#include <QApplication>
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

}  // namespace

int main(int argc, char** argv) {
    const QStringList sources = qEnvironmentVariable("VMC_TARGET_SOURCES").split(QLatin1Char('|'));
    const QString out = qEnvironmentVariable("VMC_TARGET_OUT");
    const QString stopAnswer = qEnvironmentVariable("VMC_TARGET_STOP_ANSWER");
    const int status = vmc::runProgram(argc, argv, [&](TMainForm& form) {
        auto* answer = new QTimer(&form);
        QObject::connect(answer, &QTimer::timeout, &form, [stopAnswer] {
            QMessageBox* box = openBox();
            if (box == nullptr) return;
            note(QStringLiteral("box ") + box->text());
            for (QAbstractButton* button : box->buttons()) {
                if (box->icon() != QMessageBox::Question || button->text() == stopAnswer) {
                    button->click();
                    return;
                }
            }
        });
        answer->start(50);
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
