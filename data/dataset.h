// The query datasets the pages work on: each holds the whole result of its
// last statement as a snapshot, has one current row, and writes single rows
// back through the store with an optimistic check.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "data/range_reader.h"
#include "data/snapshot.h"
#include "data/store.h"
#include "data/value.h"

class QTimer;

namespace qu {

class TADOQuery;

// The open connection to the database file.
class TADOConnection : public QObject {
    Q_OBJECT
public:
    explicit TADOConnection(QObject* parent = nullptr);
    ~TADOConnection() override;
    // Opens the file; throws DatabaseError naming what is wrong.
    void open(const QString& path);
    void close();
    bool connected() const { return store_ != nullptr; }
    Store& store();
    // For tests and tools: use a store that is already open.
    void adoptStore(std::unique_ptr<Store> store);

private:
    std::unique_ptr<Store> store_;
};

enum class DataSetState { Inactive, Browse, Insert, Edit };

// A stored row as a dataset read it, named by its key: what is needed to
// change that very row later, also when the dataset no longer holds it.
struct RowImage {
    std::string table;
    int64_t key = 0;
    std::vector<std::string> columns;  // the table's columns in the result
    std::vector<Value> values;         // their values as the file held them
};

// A column of the current statement's result, bound to its dataset's current
// row (or, while adding or changing, to the pending row).
class TField {
public:
    TField(TADOQuery* ds, int index) : ds_(ds), index_(index) {}
    QString fieldName() const;
    FieldKind kind() const;
    int index() const { return index_; }

    // The field's text: "" for null and for a dataset without rows; numbers
    // in plain form (2.5, 180).
    QString AsString() const;
    // The field's value; fails for null (no text conversion for a null) and
    // on a dataset without rows.
    Value AsValue() const;
    // The value turned into text, failing for null like AsValue.
    QString ValueText() const;
    bool IsNull() const;

    // Assigns from text, converted to the column's kind: text is cut to the
    // column's width (in characters); in a numeric column "" gives null and
    // anything that is no number fails. Only while adding or changing.
    // True when the text was cut.
    bool SetAsString(const QString& text);

private:
    TADOQuery* ds_;
    int index_;
};

class TADOQuery : public QObject {
    Q_OBJECT
public:
    TADOQuery(const QString& name, TADOConnection* connection, QObject* parent = nullptr);
    ~TADOQuery() override;

    // Statement: cleared, then lines added; parameters '?' bound in order.
    QStringList& SQL() { return sql_; }
    void setParameters(std::vector<Value> params) { params_ = std::move(params); }
    void setParameters(const QStringList& texts);
    // Kinds of computed result columns, applied at every open.
    void setKindHint(const QString& column, FieldKind kind, int scale = 0);

    // Replaces the statement: close, clear it, add `statement` as its one
    // line, bind `parameters`, open. A failing open leaves it closed.
    void Requery(const QString& statement, const QStringList& parameters = {});
    // The same with parameters of any kind (null included).
    void RequeryWith(const QString& statement, std::vector<Value> parameters);
    // The statements of the store this dataset's connection has open, in
    // its own SQL; fails without an open connection.
    const Dialect& dialect() const;

    // Runs the statement; the whole result is read, the first row current.
    // A statement that cannot run leaves the dataset closed and throws.
    void Open();
    // Opens on rows the program computed (a month's settlement) instead of
    // a statement's result; rows without a key cannot be written back.
    void OpenRows(std::unique_ptr<Snapshot> rows);
    // Opens on the first rows of the whole-table statement (allRows of
    // `table`; at most kFirstRows of them) and reads the rest behind, so
    // that the window can take keys while a large table is read: on a
    // store that reads alongside writers (Store::concurrentReads) in key
    // ranges of about `sliceRows` rows by worker threads, each on a
    // connection of its own (RangeReader), taken into the rows from the
    // event loop in key order; elsewhere, and for the rows others add
    // meanwhile, from the event loop a slice of `sliceRows` at a time.
    // Each range and slice is its own statement, so no read is held open
    // between them; one is taken at a time, `pauseMs` apart. The rows
    // arrive in the order a plain Open gives them (rowsAppended,
    // readProgress); another copy's change to a row not read yet is left to
    // the part that reads it (a range a worker may have read before the
    // change is read again when it is taken). `readers`: the worker
    // threads (-1: one less than the machine's cores, 1 to 3; 0: slices
    // alone). Fails as Open does.
    void OpenBehind(const std::string& table, int sliceRows = kSliceRows, int pauseMs = 0, int readers = -1);
    static constexpr int kSliceRows = 16384;
    static constexpr int kFirstRows = 2048;
    // Rows are still being read behind.
    bool Reading() const { return behind_ != nullptr; }
    // How much of the table is read, 0 to 100 (100 once nothing is left).
    int ReadPercent() const;
    // The worker threads the last read behind used beside the window's
    // (0: it read in slices from the event loop alone).
    int ReadThreads() const { return readThreads_; }
    // Reads what is left now, for an action that needs every row (an add,
    // a search through all of them); readWaiting tells the window to show
    // the wait. Fails as Open does, the rows read so far kept.
    void ReadRest();
    void Close();
    bool Active() const { return snap_ != nullptr; }
    DataSetState State() const { return state_; }

