// Several copies of the program on one database file, and copies killed in
// the middle of their work. The workers are this test program started
// again with a worker argument; they use the data layer as the pages do
// (a dataset on 信息表, append / edit / delete, post) and log every
// outcome, and the test judges the logs against the file.
//
// Every write puts a text into 备注 that no other write uses, so a row's
// history can be read off the logs: added with tag t0, changed from t0 to
// t1, from t1 to t2, ..., maybe deleted at tn.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

#include "data/dataset.h"
#include "data/history.h"
#include "data/schema.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::signalChild;
using qu::test::TempDb;

namespace {

// One line per outcome, written with write(2) as soon as the call returned,
// so that a killed worker's log holds everything that returned before.
class Log {
public:
    explicit Log(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~Log() { ::close(fd_); }
    void line(const QString& text)
    {
        const QByteArray b = (text + '\n').toUtf8();
        if (::write(fd_, b.constData(), size_t(b.size())) != b.size()) std::abort();
    }

private:
    int fd_;
};

// A worker: for `millis`, adds rows of its own, changes and deletes rows of
// its own and the rows every worker shares, re-reading the table now and
// then to see the others' work.
//   ADD key tag outcome | CHG key old new outcome | DEL key tag outcome
int clerk(const QString& path, const QString& name, int millis, quint32 seed, const QString& logPath)
{
    Log log(logPath);
    QRandomGenerator rng(seed);
    TADOConnection c;
    c.open(path);
    c.store().startWriting();  // as the program does: the history added if missing
    TADOQuery q("q", &c);
    q.SQL().append("select * from 信息表");
    q.Open();
    int sequence = 0;
    auto tag = [&] { return name + "-" + QString::number(++sequence); };
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < millis) {
        const int dice = int(rng.bounded(100));
        if (dice < 5) {
            q.Close();
            q.Open();
            continue;
        }
        // A row to work on: mostly one's own, else a shared one or another
        // worker's.
        int row = -1;
        if (q.RecordCount() > 0) {
            row = int(rng.bounded(q.RecordCount()));
            for (int tries = 0; tries < 3 && rng.bounded(2) == 0; ++tries) {
                const int other = int(rng.bounded(q.RecordCount()));
                q.setRecNo(other);
                if (q.FieldByName("姓名").AsString() == name) row = other;
            }
            q.setRecNo(row);
        }
        if (dice < 45 || row < 0) {
            const QString t = tag();
            QString key = "-", result = "ok";
            try {
                q.Append();
                q.FieldByName("日期").SetAsString("2017-12-18");
                q.FieldByName("姓名").SetAsString(name);
                q.FieldByName("合格数量").SetAsString("1");
                q.FieldByName("备注").SetAsString(t);
                q.Post();
                key = QString::number(q.snapshot()->key(size_t(q.RecNo())));
            } catch (const DatabaseError&) {
                result = "failed";
                q.Cancel();
            }
            log.line(QString("ADD %1 %2 %3").arg(key, t, result));
        } else if (dice < 80) {
            const QString key = QString::number(q.snapshot()->key(size_t(row)));
            const QString old = q.FieldByName("备注").AsString();
            const QString t = tag();
            QString result = "ok";
            try {
                q.Edit();
                q.FieldByName("备注").SetAsString(t);
                q.FieldByName("合格数量").SetAsString(QString::number(sequence));
                q.Post();
            } catch (const ConflictError&) {
                result = "conflict";
                q.Cancel();
            } catch (const DatabaseError&) {
                result = "failed";
                q.Cancel();
            }
            log.line(QString("CHG %1 %2 %3 %4").arg(key, old, t, result));
        } else {
            const QString key = QString::number(q.snapshot()->key(size_t(row)));
            const QString old = q.FieldByName("备注").AsString();
            QString result = "ok";
            try {
                q.Delete();
            } catch (const ConflictError&) {
                result = "conflict";
            } catch (const DatabaseError&) {
                result = "failed";
            }
            log.line(QString("DEL %1 %2 %3").arg(key, old, result));
        }
    }
    return 0;
}

// A writer that appends and changes its own rows until it is killed.
//   ADD key tag | CHG key old new   (only what returned)
int writer(const QString& path, const QString& name, const QString& logPath)
{
    Log log(logPath);
    TADOConnection c;
    c.open(path);
    c.store().startWriting();
    TADOQuery q("q", &c);
    q.SQL().append("select * from 信息表 where 姓名 = ?");
    q.setParameters(QStringList{name});
    q.Open();
    for (int i = 0;; ++i) {
        const QString t = name + "-" + QString::number(i);
        if (i % 3 == 2 && q.RecordCount() > 0) {
            q.setRecNo(int(i % q.RecordCount()));
            const QString key = QString::number(q.snapshot()->key(size_t(q.RecNo())));
            const QString old = q.FieldByName("备注").AsString();
            q.Edit();
            q.FieldByName("备注").SetAsString(t);
            q.Post();
            log.line(QString("CHG %1 %2 %3").arg(key, old, t));
        } else {
            q.Append();
            q.FieldByName("日期").SetAsString("2017-12-18");
            q.FieldByName("姓名").SetAsString(name);
            q.FieldByName("备注").SetAsString(t + QString(200, u'字'));  // bigger pages, longer writes
            q.Post();
            log.line(QString("ADD %1 %2").arg(QString::number(q.snapshot()->key(size_t(q.RecNo()))), t));
            q.Edit();  // and cut the filler off again: one more write per row
            q.FieldByName("备注").SetAsString(t);
            q.Post();
        }
    }
}

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines;
}

