// The entry pages' one write path (PagePart::postRecord, deleteRecord) on a
// real database file: the page's success message only once the row is
// stored, its failure message (with the store's reason) only when nothing
// was, a refusal of the page's own told by the page alone, and the pending
// row dropped whenever the write did not happen.
#include <QApplication>
#include <QtTest>

#include "data/dataset.h"
#include "pages/page_part.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::TempDb;

namespace {

// The window as a page part sees it: boxes answered by the stand-in,
// status notes kept.
class Frame : public PageFrame {
public:
    TDataModule2& dataModule() override { throw DatabaseError("没有打开数据模块。"); }
    Prompter& boxes() override { return boxes_; }
    QObject* connectionOwner() override { return &owner_; }
    void statusNote(const QString& text) override { notes << text; }

    ScriptedPrompter boxes_;
    QObject owner_;
    QStringList notes;
};

class Part : public PagePart {
public:
    explicit Part(Frame& frame) : PagePart(frame) {}
    using PagePart::deleteRecord;
    using PagePart::postRecord;
};

const QString kDone = QStringLiteral("员工信息保存成功！");
const QString kFailed = QStringLiteral("员工信息保存失败！请检查。");

}  // namespace

class TestWritePath : public QObject {
    Q_OBJECT
private slots:
    void storedThenTold();
    void failureBeforeThePostWritesNothing_data();
    void failureBeforeThePostWritesNothing();
    void postRefusedByTheStore();
    void deleteToldAsItWent();
};

// A stored add: the row is in the file, the cut field named, then the
// success box; the dataset is back to browsing on the new row.
void TestWritePath::storedThenTold()
{
    TempDb db;
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("ADOQuery4_yuangong", &c);
    q.SQL().append("select * from 员工表");
    q.Open();
    Frame frame;
    Part part(frame);
    const bool stored = part.postRecord(
        &q,
        [&]() -> std::optional<QStringList> {
            q.Append();
            q.FieldByName("电话号码").SetAsString("13800000000");
            if (q.FieldByName("姓名").SetAsString(QString(300, u'王'))) return QStringList{"“姓名”"};
            return QStringList{};
        },
        kDone, kFailed);
    QVERIFY(stored);
    QCOMPARE(db.scalar("select length(姓名) || '|' || 电话号码 from 员工表"), QString("255|13800000000"));
    QCOMPARE(frame.notes, QStringList{"“姓名” 太长，只保存了前 255 个字符"});
    QCOMPARE(frame.boxes_.texts(), QStringList{kDone});
    QCOMPARE(q.State(), DataSetState::Browse);
    QCOMPARE(q.RecordCount(), 1);
}

void TestWritePath::failureBeforeThePostWritesNothing_data()
{
    QTest::addColumn<bool>("refused");  // the page refused (said why itself), or a field failed
    QTest::newRow("a field's text is no number") << false;
    QTest::newRow("the page refused the record") << true;
}

// Nothing reaches the file; a failure gets the page's failure message, a
// refusal no second message; either way the pending row is dropped.
void TestWritePath::failureBeforeThePostWritesNothing()
{
    QFETCH(bool, refused);
    TempDb db;
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("ADOQuery2_xinxi", &c);
    q.SQL().append("select * from 信息表");
    q.Open();
    Frame frame;
    Part part(frame);
    const bool stored = part.postRecord(
        &q,
        [&]() -> std::optional<QStringList> {
            q.Append();
            q.FieldByName("姓名").SetAsString("张三");
            if (refused) return std::nullopt;
            q.FieldByName("合格数量").SetAsString("十二");  // fails: no number
            return QStringList{};
        },
        kDone, kFailed);
    QVERIFY(!stored);
    QCOMPARE(db.scalar("select count(*) from 信息表"), QString("0"));
    QCOMPARE(frame.boxes_.texts(), refused ? QStringList{} : QStringList{kFailed});
    QCOMPARE(q.State(), DataSetState::Browse);
    QCOMPARE(q.RecordCount(), 0);
    QVERIFY(frame.notes.isEmpty());
}

// Another copy deleted the row being changed: the store refuses the post,
// the failure message comes, nothing is written and the change is dropped.
void TestWritePath::postRefusedByTheStore()
{
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1')");
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("ADOQuery4_yuangong", &c);
    q.SQL().append("select * from 员工表");
    q.Open();
    db.exec("DELETE FROM 员工表");
    Frame frame;
    Part part(frame);
    const bool stored = part.postRecord(
        &q,
        [&]() -> std::optional<QStringList> {
            q.Edit();
            q.FieldByName("姓名").SetAsString("李四");
            return QStringList{};
        },
        QStringLiteral("员工信息修改成功！"), QStringLiteral("员工信息修改失败！"));
    QVERIFY(!stored);
    QCOMPARE(frame.boxes_.texts(), QStringList{"员工信息修改失败！"});
    QCOMPARE(db.scalar("select count(*) from 员工表"), QString("0"));
    QCOMPARE(q.State(), DataSetState::Browse);
}

void TestWritePath::deleteToldAsItWent()
{
    TempDb db;
    db.exec("INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1'), ('李四', '2')");
    TADOConnection c;
    c.open(db.path());
    TADOQuery q("ADOQuery4_yuangong", &c);
    q.SQL().append("select * from 员工表");
    q.Open();
    Frame frame;
    Part part(frame);
    QVERIFY(part.deleteRecord(&q, QStringLiteral("删除成功"), QStringLiteral("删除失败")));
    QCOMPARE(db.rows("select 姓名 from 员工表"), QStringList{"李四"});
    // The other row is gone by another copy's hand by now: refused, told.
    db.exec("DELETE FROM 员工表");
    QVERIFY(!part.deleteRecord(&q, QStringLiteral("删除成功"), QStringLiteral("删除失败")));
    QCOMPARE(frame.boxes_.texts(), (QStringList{"删除成功", "删除失败"}));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestWritePath t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_write_path.moc"
