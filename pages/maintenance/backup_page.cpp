// "备份数据库": asks for the backup file (by default a name with the date
// and time in the home folder) and copies the open database there: a file
// with SQLite's online backup, which is consistent while other copies of
// the program write; a server database into a new file by the checked
// table copy.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <exception>

#include "data/backup.h"
#include "data/unit2.h"
#include "pages/maintenance/backup_part.h"

namespace qu {

void BackupPart::buildBackupButton(QTabWidget* pageControl)
{
    Button18 = new QPushButton(QStringLiteral("备份数据库"), pageControl);
    Button18->setObjectName(QStringLiteral("Button18"));
    Button18->setFixedSize(110, 28);
    // Out of the Tab and Enter order of the two pages.
    Button18->setFocusPolicy(Qt::ClickFocus);
    pageControl->setCornerWidget(Button18, Qt::TopRightCorner);
    wire(Button18, &QPushButton::clicked, &BackupPart::Button18Click);
}

void BackupPart::Button18Click()
{
    const QString target =
        prompter().saveFile(QStringLiteral("备份数据库"), QDir::home().filePath(defaultBackupName(QDateTime::currentDateTime())),
                            QStringLiteral("工资数据库 (*.mdb);;所有文件 (*)"));
    if (target.isEmpty()) return;
    try {
        backupOpenDatabase(data().ADOConnection1->store(), target);
    } catch (const std::exception& e) {
        prompter().info(QStringLiteral("备份失败：") + QString::fromUtf8(e.what()));
        return;
    }
    prompter().info(QStringLiteral("数据库已备份到：") + QDir::toNativeSeparators(target));
}

}  // namespace qu
