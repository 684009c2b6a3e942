// The program's window with its real boxes and the shipped catalogues, for a screen reader's view over
// AT-SPI (accessibility_on_bus.py). Only the file and folder dialogs are answered from the environment:
// VMC_A11Y_FILE and VMC_A11Y_FOLDER. Arguments as the program's: "--lang <code>".
#include <QApplication>
#include <QTranslator>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/CataloguePlaces.h"
#include "core/i18n/CatalogueTranslator.h"
#include "gui/MainForm.h"
#include "gui/ToolkitTexts.h"
#include "gui/UserPrompts.h"

namespace {

class Prompts final : public vmc::UserPrompts {
public:
    explicit Prompts(const vmc::Translator& texts) : boxes_(&texts) {}
    bool reportError(QWidget* p, const QString& t, const QString& x) override {
        return boxes_.reportError(p, t, x);
    }
    void inform(QWidget* p, const QString& t, const QString& x, vmc::BoxIcon i) override {
        boxes_.inform(p, t, x, i);
    }
    std::optional<QStringList> openFiles(QWidget*, const QString&, const QString&) override {
        return QStringList{qEnvironmentVariable("VMC_A11Y_FILE")};
    }
    std::optional<QString> selectDirectory(QWidget*, const QString&) override {
        return qEnvironmentVariable("VMC_A11Y_FOLDER");
    }
    bool confirmStop(QWidget* p, const QString& t, const QString& x, const QString& s,
                     const QString& g) override {
        return boxes_.confirmStop(p, t, x, s, g);
    }
    void dismissAll() override { boxes_.dismissAll(); }

private:
    vmc::QtPrompts boxes_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The catalogues the build compiled beside the program, found as the program finds them.
    vmc::TranslatorSources sources;
    sources.executablePath = VMC_PROGRAM;
    const std::unique_ptr<vmc::Translator> texts = vmc::setUpTranslator(args, std::string(), sources);
    QApplication app(argc, argv);
    const auto toolkit = vmc::installToolkitTexts(vmc::languageCode(args, std::string(), std::string()));
    Prompts prompts(*texts);
    TMainForm form(*texts, prompts);
    form.show();
    return QApplication::exec();
}
