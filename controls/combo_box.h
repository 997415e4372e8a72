// The editable combo box of the entry and price pages: free text with a
// list, type-ahead completion to the first list entry, and two signals of
// its own that tell the user's doings from the program's.
#pragma once

#include <QComboBox>

class QCompleter;
class QModelIndex;
class QWheelEvent;

namespace qu {

class ComboEdit;

class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
    ~ComboBox() override;

    // Empties the text and the list.
    void clearAll();
    // Shows entry 0 as the text (selected, as a pick from the list would
    // leave it); changes nothing on an empty list. No changed().
    void selectFirst();
    // Replaces the list by `entries` and keeps the text the box holds, its
    // selection and cursor too; the entry equal to it, if any, becomes
    // current. No changed().
    void refill(const QStringList& entries);

    // When on, typing a character opens the list. The list opened that way
    // is a completer popup over the box's entries, the entry that the
    // typed text completes to highlighted: the keyboard and the input
    // method stay with the box, so typing goes on while it is open; Up and
    // Down move in it, a click picks the highlighted entry, Return picks it
    // and then goes on to the box (the window moves on, as after a Return
    // without a list), Escape closes it.
    void setAutoDropDown(bool on);
    bool autoDropDown() const { return autoDropDown_; }

signals:
    // The focus came into the box from elsewhere (not from the box's own
    // list or line edit, and not the window becoming active again).
    void entered();
    // The user changed the text: once per keystroke (a completion
    // included), input-method commit, paste, cut, undo or drop, and when the
    // user picks an entry from the list. Never for a change made by the
    // program (setEditText, setCurrentIndex, setCurrentText, clear, addItem,
    // clearAll, selectFirst, refill).
    void changed();

protected:
    // The wheel turns through the entries only of the box that has the
    // focus; over another box it scrolls what holds the box.
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ComboEdit;
    // Called by the line edit once per user edit, after the edit is done.
    void userEdited(bool typed);
    void complete();
    void openDropDown(const QString& prefix);
    void pickFromDropDown(const QModelIndex& index);
    void onActivated(int index);
    void onFocusChanged(QWidget* old, QWidget* now);
    bool ownsFocusWidget(QWidget* w) const;

    ComboEdit* edit_ = nullptr;
    QCompleter* dropDown_ = nullptr;
    bool autoDropDown_ = false;
    bool inside_ = false;
};

}  // namespace qu
