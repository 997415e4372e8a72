// Runs the database tool quenlow-db as a separate process, as a user would.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qu::test {

struct RunResult {
    // Stays -1 when the tool could not start, ran over the time limit or crashed; in the first two
    // cases err holds the reason.
    int exitCode = -1;
    QString out, err;
};

inline RunResult runTool(const QStringList& args, const QString& workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(QStringLiteral(QUENLOW_DB_TOOL), args);
    RunResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(300000)) {
        p.kill();
        // Lets the killed process end before p is destroyed.
        p.waitForFinished();
        r.err = QStringLiteral("tool did not run: ") + p.errorString();
        return r;
    }
    // exitCode() means nothing after a crash.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace qu::test
