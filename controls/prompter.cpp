#include "controls/prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <deque>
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

// The kinds of the program's boxes: icon, caption, buttons, the default.
struct BoxKind {
    QMessageBox::Icon icon;
    QString caption;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

BoxKind infoKind() { return {QMessageBox::NoIcon, applicationTitle(), QMessageBox::Ok, QMessageBox::Ok}; }
BoxKind confirmKind()
{
    return {QMessageBox::Critical, QStringLiteral("系统提示"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
}

// A box of each kind (icon, caption, buttons) made for a window is kept
// and shown again for the window's later messages: building a box costs
// more than most actions it reports. It goes with its window; a box still
// open (a message asked while one shows) or one without a window is made
// for that message alone.
struct KeptBox {
    BoxKind kind;
    QPointer<QMessageBox> box;
};

// A kept box is hidden, not closed, when answered: since Qt 6.3 a dialog's
// answer closes its window, and a closed window's native window is made
// anew (and managed anew by the window manager) at its next show.
class KeptMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    void done(int result) override
    {
        setResult(result);
        hide();  // ends exec()'s loop
    }
};

QMessageBox* keptBox(const BoxKind& kind, QWidget* parent)
{
    static std::vector<KeptBox> kept;
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const KeptBox& k) { return k.box.isNull(); }),
               kept.end());
    for (const KeptBox& k : kept)
        if (k.kind.icon == kind.icon && k.kind.caption == kind.caption && k.kind.buttons == kind.buttons &&
            k.box->parentWidget() == parent && !k.box->isVisible())
            return k.box;
    auto* box = new KeptMessageBox(kind.icon, kind.caption, QString(), kind.buttons, parent);
    box->setTextFormat(Qt::PlainText);
    kept.push_back({kind, box});
    return box;
}

using Steps = std::deque<std::function<void()>>;

// Runs `steps` in turn, each from a zero timer started after the one before
// (so that what came meanwhile, a key, goes first); none while a box is
// open, they go on a while after it.
void runInTurn(std::shared_ptr<Steps> steps, int delayMs = 0)
{
    QTimer::singleShot(delayMs, qApp, [steps] {
        if (steps->empty()) return;
        if (QApplication::activeModalWidget()) return runInTurn(steps, 100);
        const std::function<void()> step = std::move(steps->front());
        steps->pop_front();
        step();
        runInTurn(steps);
    });
}

QMessageBox::StandardButton runBox(const BoxKind& kind, const QString& text, const QString& detail = QString())
{
    QWidget* parent = boxParent();
    std::unique_ptr<QMessageBox> own;
    QMessageBox* box = nullptr;
    if (parent) {
        box = keptBox(kind, parent);
        lastBoxParent = parent;
        // As on a new box: the focus on the default button, not where the
        // last answer left it.
        if (QWidget* focused = box->focusWidget()) focused->clearFocus();
    } else {
        own = std::make_unique<QMessageBox>(kind.icon, kind.caption, QString(), kind.buttons);
        own->setTextFormat(Qt::PlainText);
        box = own.get();
    }
    box->setText(text);
    box->setInformativeText(detail);
    box->setDefaultButton(kind.defaultButton);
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
    runBox(infoKind(), text);
}

void MessageBoxPrompter::infoWithDetail(const QString& text, const QString& detail)
{
    runBox(infoKind(), text, detail);
}

bool MessageBoxPrompter::confirm(const QString& question)
{
    return runBox(confirmKind(), question) == QMessageBox::Yes;
}

bool MessageBoxPrompter::okCancel(const QString& question)
{
    return runBox({QMessageBox::Question, QStringLiteral("确认"), QMessageBox::Ok | QMessageBox::Cancel,
                   QMessageBox::Ok},
                  question)
        == QMessageBox::Ok;
}

void MessageBoxPrompter::error(const QString& description)
{
    runBox({QMessageBox::Critical, applicationTitle(), QMessageBox::Ok, QMessageBox::Ok}, errorBoxText(description));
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

void MessageBoxPrompter::prepare(QWidget* window)
{
    QPointer<QWidget> owner = window;
    auto steps = std::make_shared<Steps>();
    for (const BoxKind& kind : {infoKind(), confirmKind()}) {
        // Built: its buttons' icons looked up in the icon theme (the
        // theme's index read at the first), its layout made.
        steps->push_back([owner, kind] {
            if (!owner) return;
            QMessageBox* box = keptBox(kind, owner);
            box->setText(QString(QChar(0x4E2D)));
            fitBox(*box);
            box->adjustSize();
        });
        // Painted off the screen (the fonts of its caption and text and
        // their glyphs loaded), its native window made, hidden.
        steps->push_back([owner, kind] {
            if (!owner) return;
            QMessageBox* box = keptBox(kind, owner);
            QPixmap picture(box->size());
            box->render(&picture);
            box->winId();
            box->setText(QString());
        });
    }
    // Begun a while after the call, so that what the window does then (its
    // first showing and paint, the window manager's map) goes first.
    runInTurn(steps, 100);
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
