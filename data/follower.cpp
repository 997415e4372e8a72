#include "data/follower.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <map>

#include "data/dataset.h"
#include "data/history.h"
#include "data/snapshot.h"
#include "data/store.h"

namespace qu {

namespace {

// History rows taken one by one at most this many at a look; more than
// that (a big import) and the tables are read again whole.
constexpr int kBatch = 500;

}  // namespace

ChangeFollower::ChangeFollower(TADOConnection* connection, std::vector<TADOQuery*> datasets, int intervalMs,
                               QObject* parent)
    : QObject(parent), conn_(connection), datasets_(std::move(datasets))
{
    Store& store = conn_->store();
    store.othersChanged();  // from now on
    lastSeen_ = history::newestChange(store);
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &ChangeFollower::poll);
    timer_.start();
}

ChangeFollower::~ChangeFollower()
{
    if (reader_.joinable()) reader_.join();
}

void ChangeFollower::setEnabled(bool on)
{
    if (on == timer_.isActive()) return;
    if (on) {
        pending_ = true;  // what others did meanwhile
        timer_.start();
    } else {
        timer_.stop();
    }
}

bool ChangeFollower::idle() const
{
    for (const TADOQuery* d : datasets_)
        if (d->State() == DataSetState::Insert || d->State() == DataSetState::Edit) return false;
    return true;
}

void ChangeFollower::poll()
{
    if (!conn_->connected()) return;
    try {
        if (conn_->store().othersChanged()) pending_ = true;
        if (pending_ && idle() && !reading_) catchUp();
    } catch (const std::exception&) {
        // A lost server or a locked file: tried again at the next look.
        pending_ = true;
    }
}

void ChangeFollower::catchUp()
{
    Store& store = conn_->store();
    const std::vector<history::ChangeNote> notes = history::changesSince(store, lastSeen_, kBatch + 1);
    pending_ = false;
    if (notes.empty() || notes.size() > size_t(kBatch)) {
        // Changed by another program (no history rows), or too much to take
        // row by row: read everything again.
        if (!notes.empty()) lastSeen_ = history::newestChange(store);
        readAgainInBackground();
        return;
    }
    // Each record once, as it is now.
    std::map<std::pair<std::string, int64_t>, bool> done;
    std::vector<TADOQuery*> refreshed;
    for (const history::ChangeNote& n : notes) {
        lastSeen_ = std::max(lastSeen_, n.seq);
        if (!done.emplace(std::make_pair(n.table, n.key), true).second) continue;
        std::unique_ptr<Snapshot> now;
        for (TADOQuery* d : datasets_) {
            if (!d->Active() || !d->snapshot()->keyed() || d->snapshot()->keyTable() != n.table) continue;
            if (!d->readsWholeTable()) {
                // A statement of its own (one month, one lookup): read again.
                if (std::find(refreshed.begin(), refreshed.end(), d) == refreshed.end()) {
                    d->Refresh();
                    refreshed.push_back(d);
                }
                continue;
            }
            if (!now) now = store.readRow(n.table, n.key);
            d->takeStoredRow(n.key, *now);
        }
    }
    emit followed();
}

void ChangeFollower::readAgainInBackground()
{
    // Each dataset's statement on a connection of its own, off the window's
    // thread; the rows are swapped in only if the dataset still holds that
    // statement, once it is not being edited, and what was saved, deleted
    // or taken in it meanwhile is taken again then (TADOQuery::takeRead).
    struct Work {
        TADOQuery* dataset;
        int read;
        std::string sql;
        std::vector<Value> params;
        std::unique_ptr<Snapshot> rows;
    };
    auto work = std::make_shared<std::vector<Work>>();
    for (TADOQuery* d : datasets_)
        if (d->Active() && d->snapshot()->keyed()) work->push_back({d, 0, d->statementText(), d->parameters(), nullptr});
    if (work->empty()) return;
    std::shared_ptr<Store> other;
    try {
        other = conn_->store().openAnother();
    } catch (const std::exception&) {
        pending_ = true;
        return;
    }
    if (reader_.joinable()) reader_.join();
    reading_ = true;
    // Noted from before the first row is read.
    for (Work& w : *work) w.read = w.dataset->beginRead();
    reader_ = std::thread([this, work, other, pause = readPauseMs_]() mutable {
        for (Work& w : *work) {
            try {
                w.rows = other->query(w.sql, w.params);
            } catch (const std::exception&) {
            }
        }
        other.reset();
        // The test pacing: the rows held back, so that this copy saves meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        // Queued to the window's thread; dropped if the follower is gone.
        QMetaObject::invokeMethod(
            this,
            [this, work] {
                reading_ = false;
                for (Work& w : *work) {
                    // A failed read is tried again at the next look.
                    if (!w.rows) pending_ = true;
                    if (w.dataset->statementText() != w.sql || w.dataset->parameters() != w.params) w.rows.reset();
                    w.dataset->takeRead(w.read, std::move(w.rows));
                }
                emit followed();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qu
