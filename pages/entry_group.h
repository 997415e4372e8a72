// The entry group of an entry page (piece work, prices, employees): its
// fields, each with the column of the page's dataset it stands for, and the
// add and save-changes buttons whose states are the group's mode.
//
// Adding mode: add enabled, save disabled. Loading a row from the grid
// switches to changing mode (add disabled, save enabled) and notes that row
// by its key. Save changes writes into that noted row, wherever the
// dataset's current row has moved since (a click, the arrow keys, a search
// in the grid, a new statement). When the noted row is deleted while the
// group is still changing it, the group goes back to adding mode; the fields
// keep their texts.
#pragma once

#include <QStringList>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "data/dataset.h"

class QObject;
class QPushButton;
class QWidget;

namespace qu {

// The form dates are stored in and the entry pages' date edits show:
// 2026-12-20, whatever the system's locale. The digits keep their places
// whatever the day, so a typed date never shifts the sections.
inline const QString kStoredDateForm = QStringLiteral("yyyy-MM-dd");

class EntryGroup {
public:
    struct Field {
        const char* column;  // UTF-8
        QWidget* widget;     // a line edit (numeric edits included), a combo box or a date edit
    };

    EntryGroup() = default;
    EntryGroup(const EntryGroup&) = delete;
    EntryGroup& operator=(const EntryGroup&) = delete;

    // The fields in the page's order, and the two buttons.
    void setUp(std::vector<Field> fields, QPushButton* add, QPushButton* save);
    const std::vector<Field>& fields() const { return fields_; }

    // Empties every field (see clearField), in the page's order.
    void clearFields() const;
    // The current row's text of each field's column, in the page's order (a
    // null, and every column of a dataset without rows, reads as empty).
    // Fails, before anything is shown, when the result lacks a column.
    std::vector<QString> currentTexts(TADOQuery* dataset) const;
    // Shows texts read by currentTexts in the fields, in the page's order
    // (see showFieldText; a date field is the page's to set).
    void showTexts(const std::vector<QString>& texts) const;
    // Sets each field's column of the dataset's current or pending row to
    // the field's text (fieldText), trimmed or as it stands. Returns the
    // columns ("“备注”") whose text was longer than the column holds and
    // was cut to its width.
    QStringList writeFields(TADOQuery* dataset, bool trimmed) const;

    // Adding mode; the noted row is forgotten.
    void setAdding();
    // Changing mode on the dataset's current row, which is noted and from
    // then on watched. A row that stands for no single stored row (a
    // distinct list) is not noted. `context` owns the watch.
    void setChanging(TADOQuery* dataset, QObject* context);
    // Puts the dataset into changing the noted row (TADOQuery::EditRow);
    // without a noted row (the dataset had none when loading), into changing
    // its current row, which on a dataset without rows starts a new one.
    void editNotedRow(TADOQuery* dataset) const;

    // Whether `row` of the dataset's result is the row noted by the last
    // load (changing mode); false without one.
    bool isNotedRow(const TADOQuery* dataset, int row) const;

private:
    void noteCurrentRow(TADOQuery* dataset);

    std::vector<Field> fields_;
    QPointer<QPushButton> add_;
    QPointer<QPushButton> save_;
    bool noted_ = false;
    RowImage row_;
    QMetaObject::Connection watch_;
};

// A field's text: a line edit's text, a combo box's current text, a date
// edit's date as yyyy-MM-dd.
QString fieldText(const QWidget* field);

// Shows `text` in a line edit or a combo box from the program: no change
// event of the combo box, its list keeps its entries; a text other than
// the current entry's leaves no entry current, so the list's keys start
// from the top again.
void showFieldText(QWidget* field, const QString& text);

// Empties a field: a line edit's or combo box's text (a list keeps its
// entries), a date edit back on today.
void clearField(QWidget* field);

}  // namespace qu
