// The message boxes' stand-in for tests and benchmarks: records every box
// and answers the questions from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "controls/prompter.h"

namespace qu {

// A stand-in for tests: records every box and answers questions from a
// script (Yes/OK when the script is empty unless told otherwise). An error
// or fatal box is recorded with the description as given, before the
// full-stop rule of errorBoxText.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        enum Kind { Info, Confirm, OkCancel, Error, Fatal, SaveFile, OpenFile } kind;
        QString text;
        QString detail;  // an info box's second line
    };
    std::deque<bool> answers;     // next answers to confirm/okCancel
    bool defaultAnswer = true;
    // Next answers to saveFile and openFile ("" for cancel); the suggested
    // path (saveFile) or "" (openFile) when there are none. A file question
    // is recorded with the suggested path or folder as its text.
    std::deque<QString> fileAnswers;
    std::vector<Shown> shown;

    void info(const QString& text) override;
    void infoWithDetail(const QString& text, const QString& detail) override;
    bool confirm(const QString& question) override;
    bool okCancel(const QString& question) override;
    void error(const QString& description) override;
    void fatal(const QString& description) override;
    QString saveFile(const QString& caption, const QString& suggested, const QString& filter) override;
    QString openFile(const QString& caption, const QString& dir, const QString& filter) override;
    // The window the program last asked to prepare boxes for.
    void prepare(QWidget* window) override { preparedFor = window; }
    QWidget* preparedFor = nullptr;

    QStringList texts() const;
    QString last() const { return shown.empty() ? QString() : shown.back().text; }
    void clear() { shown.clear(); answers.clear(); fileAnswers.clear(); }

private:
    // Notes the question and gives the next scripted answer.
    bool ask(Shown::Kind kind, const QString& question);
};

}  // namespace qu
