#include "data/dataset.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "data/range_reader.h"
#include "data/schema.h"
#include "data/stored_number.h"
#include "data/utf8.h"

namespace qu {

namespace {

std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

[[noreturn]] void raise(const QString& text) { throw DatabaseError(u8(text)); }

QString q(const std::string& s) { return fromUtf8(s); }

// Cuts a text to `width` characters (code points, never half a pair).
QString cutToWidth(const QString& text, int width)
{
    if (width <= 0 || text.size() <= width) return text;
    int chars = 0;
    int i = 0;
    while (i < text.size() && chars < width) {
        i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    return text.left(i);
}

bool parseInteger(const QString& t, int64_t* out)
{
    const QByteArray b = t.toLatin1();
    if (b.isEmpty() || t.size() != b.size()) return false;
    int i = 0;
    bool neg = false;
    if (b[0] == '+' || b[0] == '-') {
        neg = b[0] == '-';
        i = 1;
    }
    if (i >= b.size()) return false;
    unsigned __int128 v = 0;
    for (; i < b.size(); ++i) {
        if (b[i] < '0' || b[i] > '9') return false;
        v = v * 10 + unsigned(b[i] - '0');
        if (v > (unsigned __int128)INT64_MAX + 1) return false;
    }
    if (!neg && v > (unsigned __int128)INT64_MAX) return false;
    *out = neg ? int64_t(-(__int128)v) : int64_t(v);
    return true;
}

// Leaves out of a write the cells that hold only the first part of a
// longer stored cell: an unchanged one in `values` is not written, and the
// check does not compare with one in `expected` (the write leaves it as
// stored, so nothing of another copy's change to it is lost).
void dropCutCells(std::vector<std::string>* cols, std::vector<Value>* values, std::vector<std::string>* checkCols,
                  std::vector<Value>* expected)
{
    auto drop = [](std::vector<std::string>* names, std::vector<Value>* vals) {
        size_t kept = 0;
        for (size_t k = 0; k < vals->size(); ++k) {
            if ((*vals)[k].cut) continue;
            (*names)[kept] = (*names)[k];
            (*vals)[kept] = (*vals)[k];
            ++kept;
        }
        names->resize(kept);
        vals->resize(kept);
    };
    if (values) drop(cols, values);
    drop(checkCols, expected);
}

}  // namespace

QString Trim(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32) ++b;
    while (e > b && s.at(e - 1).unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// ---- connection ----

TADOConnection::TADOConnection(QObject* parent) : QObject(parent) { setObjectName("ADOConnection1"); }
TADOConnection::~TADOConnection() = default;

void TADOConnection::open(const QString& path)
{
    store_ = openSqliteStore(u8(QFileInfo(path).filePath()));
}

void TADOConnection::close() { store_.reset(); }

Store& TADOConnection::store()
{
    if (!store_) raise(QStringLiteral("数据库连接未打开"));
    return *store_;
}

void TADOConnection::adoptStore(std::unique_ptr<Store> store) { store_ = std::move(store); }

// ---- field ----

QString TField::fieldName() const { return q(ds_->snapshot()->columns()[index_].name); }
FieldKind TField::kind() const { return ds_->snapshot()->columns()[index_].kind; }

QString TField::AsString() const { return q(ds_->pendingOrCurrent(index_).toText()); }

Value TField::AsValue() const
{
    Value v = ds_->pendingOrCurrent(index_);
    if (v.isNull())
        raise(QStringLiteral("字段“%1”的值为空，无法转换为文本").arg(fieldName()));
    return v;
}

QString TField::ValueText() const { return q(AsValue().toText()); }

bool TField::IsNull() const { return ds_->pendingOrCurrent(index_).isNull(); }

bool TField::SetAsString(const QString& text)
{
    if (ds_->State() != DataSetState::Insert && ds_->State() != DataSetState::Edit)
        raise(QStringLiteral("%1：数据集不在添加或修改状态").arg(ds_->name()));
    const ColumnInfo& c = ds_->snapshot()->columns()[index_];
    // A cell given back the text it showed keeps what it held: a text cell
    // its exact bytes (also those that are no valid UTF-8, or a blob), a
    // numeric cell that another program filled with something that is no
    // number ("abc", "") that value.
    const Value before = ds_->valueWhenEditingBegan(index_);
    if (!before.isNull() && (c.kind == FieldKind::Text || before.type == Value::Type::Text) &&
        q(before.toText()) == text) {
        ds_->assign(index_, before);
        return false;
    }
    switch (c.kind) {
    case FieldKind::Text: {
        const QString kept = cutToWidth(text, c.width);
        ds_->assign(index_, Value::text(u8(kept)));
        return kept.size() != text.size();
    }
    case FieldKind::Integer: {
        if (text.isEmpty()) {
            ds_->assign(index_, Value::null());
            return false;
        }
        int64_t v;
        if (!parseInteger(text, &v)) raise(QStringLiteral("“%1”不是有效的整数").arg(text));
        ds_->assign(index_, Value::integer(v));
        return false;
    }
    case FieldKind::Decimal:
    case FieldKind::Float: {
        if (text.isEmpty()) {
            ds_->assign(index_, Value::null());
            return false;
        }
        const QByteArray b = text.toLatin1();
        const auto d = text.size() == b.size() ? Decimal::parse(std::string_view(b.constData(), size_t(b.size())))
                                               : std::nullopt;
        if (!d) raise(QStringLiteral("“%1”不是有效的数值").arg(text));
        if (c.kind == FieldKind::Float) {
            ds_->assign(index_, Value::real(d->toDouble()));
            return false;
        }
        int64_t units;
        // A fraction of 10^11 or more has no exact plain number in the file.
        StoredNumber stored;
        if (!d->toUnits(c.scale, &units) || !storedForm(units, c.scale, &stored))
            raise(QStringLiteral("“%1”超出了字段“%2”的范围").arg(text, fieldName()));
        ds_->assign(index_, Value::decimal(units, c.scale));
        return false;
    }
    }
    return false;
}

// ---- dataset ----

struct TADOQuery::Behind {
    std::string sliceSql, rangeSql;
    int64_t after = 0;              // the last key read
    int64_t first = 0, last = 0;    // the keys' span when the read began
    int sliceRows = 0;
    int pauseMs = 0;
    // On a store that reads alongside writers, the keys up to `last` are
    // read in ranges by worker threads (`ranges` while they run; after a
    // failed range anew from `after`), the rest (the rows others add
    // meanwhile) in slices. `width`: the keys a range spans at first.
    bool inRanges = false;
    int readers = 0;
    double width = 0;
    std::unique_ptr<RangeReader> ranges;
    // Keys of rows another copy changed after a worker may have read them:
    // their range is read again when it is taken.
    std::set<int64_t> stale;
};

// The statement of RefreshBehind run on a thread of its own.
struct TADOQuery::Reread {
    int read = 0;  // beginRead's: names this re-read
    std::string sql;
    std::vector<Value> params;
    std::thread thread;
    // Set on the thread, read once it was joined.
    std::unique_ptr<Snapshot> rows;
    std::string failure;
    ~Reread()
    {
        if (thread.joinable()) thread.join();
    }
};

namespace {

// A slice that failed is tried again after this.
constexpr int kRetryMs = 1000;

// How long one turn of the event loop takes ranges read ahead.
constexpr qint64 kTurnMs = 6;

// Beyond this many ranges (keys far apart), the keys are read in slices.
constexpr double kMostRanges = 1e5;

// Reader threads beside the window's: one core stays the window's.
int defaultReaders() { return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 3); }

}  // namespace


TADOQuery::TADOQuery(const QString& name, TADOConnection* connection, QObject* parent)
    : QObject(parent), name_(name), conn_(connection)
{
    setObjectName(name);
}

TADOQuery::~TADOQuery()
{
    // The workers of a read behind are stopped while the dataset is whole.
    behind_.reset();
    reread_.reset();
}

void TADOQuery::setParameters(const QStringList& texts)
{
    params_.clear();
    for (const QString& t : texts) params_.push_back(Value::text(u8(t)));
}

void TADOQuery::setKindHint(const QString& column, FieldKind kind, int scale)
{
    hints_[u8(column)] = ColumnKindHint{kind, scale};
}

void TADOQuery::requireActive(const char* op) const
{
    if (!snap_) raise(QStringLiteral("%1：数据集已关闭，无法%2").arg(name_, QString::fromUtf8(op)));
}

void TADOQuery::Requery(const QString& statement, const QStringList& parameters)
{
    std::vector<Value> values;
    for (const QString& t : parameters) values.push_back(Value::text(u8(t)));
    RequeryWith(statement, std::move(values));
}

void TADOQuery::RequeryWith(const QString& statement, std::vector<Value> parameters)
{
    Close();
    sql_.clear();
    sql_.append(statement);
    params_ = std::move(parameters);
    Open();
}

const Dialect& TADOQuery::dialect() const
{
    if (!conn_) raise(QStringLiteral("%1：没有数据库连接").arg(name_));
    return conn_->store().dialect();
}

std::string TADOQuery::statementText() const { return u8(sql_.join('\n')); }

bool TADOQuery::readsWholeTable() const
{
    if (!snap_ || !snap_->keyed() || !conn_ || !conn_->connected()) return false;
    return params_.empty() && statementText() == conn_->store().dialect().allRows(snap_->keyTable());
}

int TADOQuery::rowOfKey(int64_t key) const
{
    if (!snap_) return -1;
    const size_t n = snap_->rowCount();
    if (readsWholeTable() && n > 0) {
        // In the order added: by key, so a binary search finds it.
        size_t lo = 0, hi = n;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (snap_->key(mid) < key) lo = mid + 1;
            else hi = mid;
        }
        if (lo < n && snap_->key(lo) == key) return int(lo);
        // Keys another program gave out of order: looked for one by one.
        if (lo == n || lo == 0) {
            for (size_t r = 0; r < n; ++r)
                if (snap_->key(r) == key) return int(r);
        }
        return -1;
    }
    for (size_t r = 0; r < n; ++r)
        if (snap_->key(r) == key) return int(r);
    return -1;
}

bool TADOQuery::takeStoredRow(int64_t key, const Snapshot& now)
{
    if (!snap_ || !snap_->keyed() || state_ == DataSetState::Insert || state_ == DataSetState::Edit) return false;
    noteChanged(key);
    // A row not read yet is read as it is then, by the slice that reaches it.
    // One a worker may have read already, before this change, is read again
    // when its range is taken.
    if (behind_ && key > behind_->after) {
        if (behind_->ranges && behind_->ranges->begun(key)) behind_->stale.insert(key);
        return false;
    }
    const int row = rowOfKey(key);
    takingOthersChange_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{takingOthersChange_};
    if (now.rowCount() == 0) {
        if (row < 0) return false;
        const int was = cur_;
        emit aboutToRemoveRow(row);
        snap_->removeRow(size_t(row));
        const int n = int(snap_->rowCount());
        if (row < cur_) cur_ = cur_ - 1;
        else if (row == cur_) cur_ = n == 0 ? -1 : (row < n ? row : n - 1);
        eof_ = n == 0;
        emit rowRemoved(row);
        if (row == was || cur_ != was) emit currentChanged(cur_);
        return true;
    }
    // The fields by the columns of the row read again.
    std::vector<int> source;
    for (const ColumnInfo& c : snap_->columns()) {
        int from = -1;
        if (c.originTable == snap_->keyTable() && !c.originColumn.empty()) from = now.columnIndex(c.originColumn);
        source.push_back(from);
    }
    if (row >= 0) {
        std::vector<Value> before;
        bool differs = false;
        for (int i = 0; i < snap_->columnCount(); ++i) {
            before.push_back(snap_->value(size_t(row), i));
            if (source[size_t(i)] >= 0 && snap_->stored(size_t(row), i) != now.stored(0, source[size_t(i)])) differs = true;
        }
        if (!differs) return false;
        for (int i = 0; i < snap_->columnCount(); ++i) {
            if (source[size_t(i)] < 0) continue;
            snap_->set(size_t(row), i, now.stored(0, source[size_t(i)]));
        }
        emit rowChanged(row, before);
        return true;
    }
    if (!readsWholeTable()) return false;
    const size_t added = snap_->appendRow(key);
    for (int i = 0; i < snap_->columnCount(); ++i)
        if (source[size_t(i)] >= 0) snap_->set(added, i, now.stored(0, source[size_t(i)]));
    if (cur_ < 0) {
        cur_ = int(added);
        eof_ = false;
    }
    emit rowInserted(int(added));
    if (cur_ == int(added)) emit currentChanged(cur_);
    return true;
}

void TADOQuery::Refresh()
{
    requireActive("刷新");
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    std::unique_ptr<Snapshot> rows = conn_->store().query(statementText(), params_, hints_);
    supersedeReads();
    replaceRows(std::move(rows));
}

void TADOQuery::RefreshBehind()
{
    requireActive("刷新");
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    if (!readsWholeTable() || !conn_->store().concurrentReads()) return Refresh();
    if (reread_) return;
    std::shared_ptr<Store> other = conn_->store().openAnother();
    auto r = std::make_unique<Reread>();
    r->read = beginRead();
    r->sql = statementText();
    r->params = params_;
    Reread* p = r.get();
    // The test pacing's pause also holds the new rows back (a change made
    // meanwhile has the time to happen).
    r->thread = std::thread([this, p, other, hints = hints_, pause = pauseMs_]() mutable {
        try {
            p->rows = other->query(p->sql, p->params, hints);
        } catch (const std::exception& e) {
            p->failure = e.what();
        }
        other.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        QMetaObject::invokeMethod(this, [this, read = p->read] { rereadEnded(read); }, Qt::QueuedConnection);
    });
    reread_ = std::move(r);
}

void TADOQuery::rereadEnded(int read)
{
    if (!reread_ || reread_->read != read) return;
    reread_->thread.join();
    if (!reread_->rows) {
        const std::unique_ptr<Reread> r = std::move(reread_);
        takeRead(r->read, nullptr);
        emit refreshedBehind(QString::fromUtf8(r->failure));
        return;
    }
    // Still Rereading until the rows are in.
    takeRead(reread_->read, std::move(reread_->rows), [this, read](const QString& why) {
        if (!reread_ || reread_->read != read) return;  // closed meanwhile
        reread_.reset();
        emit refreshedBehind(why);
    });
}

int TADOQuery::beginRead()
{
    noted_[++readsBegun_];
    return readsBegun_;
}

void TADOQuery::takeRead(int read, std::unique_ptr<Snapshot> rows, std::function<void(const QString&)> done)
{
    const auto finish = [&](const QString& why) {
        noted_.erase(read);
        if (done) done(why);
    };
    if (!rows || read <= readsTaken_ || !snap_) return finish(QString());
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) {
        // Taken once the row being added or changed is posted or cancelled.
        auto held = std::make_shared<std::unique_ptr<Snapshot>>(std::move(rows));
        QTimer::singleShot(50, this, [this, read, held, done] { takeRead(read, std::move(*held), done); });
        return;
    }
    const std::set<int64_t> changed = std::move(noted_[read]);
    readsTaken_ = read;
    replaceRows(std::move(rows));
    QString why;
    try {
        if (!changed.empty() && !readsWholeTable()) {
            // Whether a row changed meanwhile still belongs to the result
            // only the statement tells.
            Refresh();
        } else {
            for (int64_t key : changed) takeStoredRow(key, *conn_->store().readRow(snap_->keyTable(), key));
        }
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    finish(why);
}

void TADOQuery::noteChanged(int64_t key)
{
    for (auto& [read, keys] : noted_) keys.insert(key);
}

void TADOQuery::supersedeReads() { readsTaken_ = readsBegun_; }

void TADOQuery::replaceRows(std::unique_ptr<Snapshot> rows)
{
    if (!snap_ || !rows || state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    endReading();  // the rows are all there
    const bool keyed = snap_->keyed() && rows->keyed();
    const int64_t key = keyed && cur_ >= 0 ? snap_->key(size_t(cur_)) : 0;
    const int was = cur_;
    snap_ = std::move(rows);
    const int n = int(snap_->rowCount());
    int row = keyed && was >= 0 ? rowOfKey(key) : -1;
    if (row < 0) row = n == 0 ? -1 : std::min(std::max(was, 0), n - 1);
    cur_ = row;
    eof_ = n == 0;
    emit rowsReplaced();
    emit currentChanged(cur_);
}

[[noreturn]] void TADOQuery::conflictSeen(int64_t key, const char* doing)
{
    // The other copy's version of the record, shown in the grids once the
    // refused change is cancelled (it stays pending until then), so that
    // the clerk sees what was saved and can decide.
    bool gone = false;
    try {
        seenAfterConflict_ = conn_->store().readRow(snap_->keyTable(), key);
        seenKey_ = key;
        gone = seenAfterConflict_->rowCount() == 0;
        if (state_ == DataSetState::Browse) showSeenAfterConflict();
    } catch (const DatabaseError&) {
        throw ConflictError(std::string("另一个副本已修改或删除了这条记录，") + doing + "；现在无法读出它保存的内容");
    }
    if (gone) throw ConflictError(std::string("另一个副本已删除了这条记录，") + doing + "；表格中已不再显示它");
    throw ConflictError(std::string("另一个副本已修改了这条记录，") + doing +
                        "；表格中显示的是它现在保存的内容，请核对后再改");
}

void TADOQuery::Open()
{
    if (snap_) return;
    if (!conn_) raise(QStringLiteral("%1：没有数据库连接").arg(name_));
    OpenRows(conn_->store().query(u8(sql_.join('\n')), params_, hints_));
}

void TADOQuery::OpenRows(std::unique_ptr<Snapshot> rows)
{
    Close();
    snap_ = std::move(rows);
    state_ = DataSetState::Browse;
    cur_ = snap_->rowCount() > 0 ? 0 : -1;
    eof_ = cur_ < 0;
    emit opened();
    emit currentChanged(cur_);
}

// ---- reading behind ----

void TADOQuery::OpenBehind(const std::string& table, int sliceRows, int pauseMs, int readers)
{
    Close();
    if (!conn_) raise(QStringLiteral("%1：没有数据库连接").arg(name_));
    Store& store = conn_->store();
    const Dialect& d = store.dialect();
    sql_.clear();
    sql_.append(q(d.allRows(table)));
    params_.clear();
    const std::unique_ptr<Snapshot> span = store.query(d.keySpan(table), {});
    int64_t first = 0, last = 0;
    int scale = 0;
    const bool any = span->rowCount() == 1 && span->units(0, 0, &first, &scale) && span->units(0, 1, &last, &scale);
    auto b = std::make_unique<Behind>();
    b->sliceSql = d.rowsAfterKey(table);
    b->rangeSql = d.rowsInKeyRange(table);
    b->sliceRows = std::max(1, sliceRows);
    b->pauseMs = std::max(0, pauseMs);
    pauseMs_ = b->pauseMs;
    b->first = first;
    b->last = last;
    b->after = first > std::numeric_limits<int64_t>::min() ? first - 1 : first;
    // The first slice fills a screen or two (the window shows sooner), the
    // others are as large as one turn of the event loop may take.
    const int firstRows = std::min(b->sliceRows, kFirstRows);
    std::unique_ptr<Snapshot> rows =
        any ? store.query(b->sliceSql, {Value::integer(b->after), Value::integer(firstRows)}, hints_) : nullptr;
    // A table whose rows cannot be named by their keys (or an empty one) is
    // read whole at once.
    if (!rows || !rows->keyed() || rows->keyTable() != table) {
        OpenRows(store.query(statementText(), params_, hints_));
        return;
    }
    const bool more = rows->rowCount() == size_t(firstRows);
    if (rows->rowCount() > 0) b->after = rows->key(rows->rowCount() - 1);
    // The ranges sized by the keys the first slice spanned.
    b->width = double(b->sliceRows) * (double(b->after) - double(first) + 1) / double(firstRows);
    b->readers = readers < 0 ? defaultReaders() : readers;
    b->inRanges = more && b->readers > 0 && (double(b->last) - double(b->after)) / b->width <= kMostRanges &&
                  store.concurrentReads();
    OpenRows(std::move(rows));
    if (!more) return;
    behind_ = std::move(b);
    readThreads_ = 0;
    if (!readTimer_) {
        readTimer_ = new QTimer(this);
        readTimer_->setSingleShot(true);
        connect(readTimer_, &QTimer::timeout, this, [this] {
            int next = 0;
            bool more = true;
            try {
                more = behind_->pauseMs > 0 ? readNext(false) : takeReadAhead();
                if (behind_) next = behind_->pauseMs;
            } catch (const std::exception& e) {
                next = kRetryMs;
                emit readFailed(QString::fromUtf8(e.what()));
            }
            // Without `more`, the next range is not read yet: its worker
            // starts the timer again (rangeRead).
            if (behind_ && more) readTimer_->start(next);
        });
    }
    if (behind_->inRanges) startRanges();
    readTimer_->start(behind_->pauseMs);
    emit readProgress(ReadPercent());
}

bool TADOQuery::takeReadAhead()
{
    // The ranges the workers have ready are taken together for a few
    // milliseconds: one repaint of the grids for them all, and a key typed
    // meanwhile waits no longer than that.
    // Once the last range is taken, the read ends in the same turn (the
    // rows added meanwhile, one slice), not after another repaint.
    QElapsedTimer turn;
    turn.start();
    bool more = false;
    do {
        more = readNext(false);
    } while (more && behind_ && behind_->ranges &&
             (turn.elapsed() < kTurnMs || behind_->ranges->finished()));
    return more;
}

void TADOQuery::startRanges()
{
    Behind& b = *behind_;
    std::vector<std::unique_ptr<Store>> connections;
    try {
        for (int i = b.readers; i > 0; --i) connections.push_back(conn_->store().openAnother());
    } catch (const std::exception&) {
        // As many workers as there are connections; none: slices alone.
    }
    if (connections.empty()) {
        b.inRanges = false;
        return;
    }
    b.stale.clear();
    readThreads_ = int(connections.size());
    // Called on a worker's thread; the call itself is queued to this one
    // (and dropped with the dataset).
    b.ranges = std::make_unique<RangeReader>(std::move(connections), b.rangeSql, b.after, b.last, b.width,
                                             b.sliceRows, [this] {
                                                 QMetaObject::invokeMethod(this, [this] { rangeRead(); },
                                                                           Qt::QueuedConnection);
                                             });
}

void TADOQuery::rangeRead()
{
    if (behind_ && behind_->ranges && !readTimer_->isActive()) readTimer_->start(0);
}

bool TADOQuery::readNext(bool wait)
{
    Behind& b = *behind_;
    if (b.inRanges && !b.ranges) startRanges();  // anew, after a failed range
    if (b.ranges) {
        std::unique_ptr<RangeReader::Range> range = b.ranges->take(wait);
        if (range) {
            takeRange(*range);
            return true;
        }
        if (!b.ranges->finished()) return false;
        // Every range read: the rows added since come in slices.
        b.ranges.reset();
        b.inRanges = false;
    }
    readSlice();
    return true;
}

void TADOQuery::takeRange(RangeReader::Range& range)
{
    Behind& b = *behind_;
    std::unique_ptr<Snapshot> rows = std::move(range.rows);
    try {
        if (!rows) throw DatabaseError(range.failure);
        // Another copy changed rows of it after the worker may have read
        // them: the range as it is now.
        const auto stale = b.stale.upper_bound(range.after);
        if (stale != b.stale.end() && *stale <= range.last) {
            rows = conn_->store().query(b.rangeSql,
                                        {Value::integer(range.after), Value::integer(range.last),
                                         Value::integer(std::numeric_limits<int64_t>::max())},
                                        hints_);
            b.stale.erase(stale, b.stale.upper_bound(range.last));
        }
    } catch (const std::exception&) {
        // Read again from the last range taken on, by new workers.
        b.ranges.reset();
        throw;
    }
    const size_t before = snap_->rowCount();
    snap_->appendRowsOf(*rows);
    b.after = range.last;
    const size_t got = snap_->rowCount() - before;
    rowsArrived(before, got);
    emit readProgress(ReadPercent());
}

// Rows read behind were appended from `before` on: the grids are told,
// and an empty result's current row becomes the first of them.
void TADOQuery::rowsArrived(size_t before, size_t got)
{
    if (got == 0) return;
    emit rowsAppended(int(before), int(got));
    if (cur_ < 0) {
        cur_ = int(before);
        eof_ = false;
        emit currentChanged(cur_);
    }
}

int TADOQuery::ReadPercent() const
{
    if (!behind_) return 100;
    const Behind& b = *behind_;
    if (b.last <= b.first) return 99;
    const double share = (double(b.after) - double(b.first) + 1) / (double(b.last) - double(b.first) + 1);
    return std::clamp(int(share * 100), 0, 99);
}

void TADOQuery::readSlice()
{
    Behind& b = *behind_;
    const size_t before = snap_->rowCount();
    std::string failure;
    try {
        conn_->store().queryInto(b.sliceSql, {Value::integer(b.after), Value::integer(b.sliceRows)}, *snap_);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Rows a failed slice gave before it failed are kept: the next slice
    // starts after them. The read ends before the last rows are told, so
    // that whoever hears of them finds the rows complete.
    const size_t got = snap_->rowCount() - before;
    if (got > 0) b.after = snap_->key(snap_->rowCount() - 1);
    const bool done = failure.empty() && got < size_t(b.sliceRows);
    if (done) {
        behind_.reset();
        readTimer_->stop();
    }
    rowsArrived(before, got);
    if (!failure.empty()) throw DatabaseError(failure);
    emit readProgress(ReadPercent());
}

void TADOQuery::endReading()
{
    if (!behind_) return;
    behind_.reset();
    readTimer_->stop();
    emit readProgress(100);
}

void TADOQuery::ReadRest()
{
    if (!behind_) return;
    emit readWaiting(true);
    struct Done {
        TADOQuery* q;
        ~Done() { emit q->readWaiting(false); }
    } done{this};
    try {
        while (behind_) readNext(true);
    } catch (const std::exception&) {
        // Tried again in a while, as behind the window.
        if (behind_ && !readTimer_->isActive()) readTimer_->start(kRetryMs);
        throw;
    }
}

void TADOQuery::Close()
{
    endReading();
    reread_.reset();
    supersedeReads();
    if (!snap_) return;
    pending_.clear();
    original_.clear();
    editingOutside_ = false;
    snap_.reset();
    cur_ = -1;
    eof_ = true;
    state_ = DataSetState::Inactive;
    emit closed();
}

void TADOQuery::moveTo(int row)
{
    if (row == cur_) return;
    cur_ = row;
    emit currentChanged(cur_);
}

void TADOQuery::First()
{
    requireActive("移动");
    eof_ = snap_->rowCount() == 0;
    moveTo(eof_ ? -1 : 0);
}

void TADOQuery::Next()
{
    requireActive("移动");
    if (cur_ + 1 < int(snap_->rowCount())) {
        eof_ = false;
        moveTo(cur_ + 1);
    } else {
        eof_ = true;
    }
}

void TADOQuery::setRecNo(int row)
{
    if (!snap_ || state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    if (row < 0 || row >= int(snap_->rowCount())) return;
    eof_ = false;
    moveTo(row);
}

int TADOQuery::FieldCount() const { return snap_ ? snap_->columnCount() : 0; }

TField TADOQuery::Fields(int index)
{
    requireActive("读取字段");
    if (index < 0 || index >= snap_->columnCount()) raise(QStringLiteral("%1：字段序号 %2 超出范围").arg(name_).arg(index));
    return TField(this, index);
}

int TADOQuery::fieldIndex(const QString& name) const { return snap_ ? snap_->columnIndex(u8(name)) : -1; }

TField TADOQuery::FieldByName(const QString& name)
{
    requireActive("读取字段");
    const int i = fieldIndex(name);
    if (i < 0) raise(QStringLiteral("%1：找不到字段“%2”").arg(name_, name));
    return TField(this, i);
}

Value TADOQuery::pendingOrCurrent(int index) const
{
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return pending_[size_t(index)];
    if (!snap_ || cur_ < 0) return Value::null();
    return snap_->value(size_t(cur_), index);
}

void TADOQuery::assign(int index, Value v) { pending_[size_t(index)] = std::move(v); }

Value TADOQuery::valueWhenEditingBegan(int index) const
{
    return state_ == DataSetState::Edit ? original_[size_t(index)] : Value::null();
}

void TADOQuery::Append()
{
    requireActive("添加");
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) Post();
    pending_.assign(size_t(snap_->columnCount()), Value::null());
    original_.clear();
    state_ = DataSetState::Insert;
    emit stateChanged();
}

void TADOQuery::Edit()
{
    requireActive("修改");
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    if (snap_->rowCount() == 0 || cur_ < 0) return Append();
    pending_.clear();
    for (int i = 0; i < snap_->columnCount(); ++i) pending_.push_back(snap_->value(size_t(cur_), i));
    original_ = pending_;
    state_ = DataSetState::Edit;
    emit stateChanged();
}

RowImage TADOQuery::CurrentRowImage() const
{
    requireActive("读取记录");
    if (!snap_->keyed() || cur_ < 0 || size_t(cur_) >= snap_->rowCount())
        raise(QStringLiteral("%1：当前没有对应单个存储记录的行").arg(name_));
    RowImage image;
    image.table = snap_->keyTable();
    image.key = snap_->key(size_t(cur_));
    std::vector<int> idx;
    image.columns = tableColumns(&idx);
    // As the file holds them, for the check when the row is changed later.
    for (int i : idx) image.values.push_back(snap_->stored(size_t(cur_), i));
    return image;
}

void TADOQuery::EditRow(const RowImage& row)
{
    requireActive("修改");
    if (state_ == DataSetState::Insert || state_ == DataSetState::Edit) return;
    if (!snap_->keyed() || snap_->keyTable() != row.table)
        raise(QStringLiteral("%1：当前结果不是该记录所在的表").arg(name_));
    const int64_t found = snap_->rowOfKey(row.key, cur_);
    if (found >= 0) {
        const int at = int(found);
        // Still as loaded: changed as the current row. Changed by another
        // copy since (the grids follow): checked against what was loaded,
        // so that saving it is refused rather than overwriting.
        bool asLoaded = true;
        std::vector<int> idx;
        const std::vector<std::string> names = tableColumns(&idx);
        for (size_t k = 0; k < idx.size(); ++k) {
            size_t c = 0;
            while (c < row.columns.size() && row.columns[c] != names[k]) ++c;
            if (c < row.columns.size() && snap_->stored(size_t(at), idx[k]) != row.values[c]) asLoaded = false;
        }
        if (asLoaded) {
            setRecNo(at);
            return Edit();
        }
    }
    // Not among the rows read: every column of the table the result holds
    // starts from the row's own value.
    const auto& cols = snap_->columns();
    pending_.assign(cols.size(), Value::null());
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].originTable != row.table || cols[i].originColumn.empty()) continue;
        size_t c = 0;
        while (c < row.columns.size() && row.columns[c] != cols[i].originColumn) ++c;
        if (c == row.columns.size())
            raise(QStringLiteral("%1：记录缺少字段“%2”").arg(name_, q(cols[i].originColumn)));
        pending_[i] = row.values[c];
    }
    original_ = pending_;
    editingOutside_ = true;
    outsideKey_ = row.key;
    state_ = DataSetState::Edit;
    emit stateChanged();
}

