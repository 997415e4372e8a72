// The data module: the connection to db/db.mdb, the four datasets through
// which every page reads and writes, and their data sources.
#pragma once

#include <QObject>
#include <QString>

#include "data/dataset.h"
#include "data/dialect.h"

namespace qu {

class ChangeFollower;

class TDataModule2 : public QObject {
    Q_OBJECT
public:
    // Opens `path` (by default db/db.mdb below the working directory), or,
    // when its folder holds server.conf, the server database named there;
    // checks that it is the wage database (adding the tables an older format
    // lacks when it can be written), and opens ADOQuery1_danjia,
    // ADOQuery2_xinxi (its first rows; the rest are read behind, from the
    // event loop: TADOQuery::OpenBehind) and ADOQuery4_yuangong;
    // ADOQuery3_tongji,
    // ADOQuery5_danjia, ADOQuery6_yuangong, ADOQuery7_xiangdan,
    // ADOQuery8_tiaozheng and ADOQuery9_jiesuan stay closed.
    // Throws DatabaseError naming what is wrong.
    explicit TDataModule2(QObject* parent = nullptr, const QString& path = defaultPath());
    ~TDataModule2() override;

    static QString defaultPath();  // "db/db.mdb" ("db\db.mdb" on Windows)

    // Opens ADOQuery2_xinxi on its first rows and reads the rest behind, as
    // at the start (after an import too).
    void OpenPieceRecords();
    // Reads a dataset's statement again for F5: ADOQuery2_xinxi behind the
    // window (TADOQuery::RefreshBehind), the others at once (Refresh).
    void RefreshForShow(TADOQuery* dataset);

    // The statements the pages run, in the SQL of the open store.
    const Dialect& dialect() const { return ADOConnection1->store().dialect(); }

    TADOConnection* ADOConnection1;
    TADOQuery* ADOQuery1_danjia;
    TDataSource* DataSource1_danjia;
    TDataSource* DataSource2_xinxi;
    TADOQuery* ADOQuery2_xinxi;
    TADOQuery* ADOQuery3_tongji;
    TDataSource* DataSource3_tongji;
    TADOQuery* ADOQuery4_yuangong;
    TDataSource* DataSource4_yuangong;
    // The lookups in 单价表 (the entry page's lists and prices, the price
    // page's check for a second price of a pair), apart from the price
    // page's dataset, which keeps the whole table; closed until the first.
    TADOQuery* ADOQuery5_danjia;
    // The entry page's name list, read anew from 员工表 whenever the page is
    // entered, apart from the employee page's dataset; closed until then.
    TADOQuery* ADOQuery6_yuangong;
    // The monthly detail (月详单) of one summary row: the statistics page's
    // own, so that the entry page's records never depend on it.
    TADOQuery* ADOQuery7_xiangdan;
    TDataSource* DataSource7_xiangdan;
    // The settlement page: the shown month's wage adjustments (工资调整), and
    // its settlement per worker (rows the program computes).
    TADOQuery* ADOQuery8_tiaozheng;
    TDataSource* DataSource8_tiaozheng;
    TADOQuery* ADOQuery9_jiesuan;
    TDataSource* DataSource9_jiesuan;
    // Takes other copies' changes into the datasets the grids show
    // (ADOQuery1_danjia, ADOQuery2_xinxi, ADOQuery4_yuangong,
    // ADOQuery7_xiangdan) while this copy is idle; null when following is
    // switched off (db/follow.off beside db.mdb).
    ChangeFollower* Follower = nullptr;
    // How often the follower looks: well within the 2 s in which another
    // copy's change shows.
    static constexpr int kFollowIntervalMs = 250;
};

// Fails with DatabaseError naming what is missing unless the store holds the
// three tables of the wage database with their columns.
void checkWageTables(Store& store, const QString& path);

// The program-wide data module, set while one exists.
extern TDataModule2* DataModule2;

}  // namespace qu
