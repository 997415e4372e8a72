#include "controls/numeric_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <string>

namespace qu {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// A Chinese input method in full-width mode types the digits, the minus and
// the point as full-width forms; the box takes them as the ASCII ones.
QChar asciiForm(QChar c)
{
    if (c >= QChar(0xFF10) && c <= QChar(0xFF19)) return QChar(u'0' + (c.unicode() - 0xFF10));
    if (c == QChar(0xFF0D)) return u'-';
    if (c == QChar(0xFF0E)) return u'.';
    return c;
}

QString asciiForms(const QString& text)
{
    QString out = text;
    for (QChar& c : out) c = asciiForm(c);
    return out;
}
bool isExponentLetter(QChar c) { return c == u'e' || c == u'E'; }

// A number written as kept by the reading rule: digits with at most one
// '.', optionally an exponent with an optional sign and digits.
bool wellFormed(const std::string& s)
{
    size_t i = 0;
    bool mantissaDigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; mantissaDigits = true; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; mantissaDigits = true; }
    }
    if (!mantissaDigits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exponentDigits = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; exponentDigits = true; }
        if (!exponentDigits) return false;
    }
    return i == s.size();
}

// The reading rule; nothing when the text is a number too large to hold
// (the box then leaves such a text as it is).
std::optional<Decimal> readFitting(const QString& text)
{
    const QString t = asciiForms(text).trimmed();
    std::string kept;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isDigit(c) || c == u'.' || isExponentLetter(c))
            kept.push_back(char(c.unicode()));
        else if ((c == u'+' || c == u'-') && i > 0 && isExponentLetter(t[i - 1]))
            kept.push_back(char(c.unicode()));
    }
    const bool negative = t.startsWith(u'-') || (t.size() >= 2 && t.startsWith(u'(') && t.endsWith(u')'));
    if (kept.empty()) return Decimal();
    const std::optional<Decimal> value = Decimal::parse(negative ? "-" + kept : kept);
    if (value) return value;
    if (wellFormed(kept)) return std::nullopt;  // a number, but too large
    return Decimal();
}

}  // namespace

NumericEdit::NumericEdit(bool integersOnly, const QString& displayFormat, QWidget* parent)
    : QLineEdit(parent), integersOnly_(integersOnly), displayFormat_(displayFormat)
{
    const int semicolon = displayFormat.indexOf(u';');
    const QString positive = semicolon < 0 ? displayFormat : displayFormat.left(semicolon);
    const int point = positive.indexOf(u'.');
    if (point >= 0)
        for (int i = point + 1; i < positive.size() && positive[i] == u'0'; ++i) ++decimals_;
    if (semicolon >= 0) {
        const QString negative = displayFormat.mid(semicolon + 1);
        int first = -1, last = -1;
        for (int i = 0; i < negative.size(); ++i) {
            if (negative[i] == u'0' || negative[i] == u'#' || negative[i] == u'.') {
                if (first < 0) first = i;
                last = i;
            }
        }
        if (first >= 0) {
            negativePrefix_ = negative.left(first);
            negativeSuffix_ = negative.mid(last + 1);
        }
    }

    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The text at creation, before anyone listens: no change signal.
    setText(formatted(Decimal()));
    connect(this, &QLineEdit::textChanged, this, &NumericEdit::changed);
    connect(this, &QLineEdit::textEdited, this, [this] { editedSinceEntry_ = true; });
    connect(qApp, &QApplication::focusChanged, this, &NumericEdit::onFocusChanged);
}

NumericEdit::~NumericEdit()
{
    // The base destructors still move the focus: no rewrite, no signal then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(this, &QLineEdit::textChanged, this, &NumericEdit::changed);
}

Decimal NumericEdit::number() const { return readNumber(text()); }

Decimal NumericEdit::readNumber(const QString& text) { return readFitting(text).value_or(Decimal()); }

QString NumericEdit::formatted(const Decimal& value) const
{
    const std::optional<std::string> fixed = value.toFixed(decimals_);
    if (!fixed) return QString();
    QString s = QString::fromStdString(*fixed);
    if (s.startsWith(u'-')) s = negativePrefix_ + s.mid(1) + negativeSuffix_;
    return s;
}

void NumericEdit::rewrite()
{
    const std::optional<Decimal> value = readFitting(text());
    if (!value) return;  // too large to hold: the text stays as typed
    const QString shown = formatted(*value);
    if (shown.isEmpty() || shown == text()) return;
    setText(shown);
}

void NumericEdit::focusInEvent(QFocusEvent* event)
{
    // Coming back from a context menu or from another window is no entry.
    const Qt::FocusReason reason = event->reason();
    const bool returning = inside_ && (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason);
    inside_ = true;
    // Rewrite before the line edit selects its text for a Tab entry.
    if (!returning) {
        rewrite();
        editedSinceEntry_ = false;
    }
    QLineEdit::focusInEvent(event);
}

void NumericEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
    inside_ = false;
    rewrite();
}

void NumericEdit::onFocusChanged(QWidget* /*old*/, QWidget* now)
{
    // The focus went elsewhere while this box was out of reach (its window
    // inactive): that is leaving the box as well.
    if (!inside_ || !now || now == this) return;
    if (now->window()->windowType() == Qt::Popup) return;
    inside_ = false;
    rewrite();
}

bool NumericEdit::acceptsTyped(QChar c, int position) const
{
    if (isDigit(c) || c == u'(' || c == u')') return true;
    if (c == u'+' || c == u'-') return !integersOnly_ || position == 0;
    if (integersOnly_) return false;
    return c == u'.' || isExponentLetter(c);
}

bool NumericEdit::showsStartValue() const { return !editedSinceEntry_ && text() == formatted(Decimal()); }

int NumericEdit::typingPosition() const
{
    if (showsStartValue()) return 0;
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

void NumericEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = asciiForms(event->text());
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    bool printable = !typed.isEmpty();
    for (QChar c : typed) printable = printable && c.isPrint();
    if (!printable || shortcut) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    int position = typingPosition();
    for (QChar c : typed) {
        if (!acceptsTyped(c, position++)) {
            event->accept();  // refused: swallowed, nothing typed
            return;
        }
    }
    // The start value is no part of what the clerk types: the first
    // character replaces it, wherever the cursor stands in it.
    if (showsStartValue()) selectAll();
    if (typed == event->text()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent ascii(event->type(), event->key(), event->modifiers(), typed, event->isAutoRepeat(),
                    ushort(event->count()));
    QLineEdit::keyPressEvent(&ascii);
    event->setAccepted(ascii.isAccepted());
}

void NumericEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // A committed text is typed text: full-width forms are taken as ASCII,
    // the same characters are refused, the start value is replaced.
    const bool replacing = showsStartValue() && event->replacementLength() == 0;
    int position = typingPosition() + (replacing ? 0 : event->replacementStart());
    QString kept;
    for (QChar c : asciiForms(commit))
        if (acceptsTyped(c, position)) {
            kept += c;
            ++position;
        }
    if (kept.isEmpty() && event->preeditString().isEmpty() && event->replacementLength() == 0) {
        event->accept();  // all refused: nothing typed
        return;
    }
    if (replacing) selectAll();
    if (kept == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

}  // namespace qu
