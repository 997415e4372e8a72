#include "data/unit2.h"

#include <QDir>
#include <QFileInfo>

#include "data/follower.h"
#include "data/pg_store.h"
#include "data/schema.h"

namespace qu {

TDataModule2* DataModule2 = nullptr;

QString TDataModule2::defaultPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("db\\db.mdb");
#else
    return QStringLiteral("db/db.mdb");
#endif
}

namespace {

TADOQuery* makeQuery(const char* name, TADOConnection* conn, const char* sql, QObject* parent)
{
    auto* q = new TADOQuery(QString::fromUtf8(name), conn, parent);
    q->SQL().append(QString::fromUtf8(sql));
    return q;
}

// The database `where` names must be the wage database: the three tables
// with their columns, plain tables without triggers.
void checkTablesOf(Store& store, const QString& where)
{
    for (const schema::TableDef& t : schema::tables()) {
        const std::vector<TableColumn> have = store.tableColumns(t.name);
        // A table a later format brought is added when the database is
        // opened for writing (Store::startWriting).
        if (have.empty() && t.since > 1) continue;
        if (have.empty())
            throw DatabaseError(QStringLiteral("%1 中缺少表“%2”").arg(where, QString::fromUtf8(t.name))
                                    .toUtf8().toStdString());
        for (const schema::ColumnDef& c : t.columns) {
            bool found = false;
            for (const TableColumn& h : have) found = found || h.name == c.name;
            if (!found)
                throw DatabaseError(QStringLiteral("%1 的表“%2”中缺少列“%3”")
                                        .arg(where, QString::fromUtf8(t.name), QString::fromUtf8(c.name))
                                        .toUtf8().toStdString());
        }
        // Writes that do what they say: no trigger to change or drop them.
        const std::string untrusted = store.writeTrustProblem(t.name);
        if (!untrusted.empty()) throw DatabaseError(QStringLiteral("%1：").arg(where).toUtf8().toStdString() + untrusted);
        // Each row of them named by the store.
        const std::string problem = store.rowIdentityProblem(t.name);
        if (!problem.empty()) throw DatabaseError(QStringLiteral("%1：").arg(where).toUtf8().toStdString() + problem);
    }
}

}  // namespace

void checkWageTables(Store& store, const QString& path) { checkTablesOf(store, QStringLiteral("数据库文件 ") + path); }

