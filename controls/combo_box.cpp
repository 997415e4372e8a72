#include "controls/combo_box.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>


namespace qu {

// The box's line edit. It notes a user edit (QLineEdit::textEdited) while
// it processes an event and reports it once the event is done, so that a
// keystroke with its completion counts as one change; an edit outside any
// event of its own (a paste from the context menu) is reported at once.
class ComboEdit : public QLineEdit {
public:
    explicit ComboEdit(ComboBox* box) : QLineEdit(box), box_(box)
    {
        connect(this, &QLineEdit::textEdited, this, [this] {
            if (depth_ > 0)
                edited_ = true;
            else if (box_)
                box_->userEdited(false);
        });
    }
    // The box is being destroyed: report nothing more.
    void detach() { box_ = nullptr; }

protected:
    bool event(QEvent* e) override
    {
        const bool typing = isTyping(e);
        ++depth_;
        const bool result = QLineEdit::event(e);
        --depth_;
        if (depth_ == 0 && edited_) {
            edited_ = false;
            if (box_) box_->userEdited(typing);
        }
        return result;
    }

private:
    // A key that types characters, or an input-method commit.
    static bool isTyping(const QEvent* e)
    {
        if (e->type() == QEvent::KeyPress) {
            const auto* k = static_cast<const QKeyEvent*>(e);
            if (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
            const QString t = k->text();
            if (t.isEmpty()) return false;
            for (QChar c : t)
                if (!c.isPrint()) return false;
            return true;
        }
        if (e->type() == QEvent::InputMethod)
            return !static_cast<const QInputMethodEvent*>(e)->commitString().isEmpty();
        return false;
    }

    ComboBox* box_;
    int depth_ = 0;
    bool edited_ = false;
};

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    edit_ = new ComboEdit(this);
    setLineEdit(edit_);
    setInsertPolicy(QComboBox::NoInsert);
    // The completion is our own (the first entry that begins with the typed
    // text, letter case ignored); Qt's completer would also pick entries on
    // its own.
    setCompleter(nullptr);
    // On leaving the field (and on Return) Qt switches to an entry that
    // matches the text and reports it as activated: the text would change
    // case silently and look like a pick. The box keeps its text instead.
    disconnect(edit_, &QLineEdit::editingFinished, this, nullptr);
    // A non-empty placeholder keeps Qt from making entry 0 current (and
    // showing it) when entries are added to an empty list; it is not drawn
    // for an editable box.
    setPlaceholderText(QStringLiteral(" "));

