// Every message box of the program goes through this one interface, so that
// tests can answer the boxes and read what was shown (ScriptedPrompter in
// tests/scripted_prompter.h).
#pragma once

#include <QString>
#include <functional>

class QFontMetrics;
class QWidget;

namespace qu {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Information box: caption "Quenlow", the text, no icon, OK.
    virtual void info(const QString& text) = 0;
    // The same box with a second line under the text, the box's informative
    // text (e.g. the reason of a failure); an empty detail gives info(text).
    // By default the detail follows the text on a line of its own.
    virtual void infoWithDetail(const QString& text, const QString& detail);
    // Yes/No box titled "系统提示" with the error icon, No the default.
    // True for Yes.
    virtual bool confirm(const QString& question) = 0;
    // The grid's own OK/Cancel question before Ctrl+Delete, titled "确认"
    // with the buttons 确定/取消. True for OK.
    virtual bool okCancel(const QString& question) = 0;
    // Standard error box for an error that escaped a handler: the
    // description (with a full stop appended when its last character sorts
    // after '.'), caption "Quenlow", error icon, OK.
    virtual void error(const QString& description) = 0;
    // Fatal error at start-up, before the window shows.
    virtual void fatal(const QString& description) = 0;
    // The save-file question titled `caption`: a file name picked starting
    // from the full path `suggested`, among files matching `filter`
    // ("PDF 文件 (*.pdf)"); empty when cancelled. Asks before replacing a
    // file. Without a way to ask, the answer is "cancelled".
    virtual QString saveFile(const QString& caption, const QString& suggested, const QString& filter)
    {
        (void)caption, (void)suggested, (void)filter;
        return QString();
    }
    // Makes ready, ahead of the first message over `window`, what that
    // message would build (nothing by default): a while later, a small
    // piece at a time from zero timers, so that no key waits long for it.
    virtual void prepare(QWidget* window) { (void)window; }
    // The open-file question: an existing file picked in the folder `dir`
    // among files matching `filter`; empty when cancelled or without a way
    // to ask.
    virtual QString openFile(const QString& caption, const QString& dir, const QString& filter)
    {
        (void)caption, (void)dir, (void)filter;
        return QString();
    }
};

// The prompter the whole program uses; by default the real message boxes.
Prompter& prompter();
// Replaces it (tests); returns the previous one. The caller keeps ownership.
Prompter* setPrompter(Prompter* p);

// The real boxes (QMessageBox, the application title as caption).
class MessageBoxPrompter : public Prompter {
public:
    void info(const QString& text) override;
    void infoWithDetail(const QString& text, const QString& detail) override;
    bool confirm(const QString& question) override;
    bool okCancel(const QString& question) override;
    void error(const QString& description) override;
    void fatal(const QString& description) override;
    QString saveFile(const QString& caption, const QString& suggested, const QString& filter) override;
    QString openFile(const QString& caption, const QString& dir, const QString& filter) override;
    // The window's information box and its Yes/No question: built, laid out
    // and painted off the screen, their native windows made.
    void prepare(QWidget* window) override;
};

// Runs an event handler; an error (std::exception) that escapes it is shown
// in the standard error box and the program goes on.
void guarded(const std::function<void()>& handler);

// The caption of the program's boxes: the application name when the program
// has set one, else "Quenlow".
QString applicationTitle();

// A box's text with each line wider than `width` broken into lines that
// fit, only where Chinese text may break (after a space or a pausing or
// closing mark such as ，。！, before an opening one such as （); a stretch
// without such a place stays whole.
QString boxLines(const QString& text, const QFontMetrics& fm, int width);

// The standard error box's text rule: a full stop is appended when the last
// character sorts after '.'.
QString errorBoxText(const QString& description);

}  // namespace qu
