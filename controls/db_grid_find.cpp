// The find dialog and the grid's search behind it.
#include "controls/db_grid_find.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "controls/db_grid_columns.h"
#include "controls/db_grid_cursor.h"
#include "controls/db_grid_link.h"
#include "data/dataset.h"
#include "data/snapshot_search.h"

namespace qu {

namespace grid_detail {

// The combo box keeps each column's logical index as item data, with -1 for all columns, which is
// the form findNext takes. The list stays empty until refreshColumns fills it.
FindDialog::FindDialog(DBGrid* grid) : QDialog(grid), g_(grid)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("查找"));
    auto* form = new QVBoxLayout(this);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("查找内容："), this));
    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("FindText"));
    row1->addWidget(text, 1);
    form->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("查找范围："), this));
    column = new QComboBox(this);
    column->setObjectName(QStringLiteral("FindColumn"));
    row2->addWidget(column, 1);
    form->addLayout(row2);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("FindStatus"));
    form->addWidget(status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    findNext = new QPushButton(QStringLiteral("查找下一个"), this);
    findNext->setObjectName(QStringLiteral("FindNext"));
    // The default button: Enter in the text field finds the next match.
    findNext->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("FindClose"));
    buttons->addWidget(findNext);
    buttons->addWidget(close);
    form->addLayout(buttons);
    connect(findNext, &QPushButton::clicked, this, [this] {
        const bool found = g_->findNext(text->text(), column->currentData().toInt());
        status->setText(found ? QString() : QStringLiteral("找不到要查找的内容。"));
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// Refills the list in the order the header shows, leaving out hidden columns, and keeps the chosen
// column if it is still listed.
void FindDialog::refreshColumns()
{
    // An empty list has no current data, and toInt would turn that into 0, the first column, so it
    // is read as -1.
    const int keep = column->currentData().isValid() ? column->currentData().toInt() : -1;
    column->clear();
    column->addItem(QStringLiteral("所有列"), -1);
    QHeaderView* h = g_->view()->horizontalHeader();
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (logical < 0 || h->isSectionHidden(logical)) continue;
        column->addItem(g_->columnTitle(logical), logical);
    }
    // A chosen column that is gone or hidden is not found, and the choice falls back to item 0,
    // all columns.
    const int at = column->findData(keep);
    column->setCurrentIndex(at < 0 ? 0 : at);
    status->clear();
}

}  // namespace grid_detail

using grid_detail::FindDialog;

QDialog* DBGrid::findDialog() const { return find_; }

void DBGrid::openFindDialog()
{
    // The dialog is made on first use and then kept, so its text and column choice last from one
    // opening to the next.
    if (!find_) find_ = new FindDialog(this);
    find_->refreshColumns();
    find_->show();
    find_->raise();
    find_->activateWindow();
    find_->text->setFocus();
    find_->text->selectAll();
}

// Collects the fields to search, looks from the row after the current one and moves the dataset to
// the match. False means no match, nothing to search, or a dataset that did not go to the row
// found.
bool DBGrid::findNext(const QString& text, int column)
{
    TADOQuery* ds = link_->openDataSet();
    if (!ds || text.isEmpty()) return false;
    const Snapshot* snap = ds->snapshot();
    std::vector<int> fields;
    if (column >= 0) {
        // A column whose field the result lacks adds nothing, so the search ends below with false.
        if (columns_->fieldOf(column) >= 0) fields.push_back(columns_->fieldOf(column));
    } else {
        const QHeaderView* h = view()->horizontalHeader();
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (h->isSectionHidden(logical) || columns_->fieldOf(logical) < 0) continue;
            fields.push_back(columns_->fieldOf(logical));
        }
    }
    if (fields.empty()) return false;
    // With the current row at 4 the search starts at 5; without a current row, RecNo is -1 and it
    // starts at 0.
    const size_t from = size_t(std::max(ds->RecNo() + 1, 0));
    int64_t row = SnapshotSearch(*snap, text, fields).next(from);
    if (row < 0 && ds->Reading()) {
        // Not in the rows read so far: the find goes on into the rest,
        // read now (a failed read ends the find where the rows end).
        const size_t readSoFar = snap->rowCount();
        try {
            ds->ReadRest();
        } catch (const std::exception&) {
        }
        // Rows already searched are skipped: with 200 rows read and from at 120, this search
        // starts at 200. Rows that arrived before a failed read are still searched.
        row = SnapshotSearch(*ds->snapshot(), text, fields).next(std::max(from, readSoFar));
    }
    if (row < 0) return false;
    ds->setRecNo(int(row));
    cursor_->sync();
    // The dataset can refuse to move, so its row is compared with the match before success is
    // reported.
    return ds->RecNo() == int(row);
}

}  // namespace qu
