// Access (Jet 3 and Jet 4) databases through mdbtools' libmdb: the user
// tables are the "sheets"; a table's column names are its first row, each
// record a row. Values come as libmdb writes them (the texts mdb-export
// prints); dates as "yyyy-MM-dd HH:mm:ss".
// glib first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include "data/sheet_reader.h"
#include "data/value.h"

namespace qu {

namespace {

// The longest value a bound column takes: a memo of 64K characters in UTF-8.
constexpr size_t kBindSize = 4 * 65536;

// One table is open at a time, and openSheet must succeed before nextRow, which uses table_
// without a check.
class MdbReader : public SheetReader {
public:
    explicit MdbReader(const std::string& path) : path_(path)
    {
        mdb_ = mdb_open(path.c_str(), MDB_NOFLAGS);
        if (!mdb_) throw DatabaseError("无法读取 Access 数据库“" + path + "”：文件已损坏，或不是 Jet 3/Jet 4 数据库");
        mdb_set_bind_size(mdb_, kBindSize);
        mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
        mdb_set_shortdate_fmt(mdb_, "%Y-%m-%d");
        mdb_set_boolean_fmt_numbers(mdb_);
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) {
            // A constructor that throws never reaches the destructor, so the handle is closed here
            // by hand.
            mdb_close(mdb_);
            throw DatabaseError("无法读取 Access 数据库“" + path + "”：它的目录已损坏");
        }
        // The entries belong to the handle's catalog and are only borrowed here. Their order in
        // tables_ fixes the index that sheets and openSheet share.
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables_.push_back(entry);
        }
    }
    ~MdbReader() override
    {
        // The table definition refers to the handle, so it is freed before the handle closes.
        closeTable();
        mdb_close(mdb_);
    }

    std::vector<std::string> sheets() override
    {
        std::vector<std::string> names;
        for (MdbCatalogEntry* e : tables_) names.push_back(e->object_name);
        return names;
    }

    void openSheet(int index) override
    {
        closeTable();
        // An index out of range, a negative one included, makes at() throw; closeTable has already
        // left table_ null by then.
        table_ = mdb_read_table(tables_.at(size_t(index)));
        if (!table_) throw DatabaseError("Access 数据库“" + path_ + "”的表无法读取");
        mdb_read_columns(table_);
        mdb_rewind_table(table_);
        const unsigned n = table_->num_cols;
        // Each column gets a buffer of the full bind size, 256 KiB, so a table of 40 columns takes
        // 10 MiB. libmdb keeps the raw addresses bound below: neither values_ nor lens_ may be
        // resized while rows are fetched.
        values_.assign(n, std::vector<char>(kBindSize));
        lens_.assign(n, 0);
        for (unsigned i = 0; i < n; ++i) mdb_bind_column(table_, int(i + 1), values_[i].data(), &lens_[i]);
        titlesGiven_ = false;
        row_ = 0;
    }

    bool nextRow(SheetRow* row) override
    {
        const unsigned n = table_->num_cols;
        row->assign(n, SheetCell());
        // The titles are given without fetching, so the first record is still unread and comes
        // with the next call as row 2.
        if (!titlesGiven_) {
            titlesGiven_ = true;
            row_ = 1;
            for (unsigned i = 0; i < n; ++i) {
                auto* c = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
                (*row)[i] = SheetCell::of(SheetCell::Kind::Text, c->name);
            }
            return true;
        }
        if (!mdb_fetch_row(table_)) return false;
        ++row_;
        for (unsigned i = 0; i < n; ++i) {
            // A value of no length leaves the default cell made by assign.
            if (lens_[i] <= 0) continue;
            auto* c = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
            // The text ends at the first NUL byte or at the reported length, whichever comes
            // first.
            std::string v(values_[i].data(), strnlen(values_[i].data(), size_t(lens_[i])));
            SheetCell::Kind kind = SheetCell::Kind::Text;
            switch (c->col_type) {
            // Yes/no values count as numbers because the constructor has libmdb write them as
            // digits.
            case MDB_BOOL: case MDB_BYTE: case MDB_INT: case MDB_LONGINT: case MDB_MONEY:
            case MDB_FLOAT: case MDB_DOUBLE: case MDB_NUMERIC:
                kind = SheetCell::Kind::Number;
                break;
            case MDB_DATETIME: kind = SheetCell::Kind::Date; break;
            default: break;
            }
            (*row)[i] = SheetCell::of(kind, std::move(v));
        }
        return true;
    }

    int64_t rowNumber() const override { return row_; }
    double progress() const override
    {
        // A table with no records counts as finished, which also avoids dividing by zero.
        return table_ && table_->num_rows ? double(row_) / double(table_->num_rows) : 1.0;
    }

private:
    void closeTable()
    {
        if (table_) mdb_free_tabledef(table_);
        // Cleared so that a second call, as from the destructor after a failed openSheet, frees
        // nothing twice.
        table_ = nullptr;
    }

    std::string path_;
    MdbHandle* mdb_ = nullptr;
    std::vector<MdbCatalogEntry*> tables_;
    MdbTableDef* table_ = nullptr;
    std::vector<std::vector<char>> values_;
    std::vector<int> lens_;
    bool titlesGiven_ = false;
    int64_t row_ = 0;
};

}  // namespace

std::unique_ptr<SheetReader> openMdbFile(const std::string& path) { return std::make_unique<MdbReader>(path); }

}  // namespace qu