    void First();
    void Next();
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return !snap_ || snap_->rowCount() == 0; }
    int RecordCount() const { return snap_ ? int(snap_->rowCount()) : 0; }
    // Index of the current row, -1 without rows.
    int RecNo() const { return cur_; }
    // Makes `row` current (a grid click). Ignored while adding or changing.
    void setRecNo(int row);

    int FieldCount() const;
    TField Fields(int index);
    // Fails when the result lacks the column.
    TField FieldByName(const QString& name);
    int fieldIndex(const QString& name) const;  // -1 when absent or closed

    void Append();
    void Edit();    // on a dataset without rows, starts a new row instead
    // The current row as read; fails when there is none or it stands for
    // no single stored row.
    RowImage CurrentRowImage() const;
    // Changes the stored row `row` names, wherever the current row is:
    // when the result holds that row, it becomes current and is edited as
    // Edit does. Otherwise (the statement was replaced since) the edit is of
    // the stored row alone: the fields start from `row`'s values, Post
    // writes it checked against them and the result's rows stay as they
    // are. Fails when the result is not of `row`'s table.
    void EditRow(const RowImage& row);
    void Post();
    void Cancel();  // nothing pending: nothing happens
    void Delete();  // fails without rows; the next row, else the last, becomes current

    const Snapshot* snapshot() const { return snap_.get(); }

    // ---- other copies' changes ----

    // Whether the statement reads every row of its table (in the order
    // added), so that a row another copy added belongs in the result.
    bool readsWholeTable() const;
    // The statement as run, and its parameters.
    std::string statementText() const;
    const std::vector<Value>& parameters() const { return params_; }
    // Takes the stored row `key` of the result's table as it is now
    // (`now`: that row read again by its key, or no rows when it is gone):
    // its cells change, or it leaves the result, or (when the statement
    // reads the whole table) it joins at the end. The current row stays on
    // its record (a deleted current record: the next, as a delete does).
    // Ignored while a row is being added or changed. True when the result
    // changed.
    bool takeStoredRow(int64_t key, const Snapshot& now);
    // While takeStoredRow tells the grids: the change is another copy's.
    bool takingOthersChange() const { return takingOthersChange_; }
    // Reads the statement again and takes the new rows, the current row
    // staying on its record where the new rows hold it (F5). Fails as Open
    // does, leaving the rows as they were.
    void Refresh();
    // Refresh without holding up the window, where the statement reads a
    // whole table of a store that reads alongside writers (elsewhere it is
    // Refresh): the statement runs again on a connection of its own, off
    // this thread; meanwhile the rows stay as they are and every action
    // works on them; once read the new rows take their place as Refresh
    // takes them, and what was changed in the rows meanwhile (here or by
    // another copy) is taken again as it is stored then (refreshedBehind).
    // Nothing happens while such a read runs already. Fails when no
    // connection can be opened.
    void RefreshBehind();
    bool Rereading() const { return reread_ != nullptr; }
    // Takes `rows`, read from the same statement elsewhere, in place of
    // the result, as Refresh does. Ignored while adding or changing.
    void replaceRows(std::unique_ptr<Snapshot> rows);
    // A read of the statement elsewhere (another connection, another
    // thread) begins: from now on the keys of the rows changed in the
    // result (saved, deleted, added here or taken from another copy) are
    // noted for it. Returns the read's number for takeRead.
    int beginRead();
    // The rows of read `read` arrived (none: it failed). Once no row is
    // being added or changed they take the result's place as Refresh takes
    // them, and each row noted meanwhile is taken again as stored then (a
    // statement not of the whole table is run again instead, where any was
    // noted). Rows older than those shown (a read begun later, or a
    // Refresh, took its rows already) are dropped. `done` afterwards, with
    // the store's reason where the rows noted could not be read.
    void takeRead(int read, std::unique_ptr<Snapshot> rows, std::function<void(const QString& why)> done = {});
    const QString& name() const { return name_; }

