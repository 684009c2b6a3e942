#include <QApplication>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/StartUp.h"
#include "app/Translator.h"
#include "app/UserPrompts.h"

int main(int argc, char** argv) {
    // Texts are chosen before anything is created, so the window comes up translated.
    const std::unique_ptr<vmc::Translator> translator =
        vmc::setUpTranslation(std::vector<std::string>(argv + 1, argv + argc));
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellmoor.png")));
    vmc::QtPrompts prompts;
    TMainForm MainForm(*translator, prompts);
    MainForm.show();
    return QApplication::exec();
}
