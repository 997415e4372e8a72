// quenlow-launch: starts quenlow in its data folder (the first argument,
// else $QUENLOW_DATA, else ~/Quenlow), offering on the first start to
// create an empty database there with quenlow-db. The desktop entry runs it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "app/launcher.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlow"));
    const QString bin = QCoreApplication::applicationDirPath();
    const QString dir = qu::launcherDataFolder(QCoreApplication::arguments().mid(1),
                                               QProcessEnvironment::systemEnvironment());
    if (!qu::prepareDataFolder(dir, QDir(bin).filePath(QStringLiteral("quenlow-db")))) return 0;
    const QString program = QDir(bin).filePath(QStringLiteral("quenlow"));
    if (!QDir::setCurrent(dir)) return 1;
#ifndef Q_OS_WIN
    // The program takes this process's place, so its exit code is ours.
    const QByteArray path = QFile::encodeName(program);
    char* const args[] = {const_cast<char*>(path.constData()), nullptr};
    execv(path.constData(), args);
    return 1;
#else
    return QProcess::startDetached(program, {}, dir) ? 0 : 1;
#endif
}
