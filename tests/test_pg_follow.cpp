// Two copies of the program on one server database (the tests' throwaway
// server, named by db/server.conf): copy B's grid follows copy A's add,
// change and delete within 2 s, woken by A's notices (LISTEN/NOTIFY),
// without losing B's place; B's save of a record A changed is refused with
// the reason. The same scenario as on a file (tests/follow_support.h).
#include <QApplication>
#include <QFile>
#include <QtTest>

#include "tests/follow_support.h"
#include "tests/pgtestsupport.h"
#include "tests/testsupport.h"

using namespace qu::test;

class TestPgFollow : public QObject {
    Q_OBJECT
private slots:
    void gridsFollowTheOtherCopy();
};

void TestPgFollow::gridsFollowTheOtherCopy()
{
    PgTempDb server;
    seedRecords([&](const std::string& sql) { server.exec(sql); }, 300);
    TempDb folder;  // its db/server.conf names the server database
    QFile conf(folder.dir() + "/db/server.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QByteArray::fromStdString(server.conninfo() + "\n"));
    conf.close();
    checkFollowing(folder, [&](const std::string& sql) { return server.rows(sql); });
}

int main(int argc, char** argv) { return qu::test::followTestMain<TestPgFollow>(argc, argv); }

#include "test_pg_follow.moc"
