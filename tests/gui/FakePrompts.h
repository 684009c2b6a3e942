/*
 * Stands in for the window's boxes and dialogs in tests: each question is appended to one shared
 * record, then gets a preset answer with nothing shown. Message boxes reuse a fixed answer, while
 * the file and folder dialogs use up queues, so a test pushes an answer before the click that
 * opens the dialog.
 */
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "gui/UserPrompts.h"

// Answers the window's questions from a script and keeps what was asked.
class FakePrompts final : public vmc::UserPrompts {
public:
    struct Asked {
        // For "files" the text holds the name filter; for "folder" it is empty.
        QString kind, title, text;
        vmc::BoxIcon icon = vmc::BoxIcon::Information;  // of an "inform" box
    };

    bool errorAnswer = true;
    bool stopAnswer = false;
    std::deque<std::optional<QStringList>> fileAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    QList<Asked> asked;
    // Runs while a box is open, as the user would see the window then.
    std::function<void()> whileOpen;

    bool reportError(QWidget*, const QString& title, const QString& text) override {
        asked.push_back({QStringLiteral("error"), title, text});
        // Runs after the entry is recorded and before errorAnswer is read, so the callback can
        // inspect the question and still change the answer.
        if (whileOpen) whileOpen();
        return errorAnswer;
    }
    void inform(QWidget*, const QString& title, const QString& text, vmc::BoxIcon icon) override {
        asked.push_back({QStringLiteral("inform"), title, text, icon});
        if (whileOpen) whileOpen();
    }
    std::optional<QStringList> openFiles(QWidget*, const QString& title, const QString& filter) override {
        asked.push_back({QStringLiteral("files"), title, filter});
        return take(fileAnswers);
    }
    std::optional<QString> selectDirectory(QWidget*, const QString& title) override {
        asked.push_back({QStringLiteral("folder"), title, QString()});
        return take(folderAnswers);
    }
    bool confirmStop(QWidget*, const QString& title, const QString& text, const QString&,
                     const QString&) override {
        asked.push_back({QStringLiteral("stop"), title, text});
        if (whileOpen) whileOpen();
        return stopAnswer;
    }
    // Only counts the call; the record and the queued answers stay.
    void dismissAll() override { ++dismissals; }
    int dismissals = 0;

private:
    template <class T>
    static std::optional<T> take(std::deque<std::optional<T>>& answers) {
        // Starts as nullopt, so an empty queue acts as a cancelled dialog: with one answer queued,
        // a second call returns nullopt.
        std::optional<T> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }
};