// 备注 of every row, by key, read through the program's own store.
std::map<qint64, QString> storedRows(const QString& path)
{
    TADOConnection c;
    c.open(path);
    TADOQuery q("q", &c);
    q.SQL().append("select * from 信息表");
    q.Open();
    std::map<qint64, QString> rows;
    for (int r = 0; r < q.RecordCount(); ++r) {
        q.setRecNo(r);
        rows[q.snapshot()->key(size_t(r))] = q.FieldByName("备注").AsString();
    }
    return rows;
}

// 备注 of a history row's values ("" for none), or "∅" when it is null.
QString remarkIn(const QString& json)
{
    if (json == "NULL") return QString();
    std::vector<std::pair<std::string, std::string>> cells;
    std::vector<bool> nulls;
    if (!history::parseRow(json.toStdString(), &cells, &nulls)) return "unreadable";
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].first == "备注") return nulls[i] ? QString("∅") : QString::fromStdString(cells[i].second);
    return "missing";
}

// The change history of 信息表 against the table: replayed key by key,
// each change starts from what the one before it left (an add from
// nothing), and where a key's history ends is what the table holds (a
// delete: no row). So no change is stored without its history row and no
// history row stands for a change that was not stored. Rows that were
// there before the history began (`unrecorded`) may start with a change.
// Returns the number of history rows.
int judgeHistory(TempDb& db, const std::set<qint64>& unrecorded)
{
    std::map<qint64, QString> state;  // key -> 备注 after its last history row; absent: none or deleted
    std::set<qint64> seen;
    const QStringList history = db.rows("select 记录号, 操作, 修改前, 修改后 from 修改记录 where 表 = '信息表' order by _id");
    for (const QString& line : history) {
        const QStringList f = line.split('|');
        if (f.size() != 4) {
            QTest::qFail(qPrintable("history row with '|' or cut: " + line), __FILE__, __LINE__);
            return -1;
        }
        const qint64 key = f[0].toLongLong();
        const bool known = seen.count(key) || unrecorded.count(key);
        const auto it = state.find(key);
        const QString before = remarkIn(f[2]);
        const bool chained = f[1] == "添加" ? it == state.end() && f[2] == "NULL"
                                          : (it != state.end() ? it->second == before : !seen.count(key) && known);
        if (!chained) {
            QTest::qFail(qPrintable(QString("history of row %1 does not follow on: %2").arg(key).arg(line.left(200))),
                         __FILE__, __LINE__);
            return -1;
        }
        seen.insert(key);
        if (f[1] == "删除") state.erase(key);
        else state[key] = remarkIn(f[3]);
    }
    for (const QString& row : db.rows("select _id, 备注 from 信息表")) {
        const qint64 key = row.section('|', 0, 0).toLongLong();
        const QString remark = row.section('|', 1);
        if (!seen.count(key)) {
            if (!unrecorded.count(key)) QTest::qFail(qPrintable(QString("row %1 without history").arg(key)), __FILE__, __LINE__);
            continue;
        }
        if (!state.count(key) || state[key] != remark) {
            QTest::qFail(qPrintable(QString("row %1 holds %2, its history ends at %3").arg(key).arg(remark.left(30), state.count(key) ? state[key].left(30) : "deleted")),
                         __FILE__, __LINE__);
            return -1;
        }
        state.erase(key);
    }
    if (!state.empty()) {
        QTest::qFail(qPrintable(QString("history keeps row %1 that the table lacks").arg(state.begin()->first)), __FILE__, __LINE__);
        return -1;
    }
    return int(history.size());
}

}  // namespace

class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    void twoClerks();
    void killedWriters();
    void signalsOnlyLiveChildren();
};

