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

// A database with `seed` run on it, a dataset on `table` opened through
// the program's own connection, and a page part on the frame.
struct Rig {
    Rig(const char* table, const char* seed = nullptr)
    {
        if (seed) db.exec(seed);
        conn.open(db.path());
        query.SQL().append(QStringLiteral("select * from ") + QString::fromUtf8(table));
        query.Open();
    }
    TempDb db;
    TADOConnection conn;
    TADOQuery query{QStringLiteral("q"), &conn};
    Frame frame;
    Part part{frame};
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
    Rig r("员工表");
    TADOQuery& q = r.query;
    const bool stored = r.part.postRecord(
        &q,
        [&]() -> std::optional<QStringList> {
            q.Append();
            q.FieldByName("电话号码").SetAsString("13800000000");
            if (q.FieldByName("姓名").SetAsString(QString(300, u'王'))) return QStringList{"“姓名”"};
            return QStringList{};
        },
        kDone, kFailed);
    QVERIFY(stored);
    QCOMPARE(r.db.scalar("select length(姓名) || '|' || 电话号码 from 员工表"), QString("255|13800000000"));
    QCOMPARE(r.frame.notes, QStringList{"“姓名” 太长，只保存了前 255 个字符"});
    QCOMPARE(r.frame.boxes_.texts(), QStringList{kDone});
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
    Rig r("信息表");
    TADOQuery& q = r.query;
    const bool stored = r.part.postRecord(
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
    QCOMPARE(r.db.scalar("select count(*) from 信息表"), QString("0"));
    QCOMPARE(r.frame.boxes_.texts(), refused ? QStringList{} : QStringList{kFailed});
    QCOMPARE(q.State(), DataSetState::Browse);
    QCOMPARE(q.RecordCount(), 0);
    QVERIFY(r.frame.notes.isEmpty());
}

// Another copy deleted the row being changed: the store refuses the post,
// the failure message comes, nothing is written and the change is dropped.
void TestWritePath::postRefusedByTheStore()
{
    Rig r("员工表", "INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1')");
    TADOQuery& q = r.query;
    r.db.exec("DELETE FROM 员工表");
    const bool stored = r.part.postRecord(
        &q,
        [&]() -> std::optional<QStringList> {
            q.Edit();
            q.FieldByName("姓名").SetAsString("李四");
            return QStringList{};
        },
        QStringLiteral("员工信息修改成功！"), QStringLiteral("员工信息修改失败！"));
    QVERIFY(!stored);
    QCOMPARE(r.frame.boxes_.texts(), QStringList{"员工信息修改失败！"});
    QCOMPARE(r.db.scalar("select count(*) from 员工表"), QString("0"));
    QCOMPARE(q.State(), DataSetState::Browse);
}

void TestWritePath::deleteToldAsItWent()
{
    Rig r("员工表", "INSERT INTO 员工表 (姓名, 电话号码) VALUES ('张三', '1'), ('李四', '2')");
    QVERIFY(r.part.deleteRecord(&r.query, QStringLiteral("删除成功"), QStringLiteral("删除失败")));
    QCOMPARE(r.db.rows("select 姓名 from 员工表"), QStringList{"李四"});
    // The other row is gone by another copy's hand by now: refused, told.
    r.db.exec("DELETE FROM 员工表");
    QVERIFY(!r.part.deleteRecord(&r.query, QStringLiteral("删除成功"), QStringLiteral("删除失败")));
    QCOMPARE(r.frame.boxes_.texts(), (QStringList{"删除成功", "删除失败"}));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestWritePath t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_write_path.moc"
