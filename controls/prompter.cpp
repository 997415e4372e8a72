#include "controls/prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace qu {

namespace {

MessageBoxPrompter& messageBoxes()
{
    static MessageBoxPrompter boxes;
    return boxes;
}

Prompter* current = nullptr;

// The window the last kept box was shown over.
QPointer<QWidget> lastBoxParent;

// The boxes are modal to the window the user works in. A box just closed
// can still be the active window until the window manager activates the
// one below it, or no window is active yet: the window below is meant, the
// one the last box was shown over.
QWidget* boxParent()
{
    QWidget* w = QApplication::activeWindow();
    while (w && !w->isVisible() && w->parentWidget()) w = w->parentWidget()->window();
    if (!w && lastBoxParent && lastBoxParent->isVisible()) w = lastBoxParent;
    return w;
}

// The width of a box's line of about 24 Chinese characters.
int boxLineWidth(const QFontMetrics& fm) { return fm.horizontalAdvance(QString(24, QChar(0x4E2D))); }

// A box wide enough for its caption beside the window manager's icon and
// buttons, with lines of about 24 Chinese characters: the box keeps them
// whole, since its labels are at least that wide, and breaks a longer line
// only where Chinese text may break.
void fitBox(QMessageBox& box)
{
    const QFontMetrics fm(box.font());
    const int line = boxLineWidth(fm);
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const int caption = QFontMetrics(captionFont).horizontalAdvance(box.windowTitle()) + 120;
    box.setText(boxLines(box.text(), fm, line));
    if (!box.informativeText().isEmpty()) box.setInformativeText(boxLines(box.informativeText(), fm, line));
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) label->setMinimumWidth(std::max(line, caption));
}

// A box of each kind (icon, caption, buttons) made for a window is kept
// and shown again for the window's later messages: building a box costs
// more than most actions it reports. It goes with its window; a box still
// open (a message asked while one shows) or one without a window is made
// for that message alone.
struct KeptBox {
    QMessageBox::Icon icon;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QPointer<QMessageBox> box;
};

QMessageBox* keptBox(QMessageBox::Icon icon, const QString& caption, QMessageBox::StandardButtons buttons,
                     QWidget* parent)
{
    static std::vector<KeptBox> kept;
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const KeptBox& k) { return k.box.isNull(); }),
               kept.end());
    for (const KeptBox& k : kept)
        if (k.icon == icon && k.caption == caption && k.buttons == buttons && k.box->parentWidget() == parent &&
            !k.box->isVisible())
            return k.box;
    auto* box = new QMessageBox(icon, caption, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    kept.push_back({icon, caption, buttons, box});
    return box;
}

QMessageBox::StandardButton runBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton, const QString& detail = QString())
{
    QWidget* parent = boxParent();
    std::unique_ptr<QMessageBox> own;
    QMessageBox* box = nullptr;
    if (parent) {
        box = keptBox(icon, caption, buttons, parent);
        lastBoxParent = parent;
        // As on a new box: the focus on the default button, not where the
        // last answer left it.
        if (QWidget* focused = box->focusWidget()) focused->clearFocus();
    } else {
        own = std::make_unique<QMessageBox>(icon, caption, QString(), buttons);
        own->setTextFormat(Qt::PlainText);
        box = own.get();
    }
    box->setText(text);
    box->setInformativeText(detail);
    if (defaultButton != QMessageBox::NoButton) box->setDefaultButton(defaultButton);
    fitBox(*box);
    return QMessageBox::StandardButton(box->exec());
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

QString boxLines(const QString& text, const QFontMetrics& fm, int width)
{
    // A line may break after a space or a closing or pausing mark, and
    // before an opening one; never before a closing mark.
    static const QString after = QStringLiteral(" ，。；：！？、）》」』”,.;:!?)");
    static const QString before = QStringLiteral("（《「『“(");
    QStringList out;
    for (QString rest : text.split(u'\n')) {
        while (fm.horizontalAdvance(rest) > width) {
            int cut = -1;
            for (int i = 1; i < rest.size(); ++i) {
                const bool may = (after.contains(rest[i - 1]) || before.contains(rest[i])) && !after.contains(rest[i]);
                if (!may) continue;
                if (fm.horizontalAdvance(rest.left(i)) > width) break;
                cut = i;
            }
            if (cut < 0) break;  // no break within the width: the box wraps it
            out << rest.left(cut).trimmed();
            rest = rest.mid(cut);
        }
        out << rest;
    }
    return out.join(u'\n');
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