// Four copies add, change and delete their own rows and 20 shared rows for
// a few seconds. Judged from the logs:
// - every add, change and delete that returned is in the file, nothing that
//   failed is;
// - of the writes that read the same stored row in the same state, at most
//   one succeeded: the others were refused as conflicts, and every
//   conflict had such a winner (no refusal without a reason);
// - the row count is the shared rows plus the adds minus the deletes;
// - the file passes SQLite's integrity check;
// - the change history holds every change that returned, once, each
//   following on from the one before it, and ends where the table is.
void TestConcurrency::twoClerks()
{
    TempDb db;
    const int shared = 20;
    for (int i = 0; i < shared; ++i)
        db.exec("INSERT INTO 信息表 (日期, 姓名, 合格数量, 备注) VALUES ('2017-12-01', '共用', 1, 'S-" +
                std::to_string(i) + "')");
    const int workers = 4;
    const int millis = qEnvironmentVariableIntValue("QUENLOW_CLERK_MILLIS") > 0
                           ? qEnvironmentVariableIntValue("QUENLOW_CLERK_MILLIS")
                           : 4000;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int w = 0; w < workers; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--clerk", db.path(), "W" + QString::number(w), QString::number(millis),
                  QString::number(1000 + w), db.dir() + "/clerk" + QString::number(w) + ".log"});
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
        QVERIFY(p->waitForFinished(millis + 120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // Each stored state of a row is (key, tag). Its successors: the changes
    // and deletes that succeeded from it; its refusals: those that did not.
    std::map<std::pair<qint64, QString>, int> winners, conflicts;
    // Key and tag at add of every row ever added. SQLite may give a deleted
    // row's key to a later add, so a key can start more than one history.
    std::vector<std::pair<qint64, QString>> addedWith;
    std::set<QString> failedTags, doneTags;
    std::map<std::pair<qint64, QString>, QString> next;  // state -> tag of the change that won
    int adds = 0, changes = 0, deletes = 0, refused = 0, otherFailures = 0;
    for (int w = 0; w < workers; ++w) {
        for (const QString& line : readLines(db.dir() + "/clerk" + QString::number(w) + ".log")) {
            const QStringList f = line.split(' ');
            const QString& result = f.last();
            if (f[0] == "ADD") {
                if (result == "ok") {
                    ++adds;
                    addedWith.emplace_back(f[1].toLongLong(), f[2]);
                    doneTags.insert(f[2]);
                } else {
                    ++otherFailures;
                    failedTags.insert(f[2]);
                }
                continue;
            }
            const std::pair<qint64, QString> state{f[1].toLongLong(), f[2]};
            if (result == "ok") {
                ++winners[state];
                if (f[0] == "CHG") {
                    ++changes;
                    next[state] = f[3];
                    doneTags.insert(f[3]);
                } else {
                    ++deletes;
                    next[state] = QString();
                }
            } else {
                if (result == "conflict") {
                    ++refused;
                    ++conflicts[state];
                } else {
                    ++otherFailures;
                }
                if (f[0] == "CHG") failedTags.insert(f[3]);
            }
        }
    }
    qInfo("%d copies, %d ms: %d adds, %d changes, %d deletes done; %d refused as conflicts, %d other failures",
          workers, millis, adds, changes, deletes, refused, otherFailures);
    QVERIFY2(adds > 50 && changes > 20 && deletes > 10, "the workers did too little to judge anything");
    QVERIFY2(refused > 0, "no two copies ever met on a row");

    for (const auto& [state, n] : winners)
        QVERIFY2(n == 1, qPrintable(QString("%1 writes won from row %2 as %3").arg(n).arg(state.first).arg(state.second)));
    for (const auto& [state, n] : conflicts)
        QVERIFY2(winners.count(state), qPrintable(QString("refused without a winner: row %1 as %2").arg(state.first).arg(state.second)));

    // Follow every row's history to its end and compare with the file.
    std::map<qint64, QString> expected;
    for (int i = 0; i < shared; ++i) addedWith.emplace_back(i + 1, "S-" + QString::number(i));
    for (const auto& [key, first] : addedWith) {
        QString tag = first;
        bool deleted = false;
        for (auto it = next.find({key, tag}); it != next.end(); it = next.find({key, tag})) {
            if (it->second.isEmpty()) {
                deleted = true;
                break;
            }
            tag = it->second;
        }
        if (deleted) continue;
        QVERIFY2(!expected.count(key), qPrintable(QString("two live rows with key %1").arg(key)));
        expected[key] = tag;
    }
    const std::map<qint64, QString> stored = storedRows(db.path());
    QCOMPARE(int(stored.size()), shared + adds - deletes);
    QCOMPARE(stored, expected);
    for (const auto& [key, tag] : stored) QVERIFY2(!failedTags.count(tag), qPrintable("failed write stored: " + tag));
    QCOMPARE(db.scalar("pragma integrity_check"), QString("ok"));
    // Every change that returned is in the history once, refused ones not.
    std::set<qint64> sharedKeys;
    for (int i = 0; i < shared; ++i) sharedKeys.insert(i + 1);
    const int recorded = judgeHistory(db, sharedKeys);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(recorded, adds + changes + deletes);
}

// A writer killed with SIGKILL at a random moment, 24 times on one file:
// each time the file opens through the program's store, passes the
// integrity check and holds every add and change whose post had returned,
// each with its history row and no history row without its change.
void TestConcurrency::killedWriters()
{
    TempDb db;
    const int rounds = 24;
    QRandomGenerator rng(7);
    std::map<qint64, QString> settled;  // rows of earlier rounds as the file held them
    int returned = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString name = "K" + QString::number(round);
        const QString logPath = db.dir() + "/writer" + QString::number(round) + ".log";
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {"--writer", db.path(), name, logPath});
        QVERIFY(p.waitForStarted());
        QTest::qWait(int(50 + rng.bounded(400)));
        QVERIFY(signalChild(p, SIGKILL));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);

        std::map<qint64, QString> logged;  // this round's rows: key -> tag last logged
        int last = -1;                     // number of the last write logged
        for (const QString& line : readLines(logPath)) {
            const QStringList f = line.split(' ');
            if (f.size() < 3) continue;  // a line cut by the kill
            ++returned;
            const QString t = f.size() == 4 ? f[3] : f[2];
            logged[f[1].toLongLong()] = t;
            last = t.section('-', 1).toInt();
        }
        // The file as the next start finds it.
        std::map<qint64, QString> stored;
        try {
            stored = storedRows(db.path());
        } catch (const DatabaseError& e) {
            QFAIL(e.what());
        }
        QCOMPARE(db.scalar("pragma integrity_check"), QString("ok"));
        for (const auto& [key, tag] : settled)
            QVERIFY2(stored.count(key) && stored.at(key) == tag,
                     qPrintable(QString("round %1: row %2 of an earlier round changed or vanished").arg(round).arg(key)));
        // Every logged write is there; besides, only the one write in flight
        // at the kill may have landed: the next number, or the trimming of
        // the last row added.
        const QString inFlight = name + "-" + QString::number(last + 1);
        int unlogged = 0;
        for (const auto& [key, now] : stored) {
            if (settled.count(key)) continue;
            const auto it = logged.find(key);
            const bool asLogged = it != logged.end() && (now == it->second || now.startsWith(it->second + u'字'));
            if (!asLogged) {
                QVERIFY2(now.startsWith(inFlight) && (now.size() == inFlight.size() || now[inFlight.size()] == u'字'),
                         qPrintable(QString("round %1: row %2 holds %3").arg(round).arg(key).arg(now.left(20))));
                ++unlogged;
            }
        }
        QVERIFY2(unlogged <= 1, "more than the one write in flight landed unlogged");
        judgeHistory(db, {});
        if (QTest::currentTestFailed()) return;
        for (const auto& [key, tag] : logged)
            QVERIFY2(stored.count(key), qPrintable(QString("round %1: row %2 (%3) is gone").arg(round).arg(key).arg(tag)));
        for (const auto& [key, now] : stored) settled[key] = now;
    }
    qInfo("%d writers killed: %d saves had returned and all were in the file (%d rows), integrity ok each time",
          rounds, returned, int(settled.size()));
    QVERIFY2(returned > rounds * 5, "the writers saved too little before the kill");
}

