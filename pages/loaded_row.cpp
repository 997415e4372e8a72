/*
 * Keeps the table and key of one stored row in the caller's LoadedRow and puts the buttons back to
 * adding mode when the dataset announces that row's removal. The handler is connected once and
 * reads the LoadedRow by reference, so later loads only change what it compares with; the
 * LoadedRow must therefore live as long as the connection.
 */
#include "pages/loaded_row.h"

#include <QPointer>
#include <QPushButton>

#include "data/dataset.h"
#include "data/snapshot.h"

namespace qu {

namespace {

// The table is compared as well as the key, since equal numbers in two tables name different rows.
bool isLoadedRow(const LoadedRow& loaded, const TADOQuery* dataset, int row)
{
    const Snapshot* rows = dataset->snapshot();
    if (!loaded.set || !rows || !rows->keyed() || row < 0 || size_t(row) >= rows->rowCount())
        return false;
    return QString::fromStdString(rows->keyTable()) == loaded.table && rows->key(size_t(row)) == loaded.key;
}

}  // namespace

void rememberLoadedRow(LoadedRow& loaded, TADOQuery* dataset, QPushButton* add, QPushButton* save,
                       QObject* context)
{
    // Cleared first, so that a row that cannot be noted does not leave the previous one in force.
    loaded.set = false;
    const Snapshot* rows = dataset->snapshot();
    const int row = dataset->RecNo();
    if (rows && rows->keyed() && row >= 0 && size_t(row) < rows->rowCount()) {
        loaded.set = true;
        loaded.table = QString::fromStdString(rows->keyTable());
        loaded.key = rows->key(size_t(row));
    }
    // A second connection would run the handler twice for each delete.
    if (loaded.watch)
        return;
    // The dataset reports a delete (the page's delete button or the grid's
    // Ctrl+Delete) after the store removed the row and before the dataset
    // lets it go, so the row's key can still be read.
    QPointer<QPushButton> addButton = add;
    QPointer<QPushButton> saveButton = save;
    loaded.watch = QObject::connect(dataset, &TADOQuery::aboutToRemoveRow, context,
                                    [&loaded, dataset, addButton, saveButton](int row) {
                                        // A disabled save button means adding mode, where a delete
                                        // changes nothing.
                                        if (!addButton || !saveButton || !saveButton->isEnabled())
                                            return;
                                        if (!isLoadedRow(loaded, dataset, row))
                                            return;
                                        loaded.set = false;
                                        addButton->setEnabled(true);
                                        saveButton->setEnabled(false);
                                    });
}

void forgetLoadedRow(LoadedRow& loaded) { loaded.set = false; }

}  // namespace qu
