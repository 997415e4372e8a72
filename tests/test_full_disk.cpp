// A disk that fills up, for real (a small tmpfs): an export, a backup and a
// save each fail with the reason as their message says it, leave the file
// from before byte for byte as it was and no half-written file beside it,
// and work again once there is room.
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QtTest>

#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/numeric_edit.h"
#include "data/unit2.h"
#include "data/value.h"
#include "export/wage_print.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::FullDisk;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The files in `dir` but the disk's own filler.
QStringList filesIn(const QString& dir)
{
    QStringList out = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    out.removeAll(".filler");
    return out;
}

const QString kDiskFull = QStringLiteral("磁盘空间已满");

}  // namespace

class TestFullDisk : public QObject {
    Q_OBJECT
    QByteArray oldHome_;

private slots:
    void initTestCase() { oldHome_ = qgetenv("HOME"); }
    void cleanup() { qputenv("HOME", oldHome_); }

    // The last block of a small sheet stays in the write buffer until the
    // end, so a disk with a little room left fails only at the final flush.
    void exportOnFullDiskKeepsEarlierFile_data()
    {
        QTest::addColumn<int>("leftBytes");
        QTest::newRow("nothing left") << 0;
        QTest::newRow("a few kilobytes left") << 4096;
    }
    void exportOnFullDiskKeepsEarlierFile()
    {
        QFETCH(int, leftBytes);
        FullDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
        TempDb db;
        std::string rows;
        for (int i = 0; i < 200; ++i)
            rows += std::string(i ? "," : "") + "('型号" + std::to_string(i) + "','工序',1.25)";
        db.exec("insert into 单价表(型号,工序,单价) values " + rows);
        RunningProgram app(db);
        QVERIFY(app.started());
        qputenv("HOME", disk.path().toUtf8());
        const QString file = disk.path() + "/单价表.xls";
        const QByteArray before(12373, 'e');
        put(file, before);
        disk.fill(leftBytes);

        app.focusOn(app.form()->Edit1);
        QTest::mouseClick(app.form()->Button10, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), QString("单价表导出失败，请检查。"));
        const QString detail = app.boxes().shown.back().detail;
        QVERIFY2(detail.startsWith("无法写入文件 " + QDir::toNativeSeparators(file) + "：" + kDiskFull), qPrintable(detail));
        QCOMPARE(contents(file), before);
        QCOMPARE(filesIn(disk.path()), QStringList{"单价表.xls"});

        disk.empty();
        app.boxes().clear();
        QTest::mouseClick(app.form()->Button10, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), "单价表成功导出到 " + disk.path() + " 下 文件名：单价表.xls");
        QVERIFY(contents(file).size() > 200 * 40);
        QCOMPARE(filesIn(disk.path()), QStringList{"单价表.xls"});
    }

    // A printed list written to a PDF file: the same for its earlier file.
    void pdfOnFullDiskKeepsEarlierFile()
    {
        FullDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
        const QString file = disk.path() + "/工资表.pdf";
        const QByteArray before(9000, 'p');
        put(file, before);
        disk.fill(4096);
        QString error;
        try {
            writePdf(file, [](QPagedPaintDevice* d) {
                QPainter p(d);
                for (int i = 0; i < 200; ++i) p.drawText(100, 100 + i * 40, QString("王芳 第 %1 行 工资 15.000").arg(i));
            });
        } catch (const ExportError& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith("无法写入文件 " + QDir::toNativeSeparators(file) + "：" + kDiskFull), qPrintable(error));
        QCOMPARE(contents(file), before);
        QCOMPARE(filesIn(disk.path()), QStringList{"工资表.pdf"});
    }

    // 备份数据库 into a full disk: the earlier backup of that name stays.
    void backupOnFullDiskKeepsEarlierFile()
    {
        FullDisk disk(1024);
        if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
        TempDb db;
        std::string rows;
        for (int i = 0; i < 3000; ++i)
            rows += std::string(i ? "," : "") + "('2017-12-01','王芳','A','B'," + std::to_string(i) + ",1,1,'备注备注备注')";
        db.exec("insert into 信息表(日期,姓名,型号,工序,合格数量,单价,金额,备注) values " + rows);
        RunningProgram app(db);
        QVERIFY(app.started());
        const QString target = disk.path() + "/备份.mdb";
        const QByteArray before(40000, 'b');
        put(target, before);
        disk.fill(20000);

        app.boxes().fileAnswers.push_back(target);
        QTest::mouseClick(app.form()->Button18, Qt::LeftButton);
        QVERIFY2(app.boxes().last().startsWith("备份失败：") && app.boxes().last().contains(kDiskFull),
                 qPrintable(app.boxes().last()));
        QCOMPARE(contents(target), before);
        QCOMPARE(filesIn(disk.path()), QStringList{"备份.mdb"});

        disk.empty();
        app.boxes().fileAnswers.push_back(target);
        QTest::mouseClick(app.form()->Button18, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), "数据库已备份到：" + QDir::toNativeSeparators(target));
        QCOMPARE(filesIn(disk.path()), QStringList{"备份.mdb"});
    }

    // 添加 on a full disk: told as failed with the reason, nothing stored;
    // the same entry saves once there is room.
    void saveOnFullDiskSaysWhy()
    {
        FullDisk disk;
        if (!disk.mounted()) QSKIP(qPrintable(disk.why()));
        TempDb db(disk.path());
        db.exec("INSERT INTO 员工表 (姓名) VALUES ('王芳')");
        RunningProgram app(db);
        QVERIFY(app.started());
        TForm1* f = app.form();
        app.focusOn(f->DateTimePicker1);
        auto enter = [f] {
            f->DateTimePicker1->setDate(QDate(2017, 12, 18));
            f->RzComboBox2->setEditText("王芳");
            f->RzComboBox3->setEditText("A100");
            f->RzComboBox4->setEditText("锁边");
            f->RzNumericEdit2->setText("10");
            f->RzNumericEdit3->setText("1.5");
            f->RzNumericEdit4->setText("15.000");
            f->Edit3->setText(QString(3000, QChar(0x5907)));  // enough to need a new page of the log
        };
        enter();
        disk.fill();
        QTest::mouseClick(f->Button5, Qt::LeftButton);
        QCOMPARE(app.boxes().last(), QString("信息保存失败！请检查信息录入。"));
        QCOMPARE(app.boxes().shown.back().detail, QString("磁盘空间已满，没有写入。请腾出磁盘空间后再试。"));
        disk.empty();
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("0"));

        app.boxes().clear();
        enter();
        QTest::mouseClick(f->Button5, Qt::LeftButton);
        QCOMPARE(app.boxes().texts(), QStringList{"保存成功！"});
        QCOMPARE(db.scalar("select count(*) from 信息表"), QString("1"));
    }
};

QTEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
