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
    void savesDuringTheBackgroundReadStay();
};

namespace {

// A folder whose db/server.conf names the server database.
bool nameServer(TempDb& folder, const PgTempDb& server)
{
    QFile conf(folder.dir() + "/db/server.conf");
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write(QByteArray::fromStdString(server.conninfo() + "\n"));
    return true;
}

}  // namespace

void TestPgFollow::gridsFollowTheOtherCopy()
{
    PgTempDb server;
    seedRecords([&](const std::string& sql) { server.exec(sql); }, 300);
    TempDb folder;
    QVERIFY(nameServer(folder, server));
    checkFollowing(folder, [&](const std::string& sql) { return server.rows(sql); });
}

// The server's copies tell each other of their saves; a write of a second
// connection with a notice but no history rows (as too many history rows
// at once) has the records read again in the background.
void TestPgFollow::savesDuringTheBackgroundReadStay()
{
    PgTempDb server;
    TempDb folder;
    QVERIFY(nameServer(folder, server));
    checkSavesDuringBackgroundRead(
        folder, [&](const std::string& sql) { server.exec(sql); },
        [&](const std::string& sql) {
            server.exec(sql);
            server.exec("NOTIFY quenlow_changes");
        },
        [&](const std::string& sql) { return server.rows(sql); });
}

int main(int argc, char** argv) { return qu::test::followTestMain<TestPgFollow>(argc, argv); }

#include "test_pg_follow.moc"
