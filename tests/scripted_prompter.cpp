/*
 * Every box is appended to one shared log in call order and returns at once, while yes/no
 * questions and file questions each take their replies from the front of a queue of their own.
 */
#include "tests/scripted_prompter.h"

namespace qu {

void ScriptedPrompter::info(const QString& text) { shown.push_back({Shown::Info, text, {}}); }

void ScriptedPrompter::infoWithDetail(const QString& text, const QString& detail)
{
    shown.push_back({Shown::Info, text, detail});
}

bool ScriptedPrompter::confirm(const QString& question) { return ask(Shown::Confirm, question); }

bool ScriptedPrompter::okCancel(const QString& question) { return ask(Shown::OkCancel, question); }

bool ScriptedPrompter::ask(Shown::Kind kind, const QString& question)
{
    shown.push_back({kind, question, {}});
    // Both question kinds draw on this queue, so answers must be queued in the order the boxes
    // come up: with {false} queued and the default true, the first question gets false and the
    // second true.
    if (answers.empty()) return defaultAnswer;
    // Copied before the pop, which returns nothing and destroys the element.
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void ScriptedPrompter::error(const QString& description) { shown.push_back({Shown::Error, description, {}}); }

void ScriptedPrompter::fatal(const QString& description) { shown.push_back({Shown::Fatal, description, {}}); }

QString ScriptedPrompter::saveFile(const QString&, const QString& suggested, const QString&)
{
    shown.push_back({Shown::SaveFile, suggested});
    // Running out of answers accepts the suggestion, so a cancel has to be queued explicitly.
    if (fileAnswers.empty()) return suggested;
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QString ScriptedPrompter::openFile(const QString&, const QString& dir, const QString&)
{
    shown.push_back({Shown::OpenFile, dir});
    // Unlike saveFile, running out here gives the same result as a cancel.
    if (fileAnswers.empty()) return QString();
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Shown& s : shown) out << s.text;
    return out;
}

}  // namespace qu
