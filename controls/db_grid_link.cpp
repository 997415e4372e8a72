/*
 * Binds the grid to one dataset at a time and passes that dataset's signals on as its own, so
 * listeners connect once and stay connected when the source changes. The getters go through
 * openDataSet, so a closed, destroyed or absent dataset gives the same answers: null, false, 0 or
 * -1.
 */
#include "controls/db_grid_link.h"

#include "data/dataset.h"

namespace qu::grid_detail {

void GridLink::setDataSource(TDataSource* source)
{
    // The old dataset's connections must go first, or its signals would still come out here beside
    // the new one's.
    unbind();
    source_ = source;
    // The dataset is looked up once, here; if the source gets another one, setDataSource has to be
    // called again.
    ds_ = source ? source->DataSet() : nullptr;
    TADOQuery* ds = ds_.data();
    if (!ds) return;
    links_.push_back(connect(ds, &TADOQuery::opened, this, &GridLink::opened));
    links_.push_back(connect(ds, &TADOQuery::closed, this, &GridLink::closed));
    links_.push_back(connect(ds, &TADOQuery::currentChanged, this, &GridLink::currentChanged));
    links_.push_back(connect(ds, &TADOQuery::rowInserted, this, &GridLink::rowInserted));
    links_.push_back(connect(ds, &TADOQuery::rowChanged, this, &GridLink::rowChanged));
    links_.push_back(connect(ds, &TADOQuery::aboutToRemoveRow, this, &GridLink::aboutToRemoveRow));
    links_.push_back(connect(ds, &TADOQuery::rowRemoved, this, &GridLink::rowRemoved));
    links_.push_back(connect(ds, &TADOQuery::rowsReplaced, this, &GridLink::rowsReplaced));
    links_.push_back(connect(ds, &TADOQuery::rowsAppended, this, &GridLink::rowsAppended));
    links_.push_back(connect(ds, &TADOQuery::readProgress, this, &GridLink::readProgress));
    links_.push_back(connect(ds, &QObject::destroyed, this, [this] {
        unbind();
        // The pointer is cleared before lost goes out, so its listeners already find no dataset
        // here.
        ds_ = nullptr;
        emit lost();
    }));
}

// Cuts the signals alone: source_ and ds_ stay, and the getters go on answering.
void GridLink::unbind()
{
    for (const QMetaObject::Connection& c : links_) disconnect(c);
    links_.clear();
}

TDataSource* GridLink::dataSource() const { return source_.data(); }

TADOQuery* GridLink::dataSet() const { return ds_.data(); }

TADOQuery* GridLink::openDataSet() const
{
    TADOQuery* ds = ds_.data();
    return ds && ds->Active() ? ds : nullptr;
}

const Snapshot* GridLink::snapshot() const
{
    const TADOQuery* ds = openDataSet();
    return ds ? ds->snapshot() : nullptr;
}

bool GridLink::reading() const
{
    const TADOQuery* ds = openDataSet();
    return ds && ds->Reading();
}

int GridLink::recordCount() const
{
    const TADOQuery* ds = openDataSet();
    return ds ? ds->RecordCount() : 0;
}

int GridLink::recNo() const
{
    const TADOQuery* ds = openDataSet();
    return ds ? ds->RecNo() : -1;
}

}  // namespace qu::grid_detail
