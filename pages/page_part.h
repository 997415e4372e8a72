// What a page part of the main window sees of the window: the data module's
// datasets (checked), the message boxes and the wiring of its controls'
// events to its handlers. A part never sees another part; the window
// (app/unit1.h) is composed of the parts and implements PageFrame.
//
// A new page: a folder under pages/ with a header declaring a class derived
// from PagePart (its controls, its handlers, a build function taking the
// sheet it fills) and the .cpp files defining them; TForm1 then inherits it.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <type_traits>

#include "controls/prompter.h"

// The widget classes the parts' headers name.
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qu {

class ComboBox;
class DBGrid;
class NumericEdit;
class TADOQuery;
class TDataModule2;

// What the clerk is told about a database opened for viewing only: at the
// start, and as the second line of every write that fails for it.
QString readOnlyNote();

class PageFrame {
public:
    // The open data module; throws DatabaseError("没有打开数据模块。") when
    // none is open.
    virtual TDataModule2& dataModule() = 0;
    // The message boxes.
    virtual Prompter& boxes() = 0;
    // The window, owner of every connection a part makes.
    virtual QObject* connectionOwner() = 0;
    // A short note in the window's status bar.
    virtual void statusNote(const QString& text) = 0;

protected:
    ~PageFrame() = default;
};

class PagePart {
protected:
    explicit PagePart(PageFrame& frame) : frame_(frame) {}
    ~PagePart() = default;
    PagePart(const PagePart&) = delete;
    PagePart& operator=(const PagePart&) = delete;

    // The open data module (checked, see PageFrame::dataModule).
    TDataModule2& data() const { return frame_.dataModule(); }
    // The message boxes.
    Prompter& prompter() const { return frame_.boxes(); }
    // The window, as the context of a part's own connections.
    QObject* owner() const { return frame_.connectionOwner(); }

    // Inside a write's catch block: the page's failure message as the box's
    // main text and, when the store said why the write did not reach the
    // file (another copy holds it, it is read-only), that as the second line.
    void writeFailed(const QString& message) const;
    // Inside a read's catch block: the page's failure message as the box's
    // main text and why the statement failed as the second line, so that a
    // failed statement never passes for an empty result.
    void readFailed(const QString& message) const;
    // After a stored write: the fields whose text was cut to its column's
    // width (EntryGroup::writeFields) are named in the status bar.
    void noteCutFields(const QStringList& cut) const;

    // The one write path of the entry pages' add and save. `start` puts
    // `dataset` into adding or changing and writes the fields into the
    // pending row, returning the columns it cut (or nothing when the page
    // refused the record and has said why: nothing is written then, and
    // nothing more is said); then the row is posted. Any failure up to and
    // including the post drops the pending row and shows `failed` with its
    // reason (writeFailed): false. Only after the post returned, so the row
    // is stored, are the cut fields named and `done` shown: true. What the
    // page does next (emptying its fields) is no part of the write, and a
    // failure there never reports the stored row as failed.
    bool postRecord(TADOQuery* dataset, const std::function<std::optional<QStringList>()>& start,
                    const QString& done, const QString& failed) const;
    // Deletes the dataset's current row under the same rule: `done` only
    // once the delete returned, `failed` with its reason otherwise.
    bool deleteRecord(TADOQuery* dataset, const QString& done, const QString& failed) const;

    // Connects a control's event to a handler of this part; an error that
    // escapes the handler goes to the standard error box.
    template <typename Sender, typename Signal, typename Part>
    void wire(Sender* sender, Signal signal, void (Part::*handler)())
    {
        static_assert(std::is_base_of_v<PagePart, Part>, "a handler of a page part");
        Part* part = static_cast<Part*>(this);
        QObject::connect(sender, signal, owner(), [part, handler] { guarded([part, handler] { (part->*handler)(); }); });
    }

private:
    PageFrame& frame_;
};

}  // namespace qu
