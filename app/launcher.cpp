/*
 * Picks a data folder, makes sure a database or server configuration is there, then hands over to
 * the main program. runLauncher drives the steps: launcherDataFolder yields an absolute path,
 * prepareDataFolder may run the database tool on it, and the working directory changes before the
 * program starts. A false result from prepareDataFolder ends the launch with its box already
 * shown.
 */
#include "app/launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstring>

#include "app/startup.h"
#include "controls/prompter.h"
#include "data/unit2.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace qu {

QString launcherDataFolder(const QStringList& arguments, const QProcessEnvironment& env)
{
    // A relative folder is resolved against the launcher's starting directory: "pay" from /srv
    // gives /srv/pay. An empty argument falls through to the variable.
    if (!arguments.isEmpty() && !arguments.first().isEmpty()) return QDir(arguments.first()).absolutePath();
    const QString fromEnv = env.value(QStringLiteral("QUENLOW_DATA"));
    if (!fromEnv.isEmpty()) return QDir(fromEnv).absolutePath();
    return QDir::home().filePath(QStringLiteral("Quenlow"));
}

bool prepareDataFolder(const QString& dir, const QString& dbTool)
{
    // A database file, or the server that server.conf beside it names.
    const QFileInfo file(QDir(dir).filePath(TDataModule2::defaultPath()));
    if (file.exists() || QFileInfo::exists(file.dir().filePath(QStringLiteral("server.conf")))) return true;
    const QString shown = QDir::toNativeSeparators(dir);
    if (!prompter().confirm(QStringLiteral("数据文件夹 %1 中还没有工资数据库。\n现在在这里建立一个空的数据库吗？").arg(shown))) {
        prompter().infoWithDetail(QStringLiteral("没有建立数据库，程序没有启动。"),
                                  QStringLiteral("数据文件夹：%1").arg(shown));
        return false;
    }
    QProcess init;
    init.start(dbTool, {QStringLiteral("init"), dir});
    QString reason;
    // These waits block without an event loop: up to 10 seconds for the tool to start, then 60 for
    // it to finish.
    if (!init.waitForStarted(10000)) {
        reason = QStringLiteral("无法启动 %1").arg(QDir::toNativeSeparators(dbTool));
    } else {
        init.waitForFinished(60000);
        if (init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0)
            reason = QString::fromLocal8Bit(init.readAllStandardError()).trimmed();
    }
    if (!reason.isEmpty()) {
        prompter().infoWithDetail(QStringLiteral("建立数据库失败：%1").arg(reason), QStringLiteral("程序没有启动。"));
        return false;
    }
    return true;
}

int runLauncher(int argc, char** argv)
{
    QApplication app(argc, argv);
    initApplication();
    const QString bin = QCoreApplication::applicationDirPath();
    const QString dir = launcherDataFolder(QCoreApplication::arguments().mid(1), QProcessEnvironment::systemEnvironment());
    if (!prepareDataFolder(dir, QDir(bin).filePath(QStringLiteral("quenlow-db")))) return 0;
    const QString program = QDir(bin).filePath(QStringLiteral("quenlow"));
    const QString notStarted = QStringLiteral("程序没有启动。");
    // The program finds its database relative to the working directory, which execv keeps, so this
    // must come first.
    if (!QDir::setCurrent(dir)) {
        prompter().infoWithDetail(QStringLiteral("无法进入数据文件夹 %1").arg(QDir::toNativeSeparators(dir)), notStarted);
        return 1;
    }
#ifndef Q_OS_WIN
    // The program takes this process's place, so its exit code is ours.
    const QByteArray path = QFile::encodeName(program);
    // Only the program's path is passed on, not the folder argument; execv needs the closing null.
    char* const args[] = {const_cast<char*>(path.constData()), nullptr};
    // Returns only on failure, with the cause in errno.
    execv(path.constData(), args);
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    prompter().infoWithDetail(QStringLiteral("无法启动 %1：%2").arg(program, why), notStarted);
    return 1;
#else
    // Success means the program was started; its exit code is not awaited.
    if (QProcess::startDetached(program, {}, dir)) return 0;
    prompter().infoWithDetail(QStringLiteral("无法启动 %1").arg(QDir::toNativeSeparators(program)), notStarted);
    return 1;
#endif
}

}  // namespace qu
