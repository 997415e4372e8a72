#include "app/launcher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "controls/prompter.h"
#include "data/unit2.h"

namespace qu {

QString launcherDataFolder(const QStringList& arguments, const QProcessEnvironment& env)
{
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

}  // namespace qu
