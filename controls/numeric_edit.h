// The numeric edit box: a right-aligned line edit whose text the program
// reads and writes as text, and which rewrites that text as its number in
// its display format when it is created and when it takes or loses the
// focus. Typing into a box that shows its start value (the number 0, not
// edited since the box took the focus) replaces that value wherever the
// cursor is; full-width digits, minus and point, typed or committed by an
// input method, are taken as their ASCII forms.
#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>

#include "data/decimal.h"

class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;

namespace qu {

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    // displayFormat is "<positive>;<negative>", e.g. "0;(0)" or
    // "0.000;(0.000)": the zeros after '.' give the number of decimals, the
    // text around the digits of the negative part is put around a negative
    // number (which then has no minus sign). Without a negative part a
    // negative number gets a leading '-'.
    NumericEdit(bool integersOnly, const QString& displayFormat, QWidget* parent = nullptr);
    ~NumericEdit() override;

    bool integersOnly() const { return integersOnly_; }
    QString displayFormat() const { return displayFormat_; }

    // The number the text stands for (readNumber of text()).
    Decimal number() const;

    // The reading rule: of the text keep the digits 0-9, '.', the exponent
    // letters 'e'/'E' and a sign right after such a letter (full-width
    // digits, minus and point read as the ASCII ones); the number is
    // negative when the text begins with '-' or is wrapped in parentheses.
    // An empty or unreadable text is 0; so is a text whose number is too
    // large to hold.
    static Decimal readNumber(const QString& text);

    // The number in the display format; empty when it cannot be written
    // (too many digits).
    QString formatted(const Decimal& value) const;

signals:
    // The text changed, by the user or by the program (setText with another
    // text, clear() of a non-empty box, the rewrite on focus in or out).
    void changed();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The box shows the start value (its number 0) and the user has not
    // edited it since the box took the focus.
    bool showsStartValue() const;
    // Where the next typed character goes: the start of the text when it
    // replaces the start value.
    int typingPosition() const;
    void rewrite();
    void onFocusChanged(QWidget* old, QWidget* now);
    bool acceptsTyped(QChar c, int position) const;

    bool integersOnly_;
    QString displayFormat_;
    int decimals_ = 0;
    QString negativePrefix_ = QStringLiteral("-");
    QString negativeSuffix_;
    // True from taking the focus until really losing it: a focus out to a
    // popup (context menu) or to another window is no leaving.
    bool inside_ = false;
    bool editedSinceEntry_ = false;
};

}  // namespace qu
