// The Debian package as a clerk's machine gets it: cpack makes it from this
// build, lintian finds no error in it, apt installs it, the installed
// quenlow-db makes a database and the installed program opens it
// (offscreen); the package is purged afterwards.
//
// It installs into this machine, so it runs as root only (as in CI), one
// run at a time machine-wide, and leaves a quenlow package it did not
// install alone.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

struct Run {
    int code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 240000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DEBIAN_FRONTEND", "noninteractive");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out: " + program + "\n" + QString::fromUtf8(p.readAll())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

bool installed() { return run("dpkg-query", {"-W", "-f=${Status}", "quenlow"}).out.contains("installed"); }

}  // namespace

class TestDebPackage : public QObject {
    Q_OBJECT
private slots:
    void buildCheckInstallStart();
};

void TestDebPackage::buildCheckInstallStart()
{
    if (geteuid() != 0) QSKIP("installs the package into this machine: root only");
    for (const char* tool : {"cpack", "lintian", "apt-get", "dpkg-shlibdeps"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    QLockFile lock(QDir::temp().filePath("quenlow-deb-package-test.lock"));
    lock.setStaleLockTime(0);
    QVERIFY(lock.lock());
    if (installed()) QSKIP("a quenlow package is installed on this machine: left alone");

    // Made from this build.
    QTemporaryDir out;
    Run r = run("cpack", {"-G", "DEB", "-B", out.path(), "--config", QUENLOW_BUILD_DIR "/CPackConfig.cmake"});
    QVERIFY2(r.code == 0, qPrintable(r.out));
    const QString deb = out.filePath("quenlow_2.0.0_amd64.deb");
    QVERIFY2(QFileInfo::exists(deb), qPrintable(r.out));

    // Its contents and dependencies.
    r = run("dpkg-deb", {"-c", deb});
    QCOMPARE(r.code, 0);
    for (const char* file : {"./usr/bin/quenlow", "./usr/bin/quenlow-db", "./usr/bin/quenlow-launch",
                             "./usr/share/applications/quenlow.desktop",
                             "./usr/share/icons/hicolor/48x48/apps/quenlow.png",
                             "./usr/share/icons/hicolor/scalable/apps/quenlow.svg",
                             "./usr/share/doc/quenlow/copyright", "./usr/share/doc/quenlow/changelog.gz"})
        QVERIFY2(r.out.contains(QString(" %1\n").arg(file)), file);
    r = run("dpkg-deb", {"-f", deb, "Depends"});
    for (const char* dependency : {"libqt6widgets6", "libsqlite3-0", "libpq5", "qt6-qpa-plugins",
                                   "qt6-translations-l10n", "fonts-noto-cjk"})
        QVERIFY2(r.out.contains(dependency), qPrintable(dependency + (": " + r.out)));

    // No error by Debian's rules.
    r = run("lintian", {"--fail-on", "error", deb});
    QVERIFY2(r.code == 0, qPrintable(r.out));
    QVERIFY2(!r.out.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)), qPrintable(r.out));

    // Installed as a user installs it, and purged whatever happens next.
    r = run("apt-get", {"install", "-y", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=120", deb});
    struct Purge {
        ~Purge() { run("dpkg", {"--purge", "quenlow"}); }
    } purge;
    QVERIFY2(r.code == 0, qPrintable(r.out));
    QVERIFY(installed());

    // The installed tool makes a database; the installed program opens it.
    QTemporaryDir data;
    r = run("/usr/bin/quenlow-db", {"init", data.path()});
    QVERIFY2(r.code == 0, qPrintable(r.out));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(data.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start("/usr/bin/quenlow", {});
    QVERIFY(program.waitForStarted());
    // It holds the database open and is still running: no failure box.
    const QString file = QFileInfo(data.filePath("db/db.mdb")).canonicalFilePath();
    const QString fds = QString("/proc/%1/fd").arg(program.processId());
    auto holdsFile = [&] {
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds + "/" + fd) == file) return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holdsFile(), 20000);
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    const QString said = QString::fromUtf8(program.readAll());
    QVERIFY2(!said.contains("数据库"), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestDebPackage)
#include "test_deb_package.moc"
