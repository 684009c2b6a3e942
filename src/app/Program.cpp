#include "app/Program.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/StartUp.h"
#include "core/CommandLine.h"
#include "core/Translator.h"
#include "gui/MainForm.h"
#include "gui/ToolkitTexts.h"
#include "gui/UserPrompts.h"
#include "platform/System.h"

namespace vmc {

namespace {

// 0 once the whole text is out; 1 when standard output does not take it (a full disk, a pipe that
// nobody reads: SIGPIPE is ignored by then). A closed standard output is the null device by then.
int printAnswer(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int runProgram(int argc, char** argv, const std::function<void(TMainForm&)>& beforeShow) {
    // Before anything opens a file: a closed standard descriptor would otherwise be reused.
    platform::prepareProcess();
    // Texts are chosen before anything is created, so the window comes up translated.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::unique_ptr<Translator> translator = setUpTranslation(arguments);
    // Answered before the application exists, so that they need no display.
    if (const CommandLineRequest request = commandLineRequest(arguments);
        request != CommandLineRequest::Window)
        return printAnswer(commandLineAnswer(request, *translator));
    QApplication app(argc, argv);
    // Qt's own texts, such as the boxes' buttons, and the numbers, dates and sizes in its dialogs, in the
    // same language as the program's.
    const std::string language = chosenLanguage(arguments);
    const std::unique_ptr<QTranslator> toolkitTexts = installToolkitTexts(language);
    formatsFollowLanguage(language);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellmoor.png")));
    QtPrompts prompts(translator.get());
    TMainForm MainForm(*translator, prompts);
    MainForm.watchTerminationRequests();
    if (beforeShow) beforeShow(MainForm);
    MainForm.show();
    return QApplication::exec();
}

}  // namespace vmc