// The fields that are columns of the table the rows were read from.
std::vector<std::string> TADOQuery::tableColumns(std::vector<int>* indexes) const
{
    std::vector<std::string> names;
    const auto& cols = snap_->columns();
    for (int i = 0; i < int(cols.size()); ++i) {
        if (cols[i].originTable == snap_->keyTable() && !cols[i].originColumn.empty()) {
            names.push_back(cols[i].originColumn);
            indexes->push_back(i);
        }
    }
    return names;
}

void TADOQuery::Post()
{
    requireActive("保存");
    if (state_ != DataSetState::Insert && state_ != DataSetState::Edit)
        raise(QStringLiteral("%1：数据集不在添加或修改状态").arg(name_));
    if (!snap_->keyed())
        raise(QStringLiteral("%1：当前结果的行不对应单个存储的记录，不能保存").arg(name_));
    std::vector<int> idx;
    const std::vector<std::string> cols = tableColumns(&idx);
    std::vector<Value> values;
    for (int i : idx) values.push_back(pending_[size_t(i)]);
    Store& store = conn_->store();
    if (editingOutside_) {
        std::vector<Value> expected;
        for (int i : idx) expected.push_back(original_[size_t(i)]);
        std::vector<std::string> setCols = cols, checkCols = cols;
        dropCutCells(&setCols, &values, &checkCols, &expected);
        try {
            store.updateRow(snap_->keyTable(), outsideKey_, setCols, values, checkCols, expected);
        } catch (const ConflictError&) {
            conflictSeen(outsideKey_, "修改未保存");
        }
        noteChanged(outsideKey_);
        pending_.clear();
        original_.clear();
        editingOutside_ = false;
        state_ = DataSetState::Browse;
    } else if (state_ == DataSetState::Insert) {
        // A new row goes after every row of the table: those still to be
        // read behind are read first.
        ReadRest();
        const int64_t key = store.insertRow(snap_->keyTable(), cols, values);
        noteChanged(key);
        const size_t row = snap_->appendRow(key);
        for (int i = 0; i < snap_->columnCount(); ++i) snap_->set(row, i, pending_[size_t(i)]);
        pending_.clear();
        state_ = DataSetState::Browse;
        eof_ = false;
        cur_ = int(row);
        emit rowInserted(cur_);
        emit currentChanged(cur_);
    } else {
        // The check compares with the row exactly as the file held it when
        // it was read (a real or text another program wrote included). A
        // cell left as it was is written back as it was stored.
        const size_t row = size_t(cur_);
        std::vector<Value> expected;
        for (size_t k = 0; k < idx.size(); ++k) {
            const int i = idx[k];
            expected.push_back(snap_->stored(row, i));
            if (pending_[size_t(i)] == original_[size_t(i)]) values[k] = expected.back();
        }
        std::vector<std::string> setCols = cols, checkCols = cols;
        dropCutCells(&setCols, &values, &checkCols, &expected);
        try {
            store.updateRow(snap_->keyTable(), snap_->key(row), setCols, values, checkCols, expected);
        } catch (const ConflictError&) {
            conflictSeen(snap_->key(row), "修改未保存");
        }
        noteChanged(snap_->key(row));
        for (int i = 0; i < snap_->columnCount(); ++i)
            if (pending_[size_t(i)] != original_[size_t(i)]) snap_->set(row, i, pending_[size_t(i)]);
        std::vector<Value> before = std::move(original_);
        pending_.clear();
        original_.clear();
        state_ = DataSetState::Browse;
        emit rowChanged(cur_, before);
    }
    emit stateChanged();
}

