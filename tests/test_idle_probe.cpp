// The idle probe (QUENLOW_IDLE_PROBE): each wait of the GUI thread's event
// loop written as a line of CLOCK_MONOTONIC nanoseconds, in this process
// to a file and from the program itself to a named pipe; nothing without
// the variable.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/idle_probe.h"
#include "tests/testsupport.h"

using qu::test::TempDb;

namespace {

int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The lines as numbers; fails the test at a line that is none.
QList<int64_t> stamps(const QByteArray& text)
{
    QList<int64_t> out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        bool ok = false;
        out << line.toLongLong(&ok);
        if (!ok) QTest::qFail(line.constData(), __FILE__, __LINE__);
    }
    return out;
}

// Runs an event loop for `ms`, as the program's loop runs: waiting for
// the next event (QTest::qWait polls instead).
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

class TestIdleProbe : public QObject {
    Q_OBJECT

private slots:
    void eachWaitWrittenOnTheMonotonicClock();
    void theProgramWritesToAPipe();
};

// Unset, the probe writes nothing; set, one line per wait of the loop, in
// order, each between the clock read before and after.
void TestIdleProbe::eachWaitWrittenOnTheMonotonicClock()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("probe"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qunsetenv("QUENLOW_IDLE_PROBE");
    qu::installIdleProbe();
    runLoop(20);
    QVERIFY(file.size() == 0);
    qputenv("QUENLOW_IDLE_PROBE", path.toLocal8Bit());
    const int64_t before = monotonicNs();
    qu::installIdleProbe();
    for (int i = 0; i < 5; ++i) runLoop(10);
    const int64_t after = monotonicNs();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<int64_t> t = stamps(file.readAll());
    QVERIFY2(t.size() >= 5, qPrintable(QString::number(t.size())));
    QVERIFY(std::is_sorted(t.begin(), t.end()));
    QVERIFY(t.front() >= before && t.back() <= after);
}

// The program started with the variable naming a named pipe open for
// reading writes its waits there: the window's start-up went on.
void TestIdleProbe::theProgramWritesToAPipe()
{
    TempDb db;
    const QString pipe = db.dir() + QStringLiteral("/probe");
    QVERIFY(mkfifo(pipe.toLocal8Bit().constData(), 0600) == 0);
    const int fd = open(pipe.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENLOW_IDLE_PROBE"), pipe);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(db.dir());
    const int64_t before = monotonicNs();
    program.start(QStringLiteral(QUENLOW_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QByteArray text;
    for (int i = 0; i < 500 && !text.contains('\n'); ++i) {
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) text.append(buf, int(n));
        else QTest::qWait(10);
    }
    program.kill();
    program.waitForFinished();
    close(fd);
    const QList<int64_t> t = stamps(text.left(text.lastIndexOf('\n') + 1));
    QVERIFY2(!t.isEmpty(), text.constData());
    QVERIFY(t.front() >= before && t.back() <= monotonicNs());
}

QTEST_MAIN(TestIdleProbe)
#include "test_idle_probe.moc"
