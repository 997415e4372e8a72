// The stored row an entry page loaded for changing, named by its key. When
// that row is deleted while the page is still changing it, the page goes
// back to adding mode, so that save changes cannot write the loaded texts
// over whichever row became current instead. Used by the piece-work, price
// and employee pages.
#pragma once

#include <QMetaObject>
#include <QString>

class QObject;
class QPushButton;

namespace qu {

class TADOQuery;

struct LoadedRow {
    bool set = false;
    QString table;
    qint64 key = 0;
    QMetaObject::Connection watch;
};

// Notes the current row of `dataset` as the row the page just loaded, and
// from then on watches the dataset's deletes: when the loaded row leaves it
// while the page is in changing mode (`save` enabled), the page returns to
// adding mode (`add` enabled, `save` disabled); the fields keep their texts.
// A row that stands for no single stored row (a distinct list) is not noted.
void rememberLoadedRow(LoadedRow& loaded, TADOQuery* dataset, QPushButton* add, QPushButton* save,
                       QObject* context);

// Forgets the loaded row (the page is back in adding mode).
void forgetLoadedRow(LoadedRow& loaded);

}  // namespace qu