void TADOQuery::Cancel()
{
    if (state_ != DataSetState::Insert && state_ != DataSetState::Edit) return;
    pending_.clear();
    original_.clear();
    editingOutside_ = false;
    state_ = DataSetState::Browse;
    emit stateChanged();
    showSeenAfterConflict();
}

void TADOQuery::showSeenAfterConflict()
{
    if (!seenAfterConflict_) return;
    const std::unique_ptr<Snapshot> now = std::move(seenAfterConflict_);
    takeStoredRow(seenKey_, *now);
}

void TADOQuery::Delete()
{
    requireActive("删除");
    if (state_ == DataSetState::Insert) Cancel();
    if (state_ == DataSetState::Edit) Cancel();
    if (snap_->rowCount() == 0 || cur_ < 0) raise(QStringLiteral("%1：数据集中没有记录，无法删除").arg(name_));
    if (!snap_->keyed())
        raise(QStringLiteral("%1：当前结果的行不对应单个存储的记录，不能删除").arg(name_));
    std::vector<int> idx;
    std::vector<std::string> cols = tableColumns(&idx);
    std::vector<Value> expected;
    for (int i : idx) expected.push_back(snap_->stored(size_t(cur_), i));
    dropCutCells(nullptr, nullptr, &cols, &expected);
    try {
        conn_->store().deleteRow(snap_->keyTable(), snap_->key(size_t(cur_)), cols, expected);
    } catch (const ConflictError&) {
        conflictSeen(snap_->key(size_t(cur_)), "未能删除");
    }
    noteChanged(snap_->key(size_t(cur_)));
    const int row = cur_;
    emit aboutToRemoveRow(row);
    snap_->removeRow(size_t(row));
    const int n = int(snap_->rowCount());
    cur_ = n == 0 ? -1 : (row < n ? row : n - 1);
    eof_ = n == 0;
    emit rowRemoved(row);
    emit currentChanged(cur_);
}

}  // namespace qu
