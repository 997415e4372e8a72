// The entry page's cascade: the model list, the process list of that model,
// the unit-price lookup of the pair and the amount, quantity times price.
// Entering a box refills its list and keeps the text it holds, so walking
// through a filled or loaded record changes nothing in it. The price shown
// always belongs to the model and process shown: whenever either text
// changes (typed, picked, or an empty box showing its list's first entry)
// the pair is looked up again. Texts the program puts in
// when it loads a record look nothing up, so a loaded record shows its own
// stored price until its model or process is changed.
// Every list and lookup re-queries the entry page's own price dataset
// ADOQuery5_danjia; the price page's whole table is not touched. A list or
// lookup whose statement fails says so, with the reason, and looks nothing
// further up; the other handlers end silently on a failure.
#include <QLineEdit>
#include <QStringList>
#include <optional>
#include <string>

#include "controls/combo_box.h"
#include "controls/numeric_edit.h"
#include "data/decimal.h"
#include "data/unit2.h"
#include "pages/piecework/piecework_part.h"

namespace qu {

namespace {

// The column's value of every row of `statement`'s result, first to last.
QStringList listOf(TADOQuery* dataset, const std::string& statement, const QStringList& params, const QString& column)
{
    QStringList entries;
    dataset->Requery(QString::fromStdString(statement), params);
    dataset->First();
    while (!dataset->Eof()) {
        entries << dataset->FieldByName(column).AsString();
        dataset->Next();
    }
    return entries;
}

// A refilled box that holds no text (or only blanks) shows its list's
// first entry.
void showFirstWhenEmpty(ComboBox* box)
{
    if (Trim(box->currentText()).isEmpty())
        box->selectFirst();
}

// A box's text as a decimal number: sign, digits, '.', exponent; nothing
// for any other text (the empty one and the parenthesised negative form
// included).
std::optional<Decimal> numberIn(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c.unicode() > 127)
            return std::nullopt;
    const QByteArray latin = text.toLatin1();
    return Decimal::parse(std::string_view(latin.constData(), size_t(latin.size())));
}

}  // namespace

// Entering the model box: its list becomes the models 单价表 knows. A model
// it holds (typed or loaded) stays; an empty box shows the first one, and
// the price of that pair is looked up (the process text stays).
void PieceworkPart::RzComboBox3Enter()
{
    const QString before = RzComboBox3->currentText();
    QStringList models;
    try {
        TADOQuery* prices = data().ADOQuery5_danjia;
        models = listOf(prices, prices->dialect().modelList, {}, QStringLiteral("型号"));
    } catch (const DatabaseError&) {
        readFailed(QStringLiteral("型号列表读取失败！"));
        return;
    } catch (...) {
    }
    RzComboBox3->refill(models);
    showFirstWhenEmpty(RzComboBox3);
    if (RzComboBox3->currentText() != before)
        Action2Execute();
}

// The clerk typed or picked a model: the process no longer fits it.
void PieceworkPart::RzComboBox3Change()
{
    try {
        if (RzComboBox4->currentIndex() >= 0)
            RzComboBox4->setCurrentIndex(-1);
        RzComboBox4->setEditText(QString());
        Action2Execute();
    } catch (...) {
    }
}

// Entering the process box: its list becomes the process steps of the model
// in the model box. A step it holds stays; an empty box shows the first
// one, and the price of that pair is looked up.
void PieceworkPart::RzComboBox4Enter()
{
    const QString before = RzComboBox4->currentText();
    QStringList steps;
    try {
        TADOQuery* prices = data().ADOQuery5_danjia;
        steps = listOf(prices, prices->dialect().processList, {Trim(RzComboBox3->currentText())},
                       QStringLiteral("工序"));
    } catch (const DatabaseError&) {
        readFailed(QStringLiteral("工序列表读取失败！"));
        return;
    } catch (...) {
    }
    RzComboBox4->refill(steps);
    showFirstWhenEmpty(RzComboBox4);
    if (RzComboBox4->currentText() != before)
        Action2Execute();
}

void PieceworkPart::RzComboBox4Change()
{
    try {
        Action2Execute();
    } catch (...) {
    }
}

// The unit price of the model and process shown: the first matching row's
// 单价 as the dataset gives it, and the amount of it. When no row matches,
// price and amount are emptied, so that adding is refused rather than a
// record stored with a price of another pair (or the start value 0). A
// lookup whose statement fails empties them too, and says why.
void PieceworkPart::Action2Execute()
{
    try {
        TADOQuery* prices = data().ADOQuery5_danjia;
        try {
            prices->Requery(QString::fromStdString(prices->dialect().priceLookup),
                            {Trim(RzComboBox3->currentText()), Trim(RzComboBox4->currentText())});
        } catch (const DatabaseError&) {
            RzNumericEdit3->setText(QString());
            RzNumericEdit4->setText(QString());
            readFailed(QStringLiteral("单价查询失败！"));
            return;
        }
        prices->First();
        if (prices->Eof()) {
            RzNumericEdit3->setText(QString());
            RzNumericEdit4->setText(QString());
            return;
        }
        const QString price = prices->FieldByName(QStringLiteral("单价")).AsString();
        // A changed price text computes the amount through the box's change
        // event; an unchanged one computes it here, since the amount shown
        // may be a loaded record's own.
        if (RzNumericEdit3->text() == price)
            Action1Execute();
        else
            RzNumericEdit3->setText(price);
    } catch (...) {
    }
}

void PieceworkPart::RzNumericEdit2Change()
{
    try {
        Action1Execute();
    } catch (...) {
    }
}

void PieceworkPart::RzNumericEdit3Change()
{
    try {
        Action1Execute();
    } catch (...) {
    }
}

// The amount: quantity times price, exactly, with three decimals rounded
// half away from zero and a leading '-' when negative. When either text is
// no number, or the product cannot be held, the amount stays as it was.
void PieceworkPart::Action1Execute()
{
    try {
        const std::optional<Decimal> quantity = numberIn(RzNumericEdit2->text());
        const std::optional<Decimal> price = numberIn(RzNumericEdit3->text());
        if (!quantity || !price)
            return;
        const std::optional<Decimal> product = quantity->times(*price);
        if (!product)
            return;
        const std::optional<std::string> amount = product->toFixed(3);
        if (!amount)
            return;
        RzNumericEdit4->setText(QString::fromStdString(*amount));
    } catch (...) {
    }
}

}  // namespace qu
