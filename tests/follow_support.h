// Two copies of the program on one database (a file, or a server database
// named by db/server.conf): copy A is a second process of the test program
// (its main hands "--copy-a DIR" to runOtherCopy), copy B the window under
// test. Shared by the file and the server tests.
#pragma once

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QStringList>
#include <functional>
#include <string>

namespace qu {
class TADOQuery;
}

namespace qu::test {

class TempDb;

// Copy A: the program started on DIR/db/db.mdb; reads commands from its
// standard input and answers each on its standard output:
//   add REMARK        -> the new record's key
//   change KEY REMARK -> ok / conflict
//   delete KEY        -> ok / conflict
int runOtherCopy(const QString& dir);

// The main of a following test: "--copy-a DIR" runs copy A, anything else
// runs the tests of `Test`.
template <typename Test>
int followTestMain(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--copy-a") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runOtherCopy(QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    Test t;
    return QTest::qExec(&t, argc, argv);
}

// Copy A started on `dir`, ended when this goes.
class CopyA {
public:
    explicit CopyA(const QString& dir);
    ~CopyA();
    bool started() const { return started_; }
    QString send(const QString& command);

private:
    QString readLine();
    QProcess p_;
    bool started_ = false;
};

// 备注 of the record `key` in the dataset, "<gone>" when it holds none.
QString remarkOfKey(const TADOQuery* q, qint64 key);

// `rows` piece records r1, r2, ... through `exec` (statements on a second
// connection).
void seedRecords(const std::function<void(const std::string&)>& exec, int rows);

// Copy B on `folder` (300 records seeded), copy A beside it: A's add,
// change and delete show in B's grid within 2 s while B is idle, B's
// current record, scroll position, typed field and changing mode stay; A's
// change of the record B loaded shows, and B's save of it is refused with
// the reason; the history holds A's changes. `rows` reads the database on
// a second connection.
void checkFollowing(TempDb& folder, const std::function<QStringList(const std::string&)>& rows);

// Copy B on `folder` (30 records seeded through `exec`): a change written
// through `changeWithoutHistory` (no history rows) makes B's follower read
// the records again in the background, held back by the test pacing;
// meanwhile the clerk changes a record, deletes one and adds one in the
// window and presses F5. Once the rows read behind are in, B's grid is the
// database as read afresh (the outside change and each of the clerk's
// saves, the added record once), and the database holds the clerk's saves.
void checkSavesDuringBackgroundRead(TempDb& folder, const std::function<void(const std::string&)>& exec,
                                    const std::function<void(const std::string&)>& changeWithoutHistory,
                                    const std::function<QStringList(const std::string&)>& rows);

}  // namespace qu::test
