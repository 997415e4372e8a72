#include "controls/prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <exception>

namespace qu {

namespace {

MessageBoxPrompter& messageBoxes()
{
    static MessageBoxPrompter boxes;
    return boxes;
}

Prompter* current = nullptr;

// The boxes are modal to the window the user works in.
QWidget* boxParent() { return QApplication::activeWindow(); }

QMessageBox::StandardButton runBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton, const QString& detail = QString())
{
    QMessageBox box(icon, caption, text, buttons, boxParent());
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    if (!detail.isEmpty()) box.setInformativeText(detail);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

void Prompter::infoWithDetail(const QString& text, const QString& detail)
{
    info(detail.isEmpty() ? text : text + u'\n' + detail);
}

Prompter& prompter() { return current ? *current : messageBoxes(); }

Prompter* setPrompter(Prompter* p)
{
    Prompter* previous = &prompter();
    current = p;
    return previous;
}

QString applicationTitle()
{
    // Qt reports the program file's name when no name was set; that is not
    // a title.
    const QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) return QStringLiteral("Quenlow");
    const QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty() && name == QFileInfo(args.first()).fileName()) return QStringLiteral("Quenlow");
    if (name == QFileInfo(QCoreApplication::applicationFilePath()).fileName()) return QStringLiteral("Quenlow");
    return name;
}

QString errorBoxText(const QString& description)
{
    if (!description.isEmpty() && description.back().unicode() > u'.') return description + u'.';
    return description;
}

// ---- MessageBoxPrompter ----

void MessageBoxPrompter::info(const QString& text)
{
    runBox(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBoxPrompter::infoWithDetail(const QString& text, const QString& detail)
{
    runBox(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, QMessageBox::Ok, detail);
}

bool MessageBoxPrompter::confirm(const QString& question)
{
    return runBox(QMessageBox::Critical, QStringLiteral("系统提示"), question,
                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool MessageBoxPrompter::okCancel(const QString& question)
{
    return runBox(QMessageBox::Question, QStringLiteral("确认"), question,
                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        == QMessageBox::Ok;
}

void MessageBoxPrompter::error(const QString& description)
{
    runBox(QMessageBox::Critical, applicationTitle(), errorBoxText(description), QMessageBox::Ok,
           QMessageBox::Ok);
}

void MessageBoxPrompter::fatal(const QString& description) { error(description); }

QString MessageBoxPrompter::saveFile(const QString& caption, const QString& suggested, const QString& filter)
{
    return QFileDialog::getSaveFileName(boxParent(), caption, suggested, filter);
}

QString MessageBoxPrompter::openFile(const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(boxParent(), caption, dir, filter);
}

// ---- guarded ----

void guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        prompter().error(QString::fromUtf8(e.what()));
    } catch (...) {
        prompter().error(QStringLiteral("未知错误"));
    }
}

}  // namespace qu
