#include "pages/entry_group.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "data/dataset.h"
#include "data/snapshot.h"

namespace qu {

namespace {

// The form in which a date field is written.

}  // namespace

QString fieldText(const QWidget* field)
{
    if (auto* date = qobject_cast<const QDateEdit*>(field))
        return date->date().toString(kStoredDateForm);
    if (auto* box = qobject_cast<const QComboBox*>(field))
        return box->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text();
    return {};
}

void showFieldText(QWidget* field, const QString& text)
{
    if (auto* box = qobject_cast<QComboBox*>(field)) {
        if (box->currentIndex() >= 0 && box->itemText(box->currentIndex()) != text)
            box->setCurrentIndex(-1);
        box->setEditText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setText(text);
    }
}

void clearField(QWidget* field)
{
    if (auto* date = qobject_cast<QDateEdit*>(field)) {
        // Setting the date it already holds would only draw the field anew:
        // a date edit without the focus shows the text of its date (leaving
        // it fixes the typed text up). One being typed in is set as ever.
        const QDate today = QDate::currentDate();
        if (date->date() != today || date->hasFocus())
            date->setDate(today);
    } else if (qobject_cast<QComboBox*>(field))
        showFieldText(field, QString());
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->clear();
}

void EntryGroup::setUp(std::vector<Field> fields, QPushButton* add, QPushButton* save)
{
    fields_ = std::move(fields);
    add_ = add;
    save_ = save;
}

void EntryGroup::clearFields() const
{
    for (const Field& field : fields_)
        clearField(field.widget);
}

std::vector<QString> EntryGroup::currentTexts(TADOQuery* dataset) const
{
    std::vector<QString> texts;
    texts.reserve(fields_.size());
    for (const Field& field : fields_)
        texts.push_back(dataset->FieldByName(QString::fromUtf8(field.column)).AsString());
    return texts;
}

void EntryGroup::showTexts(const std::vector<QString>& texts) const
{
    for (size_t i = 0; i < fields_.size() && i < texts.size(); ++i)
        showFieldText(fields_[i].widget, texts[i]);
}

QStringList EntryGroup::writeFields(TADOQuery* dataset, bool trimmed) const
{
    QStringList cut;
    for (const Field& field : fields_) {
        const QString text = trimmed ? Trim(fieldText(field.widget)) : fieldText(field.widget);
        TField f = dataset->FieldByName(QString::fromUtf8(field.column));
        if (f.SetAsString(text)) cut << QStringLiteral("“%1”").arg(QString::fromUtf8(field.column));
    }
    return cut;
}

void EntryGroup::setAdding()
{
    noted_ = false;
    add_->setEnabled(true);
    save_->setEnabled(false);
}

void EntryGroup::setChanging(TADOQuery* dataset, QObject* context)
{
    add_->setEnabled(false);
    save_->setEnabled(true);
    noteCurrentRow(dataset);
    if (watch_)
        return;
    // The dataset reports a delete (the page's delete button or the grid's
    // Ctrl+Delete) after the store removed the row and before the dataset
    // lets it go, so the row's key can still be read.
    watch_ = QObject::connect(dataset, &TADOQuery::aboutToRemoveRow, context, [this, dataset](int row) {
        // Another copy's delete leaves the mode alone: saving is refused
        // then, saying why.
        if (!add_ || !save_ || !save_->isEnabled() || !isNotedRow(dataset, row) || dataset->takingOthersChange())
            return;
        setAdding();
    });
}

void EntryGroup::noteCurrentRow(TADOQuery* dataset)
{
    noted_ = false;
    const Snapshot* rows = dataset->snapshot();
    const int row = dataset->RecNo();
    if (rows && rows->keyed() && row >= 0 && size_t(row) < rows->rowCount()) {
        row_ = dataset->CurrentRowImage();
        noted_ = true;
    }
}

void EntryGroup::editNotedRow(TADOQuery* dataset) const
{
    if (noted_)
        dataset->EditRow(row_);
    else
        dataset->Edit();
}

bool EntryGroup::isNotedRow(const TADOQuery* dataset, int row) const
{
    const Snapshot* rows = dataset->snapshot();
    if (!noted_ || !rows || !rows->keyed() || row < 0 || size_t(row) >= rows->rowCount())
        return false;
    return rows->keyTable() == row_.table && rows->key(size_t(row)) == row_.key;
}

}  // namespace qu
