// The idle probe (QUENLOW_IDLE_PROBE): each wait of the GUI thread's event
// loop written as a line of CLOCK_MONOTONIC nanoseconds, and each timer
// event with its receiver named, in this process to a file and from the
// program itself to a named pipe; nothing without the variable.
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

// The probe's lines: the clock and what came after it ("" for a wait).
struct Line {
    int64_t ns = 0;
    QByteArray what;
};

// The lines; fails the test at a line that starts with no number.
QList<Line> lines(const QByteArray& text)
{
    QList<Line> out;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        const int space = line.indexOf(' ');
        bool ok = false;
        out.append({(space < 0 ? line : line.left(space)).toLongLong(&ok), space < 0 ? QByteArray() : line.mid(space + 1)});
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

// Unset, the probe writes nothing; set, a line per wait of the loop, and
// one naming the receiver of each timer event, in order, each between the
// clock read before and after.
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
    QObject owner;
    owner.setObjectName(QStringLiteral("owner"));
    QTimer tick(&owner);
    tick.setObjectName(QStringLiteral("tick"));
    tick.start(5);
    for (int i = 0; i < 5; ++i) runLoop(10);
    tick.stop();
    const int64_t after = monotonicNs();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<Line> t = lines(file.readAll());
    int waits = 0, ticks = 0;
    for (int i = 0; i < t.size(); ++i) {
        QVERIFY(t[i].ns >= before && t[i].ns <= after);
        if (i > 0) QVERIFY(t[i].ns >= t[i - 1].ns);
        if (t[i].what.isEmpty()) {
            ++waits;
        } else {
            QVERIFY2(t[i].what.startsWith("timer "), t[i].what.constData());
            ticks += t[i].what == "timer QTimer/tick in QObject/owner";
        }
    }
    QVERIFY2(waits >= 5, qPrintable(QString::number(waits)));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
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
    const QList<Line> t = lines(text.left(text.lastIndexOf('\n') + 1));
    QVERIFY2(!t.isEmpty(), text.constData());
    QVERIFY(t.front().ns >= before && t.back().ns <= monotonicNs());
}

QTEST_MAIN(TestIdleProbe)
#include "test_idle_probe.moc"
