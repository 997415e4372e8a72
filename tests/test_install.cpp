// The installed program: cmake --install into a temporary prefix puts the
// program, the database tool and the launcher in bin/, a desktop entry that
// desktop-file-validate accepts and the icon in the standard places; the
// launcher starts the program in its data folder and offers an empty
// database on the first start.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/launcher.h"
#include "tests/scripted_prompter.h"

using namespace qu;

namespace {

struct Run {
    int code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// Answers the launcher's question and records it.
struct Boxes {
    ScriptedPrompter prompter;
    Prompter* previous;
    Boxes() : previous(setPrompter(&prompter)) {}
    ~Boxes() { setPrompter(previous); }
};

}  // namespace

class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    QString bin(const QString& name) const { return prefix_.filePath("bin/" + name); }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix_.isValid());
        const Run r = run("cmake", {"--install", QUENLOW_BUILD_DIR, "--prefix", prefix_.path()});
        QVERIFY2(r.code == 0, qPrintable(r.out));
    }

    void programsInBin()
    {
        for (const char* name : {"quenlow", "quenlow-db", "quenlow-launch"}) {
            const QFileInfo f(bin(name));
            QVERIFY2(f.isFile() && f.isExecutable(), name);
        }
        // The installed tool works on its own.
        QTemporaryDir data;
        const Run r = run(bin("quenlow-db"), {"init", data.path()});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        QVERIFY(QFile::exists(data.filePath("db/db.mdb")));
    }

    void desktopEntry()
    {
        const QString entry = prefix_.filePath("share/applications/quenlow.desktop");
        QVERIFY(QFile::exists(entry));
        QVERIFY2(!QStandardPaths::findExecutable("desktop-file-validate").isEmpty(), "desktop-file-utils is needed");
        const Run r = run("desktop-file-validate", {entry});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.trimmed(), QString());  // no warnings either

        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        QVERIFY(lines.contains("Name=计件工资 Quenlow"));
        QVERIFY(lines.contains("Exec=quenlow-launch"));
        QVERIFY(lines.contains("Icon=quenlow"));
    }

    void icons()
    {
        QVERIFY(QFile::exists(prefix_.filePath("share/icons/hicolor/scalable/apps/quenlow.svg")));
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QString png = prefix_.filePath(QString("share/icons/hicolor/%1x%1/apps/quenlow.png").arg(size));
            const QImage image(png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void dataFolder()
    {
        QProcessEnvironment env;
        QCOMPARE(launcherDataFolder({}, env), QDir::home().filePath("Quenlow"));
        env.insert("QUENLOW_DATA", "/srv/werkstatt");
        QCOMPARE(launcherDataFolder({}, env), QString("/srv/werkstatt"));
        QCOMPARE(launcherDataFolder({"/tmp/x"}, env), QString("/tmp/x"));
    }

    // First start: the question; No creates nothing, Yes an empty database
    // through the installed tool. Later starts ask nothing.
    void firstStart()
    {
        QTemporaryDir home;
        const QString dir = home.filePath("Quenlow");
        Boxes boxes;
        boxes.prompter.answers = {false};
        QVERIFY(!prepareDataFolder(dir, bin("quenlow-db")));
        // The question, then why the program does not start.
        QCOMPARE(boxes.prompter.shown.size(), size_t(2));
        QVERIFY(boxes.prompter.shown[0].text.contains(dir));
        QCOMPARE(boxes.prompter.last(), QString("没有建立数据库，程序没有启动。"));
        QCOMPARE(boxes.prompter.shown[1].detail, "数据文件夹：" + dir);
        QVERIFY(!QFileInfo::exists(dir));

        boxes.prompter.answers = {true};
        QVERIFY(prepareDataFolder(dir, bin("quenlow-db")));
        QVERIFY(QFile::exists(dir + "/db/db.mdb"));

        boxes.prompter.clear();
        QVERIFY(prepareDataFolder(dir, bin("quenlow-db")));
        QVERIFY(boxes.prompter.shown.empty());
    }

    // A folder whose db/server.conf names the server database is ready: no
    // question, and no file is made.
    void serverFolderIsReady()
    {
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath("db"));
        QFile conf(data.filePath("db/server.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("host=192.0.2.1 dbname=gongzi\n");
        conf.close();
        Boxes boxes;
        QVERIFY(prepareDataFolder(data.path(), bin("quenlow-db")));
        QVERIFY(boxes.prompter.shown.empty());
        QCOMPARE(QDir(data.filePath("db")).entryList(QDir::Files), QStringList{"server.conf"});
    }

    void toolFailureSaysWhy()
    {
        QTemporaryDir home;
        Boxes boxes;
        QVERIFY(!prepareDataFolder(home.filePath("a"), home.filePath("no-such-tool")));
        QCOMPARE(boxes.prompter.shown.size(), size_t(2));
        QVERIFY2(boxes.prompter.last().startsWith("建立数据库失败：无法启动"), qPrintable(boxes.prompter.last()));
        QCOMPARE(boxes.prompter.shown.back().detail, QString("程序没有启动。"));
        // A folder the tool cannot write: its own reason is shown.
        QFile blocker(home.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        boxes.prompter.clear();
        QVERIFY(!prepareDataFolder(home.filePath("file/sub"), bin("quenlow-db")));
        QVERIFY2(boxes.prompter.last().startsWith("建立数据库失败：quenlow-db:"), qPrintable(boxes.prompter.last()));
    }

    void launcherStartsProgramInDataFolder_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("database file") << false;
        QTest::newRow("server.conf only") << true;
    }

    // The installed launcher runs the installed program in the data folder,
    // on a database file or on the server named in server.conf (here one
    // that does not answer: the program's own box then waits).
    void launcherStartsProgramInDataFolder()
    {
#ifdef Q_OS_LINUX
        QFETCH(bool, server);
        QTemporaryDir data;
        if (server) {
            QVERIFY(QDir(data.path()).mkpath("db"));
            QFile conf(data.filePath("db/server.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("host=127.0.0.1 port=1 dbname=gongzi connect_timeout=2\n");
        } else {
            QVERIFY(run(bin("quenlow-db"), {"init", data.path()}).code == 0);
        }
        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUENLOW_DATA", data.path());
        launcher.setProcessEnvironment(env);
        launcher.start(bin("quenlow-launch"), {});
        QVERIFY(launcher.waitForStarted());
        const QString proc = QString("/proc/%1/").arg(launcher.processId());
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(proc + "exe").symLinkTarget(), QFileInfo(bin("quenlow")).canonicalFilePath(), 20000);
        QCOMPARE(QFileInfo(proc + "cwd").symLinkTarget(), QFileInfo(data.path()).canonicalFilePath());
        QTest::qWait(1000);
        QCOMPARE(launcher.state(), QProcess::Running);
        launcher.kill();
        launcher.waitForFinished();
        QCOMPARE(QDir(data.filePath("db")).exists("db.mdb"), !server);
#else
        QSKIP("reads the started process's folder from /proc");
#endif
    }
};

QTEST_MAIN(TestInstall)
#include "test_install.moc"