// The kill of the writers above signals a child only while it runs: one
// that has exited, or never started, is left alone (and this test, its
// process group and ctest live on to say so).
void TestConcurrency::signalsOnlyLiveChildren()
{
    QProcess never;
    QVERIFY(!signalChild(never, SIGKILL));

    QProcess exited;
    exited.start("true", {});
    QVERIFY(exited.waitForFinished(10000));
    QCOMPARE(exited.processId(), qint64(0));
    QVERIFY(!signalChild(exited, SIGKILL));

    QProcess running;
    running.start("sleep", {"30"});
    QVERIFY(running.waitForStarted());
    QVERIFY(signalChild(running, SIGKILL));
    QVERIFY(running.waitForFinished(10000));
    QCOMPARE(running.exitStatus(), QProcess::CrashExit);
    QVERIFY(!signalChild(running, SIGKILL));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 7 && args[1] == "--clerk")
            return clerk(args[2], args[3], args[4].toInt(), quint32(args[5].toUInt()), args[6]);
        if (args.size() == 5 && args[1] == "--writer") return writer(args[2], args[3], args[4]);
    } catch (const std::exception& e) {
        fprintf(stderr, "worker failed: %s\n", e.what());
        return 1;
    }
    TestConcurrency t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_concurrency.moc"