TDataModule2::TDataModule2(QObject* parent, const QString& path) : QObject(parent)
{
    setObjectName("DataModule2");
    // Created in the designer's order, then activated in the same order.
    ADOConnection1 = new TADOConnection(this);
    ADOQuery1_danjia = makeQuery("ADOQuery1_danjia", ADOConnection1, "select * from 单价表", this);
    DataSource1_danjia = new TDataSource("DataSource1_danjia", ADOQuery1_danjia, this);
    ADOQuery2_xinxi = makeQuery("ADOQuery2_xinxi", ADOConnection1, "select * from 信息表", this);
    DataSource2_xinxi = new TDataSource("DataSource2_xinxi", ADOQuery2_xinxi, this);
    ADOQuery3_tongji = makeQuery("ADOQuery3_tongji", ADOConnection1, "select 日期,姓名,金额  from 信息表", this);
    DataSource3_tongji = new TDataSource("DataSource3_tongji", ADOQuery3_tongji, this);
    ADOQuery4_yuangong = makeQuery("ADOQuery4_yuangong", ADOConnection1, "select * from 员工表", this);
    DataSource4_yuangong = new TDataSource("DataSource4_yuangong", ADOQuery4_yuangong, this);
    ADOQuery5_danjia = makeQuery("ADOQuery5_danjia", ADOConnection1, "select * from 单价表", this);
    ADOQuery6_yuangong = makeQuery("ADOQuery6_yuangong", ADOConnection1, "select * from 员工表", this);
    ADOQuery7_xiangdan = makeQuery("ADOQuery7_xiangdan", ADOConnection1, "select * from 信息表", this);
    DataSource7_xiangdan = new TDataSource("DataSource7_xiangdan", ADOQuery7_xiangdan, this);
    // The settlement page's two datasets, closed until it shows a month.
    ADOQuery8_tiaozheng = makeQuery("ADOQuery8_tiaozheng", ADOConnection1, "", this);
    DataSource8_tiaozheng = new TDataSource("DataSource8_tiaozheng", ADOQuery8_tiaozheng, this);
    ADOQuery9_jiesuan = makeQuery("ADOQuery9_jiesuan", ADOConnection1, "", this);
    DataSource9_jiesuan = new TDataSource("DataSource9_jiesuan", ADOQuery9_jiesuan, this);

    // Several PCs share one database on a server: db/server.conf beside
    // db.mdb names it, and the file is not used.
    const QString serverConf = QFileInfo(path).dir().filePath(QStringLiteral("server.conf"));
    if (QFileInfo::exists(serverConf)) {
        const std::string conninfo = readServerConf(QDir::toNativeSeparators(serverConf).toStdString());
        ADOConnection1->adoptStore(openPgStore(conninfo));
        checkTablesOf(ADOConnection1->store(), QString::fromStdString(describeConnection(conninfo)));
    } else {
        ADOConnection1->open(path);
        checkWageTables(ADOConnection1->store(), path);
    }
    // Every check reads only; the settings that write come after them, so a
    // refused file is left exactly as it was.
    ADOConnection1->store().startWriting();
    // The month's summary takes a range of 日期 (and reads its names and
    // amounts from an index that holds them), and the detail of one row one
    // name's part of it, that an index serves; a file made without them
    // gets them once, quietly. A file opened for viewing only (or another
    // copy holding the lock) is used as it is.
    if (!ADOConnection1->store().readOnly()) {
        for (const std::string& index : {dialect().dateIndex, dialect().nameIndex, dialect().summaryIndex}) {
            try {
                if (!index.empty())
                    ADOConnection1->store().query(index, {});
            } catch (const std::exception&) {
            }
        }
    }
    // Every table's rows in the order they were added, in the store's SQL
    // ("select * from 单价表" on the file).
    const std::pair<TADOQuery*, const char*> loads[] = {
        {ADOQuery1_danjia, "单价表"}, {ADOQuery2_xinxi, "信息表"}, {ADOQuery4_yuangong, "员工表"}};
    for (const auto& [query, table] : loads) {
        query->SQL().clear();
        query->SQL().append(QString::fromStdString(dialect().allRows(table)));
    }
    // The price list and the employees are small and read at once; the
    // piece records (millions, after years) are read behind the shown
    // window, by reader threads or a slice at a time. QUENLOW_READ_SLICE_ROWS
    // and QUENLOW_READ_PAUSE_MS set the slices (and ranges) and a pause
    // between them (the tests slow the read down with them),
    // QUENLOW_READ_THREADS the reader threads (0: slices alone; the
    // benchmarks compare).
    ADOQuery1_danjia->Open();
    OpenPieceRecords();
    ADOQuery4_yuangong->Open();
    // The grids follow what other copies save, unless db/follow.off says
    // not to (a very slow network).
    if (!QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("follow.off")))) {
        Follower = new ChangeFollower(ADOConnection1,
                                      {ADOQuery1_danjia, ADOQuery2_xinxi, ADOQuery4_yuangong, ADOQuery7_xiangdan},
                                      kFollowIntervalMs, this);
        Follower->setReadPause(qEnvironmentVariableIntValue("QUENLOW_READ_PAUSE_MS"));
    }
    DataModule2 = this;
}

void TDataModule2::OpenPieceRecords()
{
    bool given = false, threadsGiven = false;
    const int slice = qEnvironmentVariableIntValue("QUENLOW_READ_SLICE_ROWS", &given);
    const int pause = qEnvironmentVariableIntValue("QUENLOW_READ_PAUSE_MS");
    const int threads = qEnvironmentVariableIntValue("QUENLOW_READ_THREADS", &threadsGiven);
    ADOQuery2_xinxi->OpenBehind("信息表", given && slice > 0 ? slice : TADOQuery::kSliceRows, pause,
                                threadsGiven && threads >= 0 ? threads : -1);
}

void TDataModule2::RefreshForShow(TADOQuery* dataset)
{
    if (dataset == ADOQuery2_xinxi) dataset->RefreshBehind();
    else dataset->Refresh();
}

TDataModule2::~TDataModule2()
{
    if (DataModule2 == this) DataModule2 = nullptr;
    delete Follower;
    ADOQuery1_danjia->Close();
    ADOQuery2_xinxi->Close();
    ADOQuery3_tongji->Close();
    ADOQuery4_yuangong->Close();
    ADOQuery5_danjia->Close();
    ADOQuery6_yuangong->Close();
    ADOQuery7_xiangdan->Close();
    ADOQuery8_tiaozheng->Close();
    ADOQuery9_jiesuan->Close();
    ADOConnection1->close();
}

}  // namespace qu
