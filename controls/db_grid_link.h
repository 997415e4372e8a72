// The grid's binding to its dataset; only the grid's own files include this
// header.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <vector>

#include "data/value.h"

namespace qu {
class Snapshot;
class TADOQuery;
class TDataSource;
}  // namespace qu

namespace qu::grid_detail {

// The data source and its dataset the grid shows: the dataset's signals
// come out of here, and the grid's parts ask here for the open result.
class GridLink : public QObject {
    Q_OBJECT
public:
    explicit GridLink(QObject* parent) : QObject(parent) {}

    // Binds to `source`'s dataset (none for null); announces nothing.
    void setDataSource(TDataSource* source);
    // Stops hearing the dataset (the grid is going).
    void unbind();

    TDataSource* dataSource() const;
    TADOQuery* dataSet() const;
    // The dataset while it is open, else null.
    TADOQuery* openDataSet() const;
    // The open result, null while the dataset is closed or there is none.
    const Snapshot* snapshot() const;
    // Whether rows of the open dataset are still being read behind.
    bool reading() const;
    // The open dataset's rows (0 while closed) and current row (-1).
    int recordCount() const;
    int recNo() const;

signals:
    void opened();
    void closed();
    void currentChanged(int row);
    void rowInserted(int row);
    void rowChanged(int row, const std::vector<qu::Value>& before);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void rowsReplaced();
    // Rows read behind arrived at the end, and the read's progress (100:
    // every row is there).
    void rowsAppended(int first, int count);
    void readProgress(int percent);
    // The dataset was destroyed (the data module goes before the window).
    void lost();

private:
    QPointer<TDataSource> source_;
    QPointer<TADOQuery> ds_;
    std::vector<QMetaObject::Connection> links_;
};

}  // namespace qu::grid_detail