    connect(this, QOverload<int>::of(&QComboBox::activated), this, &ComboBox::onActivated);
    connect(qApp, &QApplication::focusChanged, this, &ComboBox::onFocusChanged);
}

ComboBox::~ComboBox()
{
    // The base destructors still move the focus and may touch the line edit;
    // nothing of this box may answer then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
    if (dropDown_) dropDown_->disconnect(this);
    edit_->detach();
}

void ComboBox::clearAll()
{
    if (dropDown_ && dropDown_->popup()->isVisible()) dropDown_->popup()->hide();
    clear();
    setEditText(QString());
}

void ComboBox::selectFirst()
{
    if (count() == 0) return;
    setCurrentIndex(0);
    setEditText(itemText(0));
    edit_->selectAll();
}

void ComboBox::refill(const QStringList& entries)
{
    const QString kept = currentText();
    const int start = edit_->selectionStart();
    const int length = edit_->selectionLength();
    const int cursor = edit_->cursorPosition();
    clearAll();
    addItems(entries);
    const int same = kept.isEmpty() ? -1 : findText(kept, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (same >= 0)
        setCurrentIndex(same);
    setEditText(kept);
    if (start >= 0)
        edit_->setSelection(start, length);
    else
        edit_->setCursorPosition(cursor);
}

void ComboBox::setAutoDropDown(bool on)
{
    autoDropDown_ = on;
    if (!on && dropDown_) dropDown_->popup()->hide();
}

void ComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void ComboBox::userEdited(bool typed)
{
    const QString prefix = edit_->text();
    if (typed) {
        complete();
        if (autoDropDown_) openDropDown(prefix);
    }
    emit changed();
}

void ComboBox::complete()
{
    if (edit_->hasSelectedText()) return;
    const QString typed = edit_->text();
    if (typed.isEmpty() || edit_->cursorPosition() != typed.size()) return;
    for (int i = 0; i < count(); ++i) {
        const QString entry = itemText(i);
        if (!entry.startsWith(typed, Qt::CaseInsensitive)) continue;
        // The box shows the entry in its own spelling ("a" becomes "A100"),
        // so that what the lookups read is what the box shows; the part not
        // typed is selected, so the next key replaces it.
        if (entry != typed) {
            edit_->setText(entry);
            if (entry.size() > typed.size())
                edit_->setSelection(typed.size(), entry.size() - typed.size());
            else
                edit_->setCursorPosition(entry.size());
        }
        return;
    }
}

void ComboBox::openDropDown(const QString& prefix)
{
    if (!dropDown_) {
        dropDown_ = new QCompleter(model(), this);
        dropDown_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        dropDown_->setCaseSensitivity(Qt::CaseInsensitive);
        dropDown_->setModelSorting(QCompleter::UnsortedModel);
        dropDown_->setCompletionColumn(modelColumn());
        dropDown_->setWrapAround(false);
        dropDown_->setWidget(this);
        connect(dropDown_, QOverload<const QModelIndex&>::of(&QCompleter::activated), this,
                &ComboBox::pickFromDropDown);
        // Installed after the completer's own filter, so it sees the list's
        // keys first.
        dropDown_->popup()->installEventFilter(this);
    }
    if (count() == 0) return;
    dropDown_->setMaxVisibleItems(maxVisibleItems());
    dropDown_->setCompletionPrefix(prefix);
    dropDown_->complete();
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Return or Enter in the list that typing opened takes the highlighted
    // entry (the typed text when none is), closes the list and then reaches
    // the box as if no list had been open, so that the window moves on at
    // once, as Tab would.
    if (dropDown_ && watched == dropDown_->popup() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            QAbstractItemView* list = dropDown_->popup();
            const QModelIndex highlighted = list->currentIndex();
            list->hide();
            if (highlighted.isValid())
                pickFromDropDown(highlighted);
            QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                            ushort(key->count()));
            QCoreApplication::sendEvent(this, &again);
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void ComboBox::pickFromDropDown(const QModelIndex& index)
{
    QModelIndex source = index;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        source = proxy->mapToSource(index);
    if (!source.isValid() || source.row() >= count()) return;
    setCurrentIndex(source.row());
    setEditText(itemText(source.row()));
    edit_->selectAll();
    emit changed();
}

void ComboBox::onActivated(int /*index*/)
{
    // With the focus-out matching switched off, Qt reports activated only
    // for the user's picks: a click or Return in the list, Up/Down or the
    // wheel on the closed box.
    emit changed();
}

bool ComboBox::ownsFocusWidget(QWidget* w) const
{
    if (!w) return false;
    if (w == this || isAncestorOf(w)) return true;
    // The list of the box is a popup window of its own.
    if (QAbstractItemView* list = view(); list && (w == list || list->window()->isAncestorOf(w))) return true;
    if (dropDown_ && dropDown_->popup() && (w == dropDown_->popup() || dropDown_->popup()->isAncestorOf(w)))
        return true;
    return false;
}

void ComboBox::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    // now is null while the window is inactive; the box is not left then.
    if (!now) return;
    if (ownsFocusWidget(now)) {
        if (!inside_) {
            inside_ = true;
            emit entered();
        }
    } else if (now->window()->windowType() != Qt::Popup) {
        inside_ = false;
    }
}

}  // namespace qu
