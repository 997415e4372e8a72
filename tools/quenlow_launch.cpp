// quenlow-launch: starts quenlow in its data folder (the first argument,
// else $QUENLOW_DATA, else ~/Quenlow), offering on the first start to
// create an empty database there with quenlow-db. The desktop entry runs it.
// Whenever it ends without starting the program, a box says why.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>

#include "app/launcher.h"
#include "app/startup.h"
#include "controls/prompter.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's title, Chinese boxes and dates.
    qu::initApplication();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString dir = qu::launcherDataFolder(QCoreApplication::arguments().mid(1),
                                               QProcessEnvironment::systemEnvironment());
    if (!qu::prepareDataFolder(dir, QDir(bin).filePath(QStringLiteral("quenlow-db")))) return 0;
    const QString program = QDir(bin).filePath(QStringLiteral("quenlow"));
    const QString notStarted = QStringLiteral("程序没有启动。");
    if (!QDir::setCurrent(dir)) {
        qu::prompter().infoWithDetail(QStringLiteral("无法进入数据文件夹 %1").arg(QDir::toNativeSeparators(dir)),
                                      notStarted);
        return 1;
    }
#ifndef Q_OS_WIN
    // The program takes this process's place, so its exit code is ours.
    const QByteArray path = QFile::encodeName(program);
    char* const args[] = {const_cast<char*>(path.constData()), nullptr};
    execv(path.constData(), args);
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    qu::prompter().infoWithDetail(QStringLiteral("无法启动 %1：%2").arg(program, why), notStarted);
    return 1;
#else
    if (QProcess::startDetached(program, {}, dir)) return 0;
    qu::prompter().infoWithDetail(QStringLiteral("无法启动 %1").arg(QDir::toNativeSeparators(program)), notStarted);
    return 1;
#endif
}