    // For the fields.
    Value pendingOrCurrent(int index) const;
    void assign(int index, Value v);
    // While changing a row: the field's value when the change began.
    Value valueWhenEditingBegan(int index) const;

signals:
    void opened();                       // after an open
    void closed();                       // after a close
    void currentChanged(int row);        // the current row moved
    void rowInserted(int row);           // a posted new row, now at `row`
    // A posted change; `before` holds the row's values when editing began.
    void rowChanged(int row, const std::vector<qu::Value>& before);
    void aboutToRemoveRow(int row);      // before a delete takes the row out
    void rowRemoved(int row);
    void stateChanged();
    // The rows were read again and replaced (Refresh, replaceRows): the
    // grids show the new rows where they were.
    void rowsReplaced();
    // Rows read behind arrived at the end: `count` rows from `first` on.
    void rowsAppended(int first, int count);
    // After each slice read behind: how much is read (100: all of it).
    void readProgress(int percent);
    // A slice could not be read (it is tried again in a while); `why` is
    // the store's reason.
    void readFailed(const QString& why);
    // ReadRest begins (true) and ends (false) to hold the window.
    void readWaiting(bool waiting);
    // A RefreshBehind ended: the new rows are in (`why` empty) or could not
    // be read (`why`: the store's reason; the rows stay as they were).
    void refreshedBehind(const QString& why);

private:
    void requireActive(const char* op) const;
    int rowOfKey(int64_t key) const;
    // After a refused change or delete: the row read again and shown, and
    // the refusal told as what the other copy did.
    [[noreturn]] void conflictSeen(int64_t key, const char* doing);
    void showSeenAfterConflict();
    void moveTo(int row);
    // Reads the next slice behind; throws when it failed.
    void readSlice();
    void rowsArrived(size_t before, size_t got);
    // Takes the next part behind: a range once its worker read it (false:
    // not read yet; `wait`: waited for), or a slice. Throws when it failed.
    bool readNext(bool wait);
    // Unpaced: takes the ranges the workers have read by now, for a few
    // milliseconds at most; false when what is next is not read yet.
    // Throws when a range failed.
    bool takeReadAhead();
    void startRanges();
    void takeRange(RangeReader::Range& range);
    // A worker read a range (queued from its thread).
    void rangeRead();
    // The read of RefreshBehind ended (queued from its thread).
    void rereadEnded(int read);
    // A stored row changed in the rows shown (here or by another copy):
    // noted for every read begun elsewhere and not taken yet.
    void noteChanged(int64_t key);
    // The reads begun elsewhere are older than the rows shown now.
    void supersedeReads();
    std::map<int, std::set<int64_t>> noted_;  // by read
    int readsBegun_ = 0;
    int readsTaken_ = 0;  // reads up to this one are older than the rows shown
    struct Reread;
    std::unique_ptr<Reread> reread_;
    int pauseMs_ = 0;
    void endReading();
    struct Behind;
    std::unique_ptr<Behind> behind_;
    QTimer* readTimer_ = nullptr;
    int readThreads_ = 0;
    std::vector<std::string> tableColumns(std::vector<int>* indexes) const;

    QString name_;
    TADOConnection* conn_;
    QStringList sql_;
    std::vector<Value> params_;
    KindHints hints_;
    std::unique_ptr<Snapshot> snap_;
    int cur_ = -1;
    bool eof_ = true;
    DataSetState state_ = DataSetState::Inactive;
    std::vector<Value> pending_;   // the row being added or changed
    std::vector<Value> original_;  // its values when editing began
    // While editing a stored row the result does not hold (EditRow).
    bool editingOutside_ = false;
    int64_t outsideKey_ = 0;
    bool takingOthersChange_ = false;
    // The row a refused change read again, shown once the change is cancelled.
    std::unique_ptr<Snapshot> seenAfterConflict_;
    int64_t seenKey_ = 0;
};

// Links grids to a dataset, as the designer's data sources do.
class TDataSource : public QObject {
    Q_OBJECT
public:
    TDataSource(const QString& name, TADOQuery* dataset, QObject* parent = nullptr)
        : QObject(parent), dataset_(dataset) { setObjectName(name); }
    TADOQuery* DataSet() const { return dataset_; }

private:
    TADOQuery* dataset_;
};

// Trims leading and trailing characters of code 32 or lower; U+3000 stays.
QString Trim(const QString& s);

}  // namespace qu
