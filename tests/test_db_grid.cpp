// The data grid against a real wage database file: highlight and current
// row both ways, columns designed and built from the result, Ctrl+Delete,
// the find dialog, footers with exact sums.
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QAbstractItemModelTester>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/stored_number.h"
#include "tests/scripted_prompter.h"
#include "tests/testsupport.h"

using namespace qu;

namespace {

// The wage database fixture with the grid tests' own ways to fill it.
class TestDb : public qu::test::TempDb {
public:
    // Numbers are given as decimal texts, "" for null; decimals are stored
    // as ten-thousandths.
    void addPiece(const char* date, const char* name, const char* qty, const char* amount, const char* model = "M1",
                  const char* step = "S1")
    {
        // The statement is prepared, stepped once and finalized for this one record, so each call
        // commits by itself unless the caller has opened a transaction with exec("BEGIN").
        sqlite3_stmt* st = insertStatement();
        bindPiece(st, date, name, qty, amount, model, step);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }

    // `n` equal records in one transaction.
    void addPieces(int n, const char* qty, const char* amount)
    {
        // Without the surrounding transaction SQLite would commit after each insert, which would
        // make the million-row test far too slow.
        exec("BEGIN");
        sqlite3_stmt* st = insertStatement();
        for (int i = 0; i < n; ++i) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset must come before bindPiece. On the first pass it does nothing.
            sqlite3_reset(st);
            bindPiece(st, "2017-01-05", "张三", qty, amount, "M1", "S1");
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        exec("COMMIT");
    }

    // Adds one unit price straight to the file. The price goes through bindUnits with four
    // decimals, the same way an amount does.
    void addPrice(const char* model, const char* step, const char* price)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle(), "INSERT INTO 单价表 (型号, 工序, 单价) VALUES (?, ?, ?)", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, model, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, step, -1, SQLITE_TRANSIENT);
        bindUnits(st, 3, price, 4);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }

    // Counts through the fixture's own handle, so the answer is what the file holds and not what a
    // dataset has loaded. The table name is joined into the SQL because a parameter cannot stand
    // for an identifier; pass a literal name.
    int count(const char* table)
    {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        sqlite3_prepare_v2(handle(), sql.c_str(), -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    }

    // The names in _id order, read past the dataset. Tests compare this with the grid to prove
    // that a delete did or did not reach the file.
    QStringList names()
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle(), "SELECT 姓名 FROM 信息表 ORDER BY _id", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    }

private:
    // Prepares the insert shared by addPiece and addPieces; the caller owns the statement and must
    // finalize it. 单价 is fixed to NULL and 备注 to an empty text, so six placeholders remain for
    // bindPiece to fill.
    sqlite3_stmt* insertStatement()
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(handle(),
                           "INSERT INTO 信息表 (日期, 姓名, 型号, 工序, 合格数量, 单价, 金额, 备注) "
                           "VALUES (?, ?, ?, ?, ?, NULL, ?, '')",
                           -1, &st, nullptr);
        return st;
    }
    // Parameter numbers follow the order of the placeholders in insertStatement: date, name,
    // model, step, quantity, amount. The C++ argument order differs, with model and step last, so
    // change both places together.
    void bindPiece(sqlite3_stmt* st, const char* date, const char* name, const char* qty, const char* amount,
                   const char* model, const char* step)
    {
        sqlite3_bind_text(st, 1, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, model, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, step, -1, SQLITE_TRANSIENT);
        // Quantities are whole, hence scale 0; amounts below carry four decimals.
        bindUnits(st, 5, qty, 0);
        bindUnits(st, 6, amount, 4);
    }
    // Turns a decimal text into the value the database column gets. The text becomes a count of
    // the smallest unit, so "12.5" at scale 4 is 125000, and storedForm then picks the integer or
    // the real form of that count.
    static void bindUnits(sqlite3_stmt* st, int i, const char* text, int scale)
    {
        // An empty text means null, not zero. The footer tests depend on the difference, since
        // nulls are skipped in a sum.
        if (!*text) {
            sqlite3_bind_null(st, i);
            return;
        }
        // As the program stores numbers: whole as an integer, else a real.
        int64_t units = 0;
        StoredNumber n;
        // The short circuit matters: units is filled only if toUnits succeeds, and storedForm
        // reads it. A bad number aborts the whole run, so a typing mistake in the test data cannot
        // pass for a grid failure.
        if (!Decimal::parse(text)->toUnits(scale, &units) || !storedForm(units, scale, &n)) qFatal("bad number");
        if (n.whole) sqlite3_bind_int64(st, i, n.integer);
        else sqlite3_bind_double(st, i, n.real);
    }
};

// A database, the piece-record dataset on it and a grid showing it.
struct Rig {
    // Opens the connection and stores the statement, but runs nothing and binds nothing. A test
    // can therefore still add rows, design columns and choose when to call setDataSource and
    // open().
    explicit Rig(const char* sql = "select * from 信息表")
    {
        conn.open(db.path());
        query = std::make_unique<TADOQuery>(QStringLiteral("ADOQuery2_xinxi"), &conn);
        source = std::make_unique<TDataSource>(QStringLiteral("DataSource2_xinxi"), query.get());
        query->SQL().append(QString::fromUtf8(sql));
        grid = std::make_unique<DBGrid>();
        grid->setObjectName(QStringLiteral("DBGrid2"));
        grid->resize(700, 400);
    }
    void open() { query->Open(); }
    // Replaces the statement on the same dataset object. The grid stays bound throughout, so it
    // sees a close followed by an open with possibly different fields.
    void requery(const char* sql)
    {
        query->Close();
        query->SQL().clear();
        query->SQL().append(QString::fromUtf8(sql));
        query->Open();
    }
    // Mouse clicks and visualRect need a laid-out window, so tests that use them check this result
    // first. It is false if the window is not exposed before Qt's timeout.
    bool show()
    {
        grid->show();
        return QTest::qWaitForWindowExposed(grid.get());
    }
    QTableView* view() const { return grid->view(); }
    QAbstractItemModel* model() const { return grid->view()->model(); }
    // The point is in viewport coordinates, which is what mouse events sent to view()->viewport()
    // expect. The row is a dataset row, since the index is taken at the model's top level.
    QPoint cellCenter(int row, int column) const
    {
        return view()->visualRect(model()->index(row, column)).center();
    }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    // The row header's text: "▶" on the current record and empty on the others.
    QString indicator(int row) const { return model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(); }
    // The order fixes the column numbers that tests use directly: 姓名 is 1, 合格数量 is 4 and 金额 is 6.
    // Inserting a column here shifts those numbers.
    void addDetailColumns()
    {
        for (const char* f : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
            grid->addColumn(QString::fromUtf8(f), 100);
    }
    // Columns 1, 4 and 6 match the order in addDetailColumns. The sums stay blank until
    // setSumListActive(true) is called.
    void detailFooters()
    {
        grid->setFooterRowCount(1);
        grid->setFooter(1, DBGrid::FooterKind::Text, QStringLiteral("合计："));
        grid->setFooter(4, DBGrid::FooterKind::Sum);
        grid->setFooter(6, DBGrid::FooterKind::Sum);
    }
    // Adds a record through the dataset, so the grid is told about it. TestDb::addPiece writes to
    // the file behind the dataset's back and shows only after the next open.
    void appendPiece(const char* name, const char* qty, const char* amount)
    {
        query->Append();
        query->FieldByName(QStringLiteral("日期")).SetAsString(QStringLiteral("2017-01-09"));
        query->FieldByName(QStringLiteral("姓名")).SetAsString(QString::fromUtf8(name));
        query->FieldByName(QStringLiteral("合格数量")).SetAsString(QString::fromUtf8(qty));
        query->FieldByName(QStringLiteral("金额")).SetAsString(QString::fromUtf8(amount));
        query->Post();
    }

    // Members are destroyed in reverse order: the grid first, then the source, the query, the
    // connection and last the database. Each one goes before the object it was built on, so keep
    // this order.
    TestDb db;
    TADOConnection conn;
    std::unique_ptr<TADOQuery> query;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<DBGrid> grid;
};

// Several tests rely on these exact rows. "bob" at row 1 and "BOBBY" at row 3 serve the search,
// and the nulls in one amount and one quantity serve the footers, whose sums are 100 and 49.75.
void addFivePieces(TestDb& db)
{
    db.addPiece("2017-01-01", "Alice", "10", "12.5");
    db.addPiece("2017-01-02", "bob", "20", "30");
    db.addPiece("2017-01-03", "Carol", "30", "0.25");
    db.addPiece("2017-01-04", "BOBBY", "40", "");
    db.addPiece("2017-01-05", "Dave", "", "7");
}

}  // namespace

// Every test runs with a scripted prompter in place of real message boxes, so a question can be
// answered without a user and its kind and text checked afterwards. Each test builds its own Rig,
// hence its own database; only the prompter is shared.
class TestDBGrid : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before each data row, so what one
    // row was asked never counts in the next.
    void init()
    {
        prompts_.clear();
        previous_ = setPrompter(&prompts_);
    }
    // Qt Test also runs this after a failed check, so the earlier prompter comes back in that case
    // too.
    void cleanup() { setPrompter(previous_); }

    void clickMakesRowCurrentAndKeysMoveIt();
    void codeMovesHighlight();
    void doubleClickMakesRowCurrentFirst();
    void clickNeverScrolls_data();
    void clickNeverScrolls();
    void closedDatasetShowsNoRows();
    void designedColumnsShowExactlyThese();
    void columnsBuiltFromEachResult();
    void postedChangesUpdateRowsInPlace();
    void ctrlDelete_data();
    void ctrlDelete();
    void ctrlDeleteFailureGoesToErrorBox();
    void ctrlDeleteOnEmptyGridAsksNothing();
    void findDialog();
    void visibleColumnsFollowDraggedTitles();
    void sumFootersFollowEveryChange();
    void exactSums_data();
    void exactSums();
    void exactSumOverMillionRows();
    void sumFooterOfFieldResultLacks();
    void windowedMode_data();
    void windowedMode();
    void windowedResetMakesFewSections();
    void modelKeepsQtsRules_data();
    void modelKeepsQtsRules();

private:
    ScriptedPrompter prompts_;
    // The prompter that was installed before init(). It is not owned here, only handed back.
    Prompter* previous_ = nullptr;
};

// Checks one direction of the link: input on the view moves the dataset's current record. Record
// numbers start at 0, the same as grid rows.
void TestDBGrid::clickMakesRowCurrentAndKeysMoveIt()
{
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QSignalSpy clicks(r.grid.get(), &DBGrid::cellClicked);

    QCOMPARE(r.query->RecNo(), 0);
    QCOMPARE(r.grid->currentRow(), 0);
    QCOMPARE(r.indicator(0), QStringLiteral("▶"));

    QTest::mouseClick(r.view()->viewport(), Qt::LeftButton, {}, r.cellCenter(2, 1));
    QCOMPARE(r.query->RecNo(), 2);
    QCOMPARE(r.grid->currentRow(), 2);
    QVERIFY(r.view()->selectionModel()->isRowSelected(2, QModelIndex()));
    QCOMPARE(r.indicator(2), QStringLiteral("▶"));
    QCOMPARE(r.indicator(0), QString());
    QCOMPARE(clicks.count(), 1);
    // The signal's first argument is the column: the click was made on cell (2, 1), so it is 1.
    QCOMPARE(clicks.at(0).at(0).toInt(), 1);

    // A click on a title is no cell click.
    QHeaderView* titles = r.view()->horizontalHeader();
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                      QPoint(titles->sectionViewportPosition(3) + 10, titles->height() / 2));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(r.query->RecNo(), 2);

    // Keys start from the row clicked before, row 2. The title click above must not have moved it,
    // or all the following numbers would be off.
    QTest::keyClick(r.view(), Qt::Key_Down);
    QCOMPARE(r.query->RecNo(), 3);
    QTest::keyClick(r.view(), Qt::Key_End);
    QCOMPARE(r.query->RecNo(), 4);
    QCOMPARE(r.grid->currentRow(), 4);
    QTest::keyClick(r.view(), Qt::Key_Up);
    QCOMPARE(r.query->RecNo(), 3);
    QTest::keyClick(r.view(), Qt::Key_Home);
    QCOMPARE(r.query->RecNo(), 0);
    // All five rows fit in the 400-pixel grid, so one page down reaches the last row, 4. With a
    // lower grid it would stop earlier.
    QTest::keyClick(r.view(), Qt::Key_PageDown);
    QCOMPARE(r.query->RecNo(), 4);
    QTest::keyClick(r.view(), Qt::Key_PageUp);
    QCOMPARE(r.query->RecNo(), 0);
    QCOMPARE(r.indicator(0), QStringLiteral("▶"));
}

// The other direction: code moves the dataset and the grid follows. With 300 rows in a grid 400
// pixels high, row 250 can be seen only after scrolling.
void TestDBGrid::codeMovesHighlight()
{
    Rig r;
    r.db.addPieces(300, "1", "1");
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());

    // The highlight and the indicator must move at once, before any event is processed; only the
    // scrolling waits for the event loop.
    r.query->setRecNo(250);
    QCOMPARE(r.grid->currentRow(), 250);
    QVERIFY(r.view()->selectionModel()->isRowSelected(250, QModelIndex()));
    QCOMPARE(r.indicator(250), QStringLiteral("▶"));
    QCOMPARE(r.indicator(0), QString());
    // Scrolled into view once the event loop runs.
    QCoreApplication::processEvents();
    QVERIFY(r.view()->viewport()->rect().contains(r.cellCenter(250, 0)));

    r.query->First();
    QCOMPARE(r.grid->currentRow(), 0);
    r.query->Next();
    r.query->Next();
    QCOMPARE(r.grid->currentRow(), 2);
    QCoreApplication::processEvents();
    QVERIFY(r.view()->viewport()->rect().contains(r.cellCenter(2, 0)));

    // A walk while the grid is held leaves the highlight until the end.
    r.grid->beginUpdate();
    // Holds nest: the second call means that one endUpdate() is not enough. After the first the
    // highlight is still on row 2, and after the second it jumps to 299, where the walk ended.
    r.grid->beginUpdate();
    while (!r.query->Eof()) r.query->Next();
    QCOMPARE(r.grid->currentRow(), 2);
    r.grid->endUpdate();
    QCOMPARE(r.grid->currentRow(), 2);
    r.grid->endUpdate();
    QCOMPARE(r.grid->currentRow(), 299);
    QCOMPARE(r.indicator(299), QStringLiteral("▶"));
}

void TestDBGrid::doubleClickMakesRowCurrentFirst()
{
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    // The record number is taken inside the slot. Reading it after the double-click would not show
    // whether the row became current before or after the signal.
    int rowAtSignal = -1;
    QSignalSpy dbl(r.grid.get(), &DBGrid::doubleClicked);
    connect(r.grid.get(), &DBGrid::doubleClicked, this, [&] { rowAtSignal = r.query->RecNo(); });

    QTest::mouseDClick(r.view()->viewport(), Qt::LeftButton, {}, r.cellCenter(3, 2));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(rowAtSignal, 3);

    // Below the last row is still the data area: the signal comes, the row stays.
    const QPoint below(r.cellCenter(4, 2).x(), r.view()->viewport()->height() - 5);
    // Makes sure the point really lies under the last row; if the five rows filled the viewport,
    // the next check would test an ordinary cell instead.
    QVERIFY(!r.view()->indexAt(below).isValid());
    QTest::mouseDClick(r.view()->viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(dbl.count(), 2);
    QCOMPARE(r.query->RecNo(), 3);
}

// A click on any row in view, the partly shown last one included, picks it
// where it is: nothing scrolls between the two clicks of a double-click
// (the event loop runs between them, as under a window system), so the
// double-click acts on the row it was made on. Keys still bring the
// current row into view. With and without the window.
void TestDBGrid::clickNeverScrolls_data()
{
    QTest::addColumn<bool>("windowed");
    // The two cases differ in how a view row is addressed: by dataset row, or by its position
    // inside the window.
    QTest::newRow("rows of the view") << false;
    QTest::newRow("window over the rows") << true;
}

void TestDBGrid::clickNeverScrolls()
{
    QFETCH(bool, windowed);
    Rig r;
    auto name = [](int row) { return QStringLiteral("P%1").arg(row); };
    r.db.exec("BEGIN");
    // Each name carries its row number, so a double-click can be checked by the record it acted on
    // and not just by a count.
    for (int i = 0; i < 60; ++i) r.db.addPiece("2017-01-01", name(i).toUtf8().constData(), "1", "1");
    r.db.exec("COMMIT");
    r.addDetailColumns();
    // Sixty rows against a threshold of 10 switch the window on.
    if (windowed) r.grid->setWindowThreshold(10);
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QCOMPARE(r.grid->windowed(), windowed);
    QTableView* v = r.view();
    // The last row in view shown only in part.
    const int h = v->verticalHeader()->defaultSectionSize();
    // Changes the height so that the viewport holds whole rows plus half a row. With rows of 30
    // and a viewport of 370 the remainder is 10, so 15 - 10 = 5 pixels are added and 375 leaves a
    // remainder of 15.
    r.grid->resize(700, r.grid->height() + (h / 2 - v->viewport()->height() % h));
    // The viewport takes its new size through layout events, so the check retries until it has.
    QTRY_COMPARE(v->viewport()->height() % h, h / 2);
    r.grid->setTopRow(20);
    QCoreApplication::processEvents();
    QCOMPARE(r.grid->topRow(), 20);

    QSignalSpy rowDoubleClicks(r.grid.get(), &DBGrid::rowDoubleClicked);
    QString nameAtSignal;
    connect(r.grid.get(), &DBGrid::rowDoubleClicked, this,
            [&] { nameAtSignal = r.query->FieldByName(QStringLiteral("姓名")).AsString(); });
    const QModelIndex root = v->rootIndex();
    // Rounds up so that the cut-off row counts as shown: with rows of 30 and a viewport of 375
    // this is 404 / 30 = 13, twelve whole rows and one half.
    const int shown = (v->viewport()->height() + h - 1) / h;
    QVERIFY(shown >= 3);
    for (int i = 0; i < shown; ++i) {
        // Under the window's root, rows count from the window's top, so the first visible one is
        // 0. Without the window the same row is dataset row 20.
        const QModelIndex index = windowed ? r.model()->index(i, 1, root) : r.model()->index(20 + i, 1);
        const QRect rect = v->visualRect(index);
        QVERIFY(rect.top() < v->viewport()->height());
        const bool partly = rect.bottom() >= v->viewport()->height();
        // Only the last visible row may be cut off; this confirms that the resize above produced
        // the intended layout.
        QCOMPARE(partly, i == shown - 1);
        // The middle of the half-shown row lies at the viewport's lower edge. Holding y to two
        // pixels above the end keeps the click inside the viewport and still on that row.
        const QPoint at(rect.center().x(), std::min(rect.center().y(), v->viewport()->height() - 2));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        // Scrolling to the current row is put off to the event loop, so an unwanted scroll would
        // happen here, and the top row is checked right after.
        QCoreApplication::processEvents();
        QCOMPARE(r.query->RecNo(), 20 + i);
        QCOMPARE(r.grid->topRow(), 20);
        qu::test::doubleClick(v->viewport(), at);
        // The spy runs over the whole loop, so the count grows by one per row; two signals for one
        // double-click would show here.
        QCOMPARE(rowDoubleClicks.count(), i + 1);
        QCOMPARE(nameAtSignal, name(20 + i));
        QCOMPARE(r.grid->topRow(), 20);
    }
    // From the partly shown row the arrow key scrolls the next one in.
    QTest::keyClick(v, Qt::Key_Down);
    QCoreApplication::processEvents();
    // The loop ended on the last visible row, 20 + shown - 1, so one Down gives 20 + shown, the
    // first row below the view.
    QCOMPARE(r.query->RecNo(), 20 + shown);
    QVERIFY(r.grid->topRow() > 20);
    // Inside the window the record number has to be reduced by the top row to get the view's row;
    // without the window they are the same.
    const QRect current = windowed ? v->visualRect(r.model()->index(r.query->RecNo() - r.grid->topRow(), 1, root))
                                   : v->visualRect(r.model()->index(r.query->RecNo(), 1));
    QVERIFY(v->viewport()->rect().contains(current));
}

// The file holds five records from the start, yet the grid shows none until the dataset is open,
// and none again after a close or a failed open.
void TestDBGrid::closedDatasetShowsNoRows()
{
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    QCOMPARE(r.model()->rowCount(), 0);
    QCOMPARE(r.grid->currentRow(), -1);
    r.open();
    QCOMPARE(r.model()->rowCount(), 5);
    r.query->Close();
    QCOMPARE(r.model()->rowCount(), 0);
    QCOMPARE(r.grid->currentRow(), -1);
    // A statement the store cannot run leaves it closed: still no rows.
    r.query->SQL().clear();
    r.query->SQL().append(QStringLiteral("select * from 没有这个表"));
    // The exception must reach the caller, and the grid must not be left showing anything from the
    // earlier result.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, r.query->Open());
    QCOMPARE(r.model()->rowCount(), 0);

    // Binding to an already open dataset shows its rows at once.
    r.requery("select * from 信息表");
    // A second grid on the same source. It missed the open, so it has to take rows and current row
    // from the dataset's state when it is bound. Being declared after the rig, it is destroyed
    // before the source.
    DBGrid late;
    late.addColumn(QStringLiteral("姓名"), 100);
    late.setDataSource(r.source.get());
    QCOMPARE(late.view()->model()->rowCount(), 5);
    QCOMPARE(late.currentRow(), 0);
}

// Once columns are designed, the result never adds, removes or resizes them. A designed field that
// the result lacks keeps its column and title and shows blank cells.
void TestDBGrid::designedColumnsShowExactlyThese()
{
    Rig r;
    addFivePieces(r.db);
    r.grid->addColumn(QStringLiteral("姓名"), 120);
    // No such field exists in the table; the column is here to show that a missing field is
    // tolerated.
    r.grid->addColumn(QStringLiteral("不存在"), 80);
    r.grid->addColumn(QStringLiteral("金额"), 100);
    r.grid->setDataSource(r.source.get());
    r.open();

    QCOMPARE(r.grid->columnCount(), 3);
    QCOMPARE(r.model()->columnCount(), 3);
    QCOMPARE(r.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("不存在"));
    QCOMPARE(r.grid->columnFieldName(2), QStringLiteral("金额"));
    QCOMPARE(r.cell(0, 0), QStringLiteral("Alice"));
    QCOMPARE(r.cell(0, 1), QString());
    QCOMPARE(r.cell(0, 2), QStringLiteral("12.5"));
    QCOMPARE(r.cell(3, 2), QString());  // null
    // Numbers to the right, texts to the left.
    QVERIFY(Qt::Alignment(r.model()->index(0, 2).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignRight);
    QVERIFY(Qt::Alignment(r.model()->index(0, 0).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignLeft);

    QCOMPARE(r.grid->columnWidth(0), 120);
    QCOMPARE(r.view()->columnWidth(1), 80);
    // The width is changed on purpose, so that the later requery can show that the changed value
    // is kept and not the designed 80.
    r.grid->setColumnWidth(1, 55);
    QCOMPARE(r.view()->columnWidth(1), 55);
    // A result that lacks other fields: same columns, same widths.
    r.requery("select 姓名 from 信息表");
    QCOMPARE(r.grid->columnCount(), 3);
    QCOMPARE(r.cell(1, 0), QStringLiteral("bob"));
    // 金额 is missing from this result, so its cells go blank although the column stays.
    QCOMPARE(r.cell(1, 2), QString());
    QCOMPARE(r.view()->columnWidth(0), 120);
    QCOMPARE(r.view()->columnWidth(1), 55);
    QCOMPARE(r.grid->visibleColumns().size(), size_t(3));
    QCOMPARE(r.grid->visibleColumns()[1].title, QStringLiteral("不存在"));
}

// With no designed columns the grid takes them from the result: none while closed, then one per
// field. An alias in the statement serves as both the field name and the title.
void TestDBGrid::columnsBuiltFromEachResult()
{
    Rig r("select 姓名, 金额 as 总金额 from 信息表");
    addFivePieces(r.db);
    r.grid->setDataSource(r.source.get());
    QCOMPARE(r.grid->columnCount(), 0);
    r.open();
    QCOMPARE(r.grid->columnCount(), 2);
    QCOMPARE(r.grid->columnFieldName(0), QStringLiteral("姓名"));
    QCOMPARE(r.grid->columnFieldName(1), QStringLiteral("总金额"));
    QCOMPARE(r.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("总金额"));
    QCOMPARE(r.grid->columnWidth(0), DBGrid::kDefaultColumnWidth);
    QCOMPARE(r.view()->columnWidth(1), DBGrid::kDefaultColumnWidth);
    QCOMPARE(r.cell(1, 1), QStringLiteral("30"));
    // A width that the next result must drop. Without this line the default width checked below
    // would prove nothing.
    r.grid->setColumnWidth(0, 100);

    // The next result brings its own columns, at the default width again;
    // the stored row key is never a column.
    r.requery("select * from 信息表");
    // Eight columns although the table also has the key _id, which the fixture orders its names
    // by.
    QCOMPARE(r.grid->columnCount(), 8);
    QCOMPARE(r.grid->columnFieldName(0), QStringLiteral("日期"));
    QCOMPARE(r.grid->columnFieldName(7), QStringLiteral("备注"));
    QCOMPARE(r.grid->columnWidth(0), DBGrid::kDefaultColumnWidth);
    QCOMPARE(r.cell(4, 1), QStringLiteral("Dave"));
}

// A single posted change must arrive as a row insert, a row removal or new cell text, never as a
// model reset, since a reset makes a view drop its selection. The reset count is checked last so
// that it covers all three changes.
void TestDBGrid::postedChangesUpdateRowsInPlace()
{
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QSignalSpy resets(r.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(r.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(r.model(), &QAbstractItemModel::rowsRemoved);

    r.appendPiece("Eve", "5", "1.5");
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(r.model()->rowCount(), 6);
    QCOMPARE(r.cell(5, 1), QStringLiteral("Eve"));
    QCOMPARE(r.grid->currentRow(), 5);
    QCOMPARE(r.indicator(5), QStringLiteral("▶"));

    // Row 1 is "bob". It is renamed and then deleted, after which "Carol" moves up into row 1 and
    // becomes the current record, so the current row number does not change.
    r.query->setRecNo(1);
    r.query->Edit();
    r.query->FieldByName(QStringLiteral("姓名")).SetAsString(QStringLiteral("Bobo"));
    r.query->Post();
    QCOMPARE(r.cell(1, 1), QStringLiteral("Bobo"));

    r.query->Delete();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(r.model()->rowCount(), 5);
    QCOMPARE(r.cell(1, 1), QStringLiteral("Carol"));
    QCOMPARE(r.grid->currentRow(), 1);
    QCOMPARE(resets.count(), 0);
}

// Both answers to the question are tried on the same row, "bob".
void TestDBGrid::ctrlDelete_data()
{
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK deletes") << true;
    QTest::newRow("Cancel keeps") << false;
}

// Follows Ctrl+Delete from the key through the question to the file. The names are read from the
// file as well as from the grid, so a row that vanished only on screen would be caught.
void TestDBGrid::ctrlDelete()
{
    QFETCH(bool, ok);
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QTest::mouseClick(r.view()->viewport(), Qt::LeftButton, {}, r.cellCenter(1, 0));
    QCOMPARE(r.query->RecNo(), 1);

    // The answer must be waiting before the key is sent, because the question is asked while the
    // key event is being handled.
    prompts_.answers.push_back(ok);
    QTest::keyClick(r.view(), Qt::Key_Delete, Qt::ControlModifier);

    QCOMPARE(prompts_.shown.size(), size_t(1));  // the question, no message of its own
    QCOMPARE(prompts_.shown[0].kind, ScriptedPrompter::Shown::OkCancel);
    QCOMPARE(prompts_.shown[0].text, QStringLiteral("删除这条记录？"));
    const QStringList all{"Alice", "bob", "Carol", "BOBBY", "Dave"};
    if (ok) {
        QCOMPARE(r.db.names(), (QStringList{"Alice", "Carol", "BOBBY", "Dave"}));
        QCOMPARE(r.model()->rowCount(), 4);
        QCOMPARE(r.cell(1, 1), QStringLiteral("Carol"));
        QCOMPARE(r.grid->currentRow(), 1);
    } else {
        QCOMPARE(r.db.names(), all);
        QCOMPARE(r.model()->rowCount(), 5);
    }
    // Plain Delete does nothing.
    QTest::keyClick(r.view(), Qt::Key_Delete);
    // Still one question in total, counted from the start of the test, so plain Delete asked
    // nothing.
    QCOMPARE(prompts_.shown.size(), size_t(1));
}

// Three price records give only two rows here, because distinct merges both M1 records. Such a row
// stands for no single record, so the delete has to fail, and the failure must be shown as an
// error box with the file unchanged.
void TestDBGrid::ctrlDeleteFailureGoesToErrorBox()
{
    Rig r("select distinct 型号 from 单价表");
    r.db.addPrice("M1", "S1", "2.5");
    r.db.addPrice("M1", "S2", "3");
    r.db.addPrice("M2", "S1", "1");
    // The source is replaced before the grid is bound to it, so the grid never holds the one that
    // is destroyed here.
    r.source = std::make_unique<TDataSource>(QStringLiteral("DataSource1_danjia"), r.query.get());
    for (const char* f : {"型号", "工序", "单价"}) r.grid->addColumn(QString::fromUtf8(f), 200);
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QCOMPARE(r.model()->rowCount(), 2);

    QTest::keyClick(r.view(), Qt::Key_Delete, Qt::ControlModifier);
    // First the question, then the error. No answer was scripted, so the test counts on the
    // prompter accepting the question by default.
    QCOMPARE(prompts_.shown.size(), size_t(2));
    QCOMPARE(prompts_.shown[0].kind, ScriptedPrompter::Shown::OkCancel);
    QCOMPARE(prompts_.shown[1].kind, ScriptedPrompter::Shown::Error);
    QVERIFY(!prompts_.shown[1].text.isEmpty());
    QCOMPARE(r.db.count("单价表"), 3);
    QCOMPARE(r.model()->rowCount(), 2);
}

// With no current record there is nothing to delete, so the question must not even be asked. That
// holds for a closed dataset and for an open one with no rows.
void TestDBGrid::ctrlDeleteOnEmptyGridAsksNothing()
{
    Rig r;
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    QTest::keyClick(r.view(), Qt::Key_Delete, Qt::ControlModifier);  // closed
    r.open();                                                         // empty
    QTest::keyClick(r.view(), Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(prompts_.shown.empty());
}

void TestDBGrid::findDialog()
{
    Rig r;
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());

    // The key call has to return with the dialog still open, because the test goes on to type into
    // it. A modal dialog run from the key handler would block here.
    QTest::keyClick(r.view(), Qt::Key_F, Qt::ControlModifier);
    QDialog* dlg = r.grid->findDialog();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    // The dialog's parts are found by object name, so renaming one in the grid breaks this test at
    // the check below.
    auto* text = dlg->findChild<QLineEdit*>(QStringLiteral("FindText"));
    auto* column = dlg->findChild<QComboBox*>(QStringLiteral("FindColumn"));
    auto* next = dlg->findChild<QPushButton*>(QStringLiteral("FindNext"));
    auto* status = dlg->findChild<QLabel*>(QStringLiteral("FindStatus"));
    QVERIFY(text && column && next && status);
    QCOMPARE(column->count(), 9);  // every column, then each one

    QTest::keyClicks(text, QStringLiteral("BOB"));
    // The search starts after the current record. From row 0 the first match for "BOB" is row 1.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(r.query->RecNo(), 1);  // "bob": case does not matter
    QCOMPARE(r.grid->currentRow(), 1);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(r.query->RecNo(), 3);  // "BOBBY" contains it
    QTest::mouseClick(next, Qt::LeftButton);
    // There is no match after row 3. The search does not wrap round to "bob" at row 1: the record
    // stays and the status line says so.
    QCOMPARE(r.query->RecNo(), 3);
    QCOMPARE(status->text(), QStringLiteral("找不到要查找的内容。"));

    // Only in the chosen column: "01-0" is in the dates, not in the names.
    r.query->First();
    text->setText(QStringLiteral("01-0"));
    column->setCurrentIndex(column->findText(QStringLiteral("姓名")));
    QTest::mouseClick(next, Qt::LeftButton);
    // No name contains "01-0", so the record stays at row 0 even though the date in that same row
    // would match.
    QCOMPARE(r.query->RecNo(), 0);
    column->setCurrentIndex(column->findText(QStringLiteral("日期")));
    QTest::mouseClick(next, Qt::LeftButton);
    // Row 0 has a matching date too, 2017-01-01, but the search begins after the current record
    // and so lands on row 1.
    QCOMPARE(r.query->RecNo(), 1);
    dlg->close();

    // Without the extra options there is no find dialog and no column drag.
    DBGrid plain;
    plain.addColumn(QStringLiteral("姓名"), 100);
    // Turns the find key and the movable titles off together; the rig's own grid, where they are
    // on, is the counterpart in the last check.
    plain.setEhOptions(false);
    plain.setDataSource(r.source.get());
    QTest::keyClick(plain.view(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!plain.findDialog());
    QVERIFY(!plain.view()->horizontalHeader()->sectionsMovable());
    QVERIFY(r.view()->horizontalHeader()->sectionsMovable());
}

// Drags a title as a user would and checks that the export order follows what is seen, while
// column numbers and field names keep their designed order.
void TestDBGrid::visibleColumnsFollowDraggedTitles()
{
    Rig r("select * from 单价表");
    r.db.addPrice("M1", "S1", "2.5");
    for (const char* f : {"型号", "工序", "单价"}) r.grid->addColumn(QString::fromUtf8(f), 200);
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());

    // Drag the title of 单价 onto the left end of the titles.
    QHeaderView* titles = r.view()->horizontalHeader();
    QWidget* tv = titles->viewport();
    const int y = titles->height() / 2;
    // The columns are 200 wide, so 100 in from the left edge is the middle of the third title,
    // well away from the borders where a drag would resize.
    const QPoint from(titles->sectionViewportPosition(2) + 100, y);
    const QPoint to(5, y);
    QTest::mousePress(tv, Qt::LeftButton, {}, from);
    // A header moves a section in response to mouse moves with the button down, so the path is cut
    // into ten steps. From x = 500 to 5 each step is about 50 pixels, and the tenth ends exactly
    // on the target.
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = from + (to - from) * step / 10;
        // The event is built by hand so that it carries the left button as held; a move with no
        // button down would not count as a drag.
        QMouseEvent move(QEvent::MouseMove, p, tv->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tv, &move);
    }
    QTest::mouseRelease(tv, Qt::LeftButton, {}, to);
    QCOMPARE(titles->visualIndex(2), 0);

    // Joins title and field name into one text, so a single comparison catches a title that was
    // moved without its field.
    auto titlesOf = [](const std::vector<DBGrid::ExportColumn>& cols) {
        QStringList out;
        for (const auto& c : cols) out << c.title + "/" + c.fieldName;
        return out;
    };
    const QStringList moved{"单价/单价", "型号/型号", "工序/工序"};
    QCOMPARE(titlesOf(r.grid->visibleColumns()), moved);
    // Logical indexes stay those of the design.
    QCOMPARE(r.grid->columnFieldName(0), QStringLiteral("型号"));
    // The order survives a new result.
    r.requery("select distinct 型号 from 单价表");
    QCOMPARE(titlesOf(r.grid->visibleColumns()), moved);
}

// Walks one dataset through append, edit, cancel, delete, close and reopen, with each expected sum
// following from the one before. When a step is changed, all the later numbers must be worked out
// again.
void TestDBGrid::sumFootersFollowEveryChange()
{
    Rig r;
    addFivePieces(r.db);  // 合格数量 10 20 30 40 null; 金额 12.5 30 0.25 null 7
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    r.detailFooters();
    QVERIFY(r.show());
    QCOMPARE(r.grid->footerText(1), QStringLiteral("合计："));
    QCOMPARE(r.grid->footerText(4), QString());  // sum list still off
    QCOMPARE(r.grid->footerText(0), QString());

    r.grid->setSumListActive(true);
    // 10 + 20 + 30 + 40 with the null skipped is 100, and the amounts 12.5 + 30 + 0.25 + 7 give
    // 49.75.
    QCOMPARE(r.grid->footerText(4), QStringLiteral("100"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("49.75"));
    QCOMPARE(r.grid->footerText(1), QStringLiteral("合计："));
    QCOMPARE(r.grid->footerText(5), QString());
    // Adding up all rows must not move the dataset's current record.
    QCOMPARE(r.query->RecNo(), 0);

    // 100 + 5 is 105, and 49.75 + 0.05 is 49.80, shown without the trailing zero as "49.8".
    r.appendPiece("Eve", "5", "0.05");
    QCOMPARE(r.grid->footerText(4), QStringLiteral("105"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("49.8"));

    // A change counts the new value minus the one it had; null counts as nothing.
    r.query->setRecNo(0);
    r.query->Edit();
    r.query->FieldByName(QStringLiteral("合格数量")).SetAsString(QStringLiteral("1"));
    // An empty text makes the amount null, so the whole old value leaves the sum: 49.8 - 12.5 =
    // 37.3. The quantity goes from 10 to 1, which takes 9 from 105 and leaves 96.
    r.query->FieldByName(QStringLiteral("金额")).SetAsString(QString());
    r.query->Post();
    QCOMPARE(r.grid->footerText(4), QStringLiteral("96"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("37.3"));
    r.query->setRecNo(3);
    r.query->Edit();
    // This amount was null, so the full new value is added: 37.3 + 2.7 = 40.
    r.query->FieldByName(QStringLiteral("金额")).SetAsString(QStringLiteral("2.7"));
    r.query->Post();
    QCOMPARE(r.grid->footerText(6), QStringLiteral("40"));

    // A cancelled change counts nothing.
    r.query->Edit();
    r.query->FieldByName(QStringLiteral("金额")).SetAsString(QStringLiteral("1000"));
    r.query->Cancel();
    QCOMPARE(r.grid->footerText(6), QStringLiteral("40"));

    // Deleted through the grid's own Ctrl+Delete.
    r.query->setRecNo(1);
    // The record is "bob" with 20 and 30, so the sums drop from 96 to 76 and from 40 to 10. As no
    // answer is scripted, the prompter's default acceptance lets the delete go through.
    QTest::keyClick(r.view(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(r.model()->rowCount(), 5);
    QCOMPARE(r.grid->footerText(4), QStringLiteral("76"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("10"));

    // Closed: zero. Reopened: counted afresh from the file.
    r.query->Close();
    // A closed dataset gives "0", unlike a sum list that is switched off, which gives an empty
    // text.
    QCOMPARE(r.grid->footerText(4), QStringLiteral("0"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("0"));
    QCOMPARE(r.grid->footerText(1), QStringLiteral("合计："));
    // Written to the file while the dataset is closed, so only a fresh count on opening can
    // include it: 76 + 4 = 80 and 10 + 0.0001 = 10.0001.
    r.db.addPiece("2017-02-01", "Fay", "4", "0.0001");
    r.open();
    // The switch survives closing and reopening; it does not have to be set again for each result.
    QVERIFY(r.grid->sumListActive());
    QCOMPARE(r.grid->footerText(4), QStringLiteral("80"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("10.0001"));

    // Setting the same footers again changes nothing.
    r.detailFooters();
    // Activating a list that is already active must not add the rows a second time.
    r.grid->setSumListActive(true);
    QCOMPARE(r.grid->footerRowCount(), 1);
    QCOMPARE(r.grid->footerText(6), QStringLiteral("10.0001"));

    // Switched off and on: a fresh pass.
    r.grid->setSumListActive(false);
    r.grid->setSumListActive(true);
    QCOMPARE(r.grid->footerText(4), QStringLiteral("80"));
}

// Each row gives the amounts to store, an empty text for null, and the footer text expected for
// their sum.
void TestDBGrid::exactSums_data()
{
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QString>("sum");
    // Ten additions of 0.1 in doubles give slightly less than 1, so this row fails if the sum is
    // ever kept in floating point.
    QTest::newRow("tenths add up exactly") << QStringList(10, QStringLiteral("0.1")) << QStringLiteral("1");
    QTest::newRow("plain form") << QStringList{"1000", "234.5"} << QStringLiteral("1234.5");
    QTest::newRow("negative") << QStringList{"-0.5", "0.25"} << QStringLiteral("-0.25");
    QTest::newRow("nulls skipped") << QStringList{"", "2.5", ""} << QStringLiteral("2.5");
    // With nothing to add the footer of an open dataset shows "0" and not an empty text.
    QTest::newRow("only nulls") << QStringList{"", ""} << QStringLiteral("0");
    QTest::newRow("no rows") << QStringList{} << QStringLiteral("0");
    QTest::newRow("ten-thousandths") << QStringList{"0.0001", "0.0002"} << QStringLiteral("0.0003");
    // Counted in ten-thousandths each large amount is 9 * 10^18, which still fits a signed 64-bit
    // integer, but two of them make 1.8 * 10^19, which does not. The running sum therefore needs a
    // wider type than a single value.
    QTest::newRow("large") << QStringList{"900000000000000", "900000000000000", "0.0001"}
                           << QStringLiteral("1800000000000000.0001");
}

// Checks each sum twice: first over the stored amounts, then over the same amounts read as a
// floating-point column.
void TestDBGrid::exactSums()
{
    QFETCH(QStringList, amounts);
    QFETCH(QString, sum);
    Rig r;
    for (const QString& a : amounts) r.db.addPiece("2017-01-01", "A", "", a.toUtf8().constData());
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.detailFooters();
    r.grid->setSumListActive(true);
    // Footers and sum list are set before the first open, so the real sum has to be worked out by
    // the open itself.
    QCOMPARE(r.grid->footerText(6), QStringLiteral("0"));  // still closed
    r.open();
    QCOMPARE(r.grid->footerText(6), sum);

    // The same values in a floating-point column: each is rounded to
    // ten-thousandths before it is added, so the sum is as exact.
    if (sum.size() > 15) return;  // beyond what a double holds
    // Of the data rows only "large", whose sum has 21 characters, has returned by now. The hint
    // has to be in place before the requery, whose result column is an expression and no longer
    // the plain table column.
    r.query->setKindHint(QStringLiteral("金额"), FieldKind::Float);
    r.requery("select 金额 * 1.0 as 金额 from 信息表");
    // Proves that the column really arrived as floating point; otherwise the last check would only
    // repeat the first one.
    QCOMPARE(r.query->snapshot()->columns()[0].kind, FieldKind::Float);
    QCOMPARE(r.grid->footerText(6), sum);
}

// The expected texts follow from the fill: 1000000 * 3 + 1 = 3000001 and 1000000 * 0.1 + 0.0001 =
// 100000.0001. An error that builds up with each addition would show here even if it were tiny.
void TestDBGrid::exactSumOverMillionRows()
{
    Rig r;
    r.db.addPieces(1000000, "3", "0.1");
    r.db.addPiece("2017-01-01", "A", "1", "0.0001");
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.detailFooters();
    r.grid->setSumListActive(true);
    r.open();
    QVERIFY(r.show());
    QCOMPARE(r.model()->rowCount(), 1000001);
    QCOMPARE(r.grid->footerText(4), QStringLiteral("3000001"));
    QCOMPARE(r.grid->footerText(6), QStringLiteral("100000.0001"));
    // Rows 0 to 999999 are the equal records and row 1000000 is the odd one, so this is the last
    // of the equal ones. Deleting it takes 0.1 off the sum; deleting the odd row would have left
    // exactly 100000.
    r.query->setRecNo(999999);
    QCOMPARE(r.grid->currentRow(), 999999);
    QCoreApplication::processEvents();
    QVERIFY(r.view()->viewport()->rect().contains(r.cellCenter(999999, 0)));
    r.query->Delete();
    QCOMPARE(r.grid->footerText(6), QStringLiteral("99999.9001"));
}

// A sum that cannot be formed, because the field is missing from the open result or holds text,
// leaves its footer blank instead of showing a misleading zero.
void TestDBGrid::sumFooterOfFieldResultLacks()
{
    Rig r("select 姓名 from 信息表");
    addFivePieces(r.db);
    r.addDetailColumns();
    r.grid->setDataSource(r.source.get());
    r.open();
    r.detailFooters();
    // Takes the place of the text footer that detailFooters had set on column 1.
    r.grid->setFooter(1, DBGrid::FooterKind::Sum);  // a text field
    r.grid->setSumListActive(true);
    QCOMPARE(r.grid->footerText(4), QString());
    QCOMPARE(r.grid->footerText(1), QString());
    r.query->Close();
    // Once closed there is no result that could lack the field, so the footer shows "0" like any
    // sum over a closed dataset.
    QCOMPARE(r.grid->footerText(4), QStringLiteral("0"));
}

// Opening or requerying a dataset larger than the window: the row headers
// never make a section for every dataset row, not even for a moment while
// the views reset (a million rows would cost a few MiB per grid).
void TestDBGrid::windowedResetMakesFewSections()
{
    Rig r;
    r.db.exec("BEGIN");
    // Thirty times the threshold set below, so a header that counted all rows even briefly would
    // stand out clearly.
    for (int i = 0; i < 3000; ++i) r.db.addPiece("2017-01-01", "P", "1", "1");
    r.db.exec("COMMIT");
    r.addDetailColumns();
    r.grid->setWindowThreshold(100);
    r.grid->setDataSource(r.source.get());
    QVERIFY(r.show());
    // The largest number of sections the header ever had. Looking at the count only at the end
    // would miss a short peak during a reset.
    int most = 0;
    // Connected before the first open, so the very first reset is watched as well.
    QObject::connect(r.view()->verticalHeader(), &QHeaderView::sectionCountChanged,
                     [&most](int, int now) { most = std::max(most, now); });
    r.open();
    QVERIFY(r.grid->windowed());
    // The condition matches all 3000 rows, so both requeries go from one windowed result to
    // another.
    r.requery("select * from 信息表 where 姓名 = 'P'");
    r.requery("select * from 信息表");
    // Without a single change of the section count the limit below would pass for no reason.
    QVERIFY(most > 0);
    QVERIFY2(most < 100, qPrintable(QString::number(most)));
    QCOMPARE(r.model()->rowCount(), 3000);  // the top level still holds every row
}

// Above the threshold the view shows a window of the rows; whatever moved
// the current row, the highlight, the indicator and the grid's scroll bar
// show the dataset's current record, and it is wholly in view.
void TestDBGrid::windowedMode_data()
{
    // A list of steps separated by spaces, carried out in turn by windowedMode. "Down*page" has no
    // space and so is one step.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");  // the current row afterwards; -2: one page down from the top
    // The bar is set to 20 and the fourth row of the window, row 3, is clicked: 20 + 3 = 23. The
    // double-click case is likewise 30 + 5 = 35.
    QTest::newRow("click after scrolling") << "click" << 23;
    QTest::newRow("double-click after scrolling") << "dclick" << 35;
    QTest::newRow("End") << "End" << 49;
    QTest::newRow("End then Home") << "End Home" << 0;
    QTest::newRow("PageDown") << "PageDown" << -2;
    QTest::newRow("Down past the window") << "Down*page" << -2;
    QTest::newRow("Up from the bottom") << "End Up" << 48;
    // The key moves on from the current record, row 0, and not from the rows scrolled into view,
    // so the result is 1 and the window has to come back.
    QTest::newRow("scrolled away, then Down") << "bar Down" << 1;
    QTest::newRow("wheel leaves the current row") << "wheel" << 0;
    QTest::newRow("insert at the end") << "append" << 50;
    QTest::newRow("delete inside the window") << "delete" << 20;
    QTest::newRow("delete the last row") << "deleteLast" << 48;
    QTest::newRow("code moves the current row") << "setRecNo" << 45;
    QTest::newRow("find") << "find" << 37;
    // Fifty rows at a threshold of 50 are not windowed yet; the insert makes 51 and switches the
    // window on.
    QTest::newRow("threshold crossed by an insert") << "cross" << 50;
    QTest::newRow("threshold raised over the rows") << "raise" << 30;
}

// All actions share one setup and one set of closing checks. Each step may check its own effects,
// but the end state must be the same for all: one highlighted and marked row, the current record,
// wholly in view.
void TestDBGrid::windowedMode()
{
    QFETCH(QString, action);
    QFETCH(int, expected);
    Rig r;
    auto name = [](int row) { return QStringLiteral("P%1").arg(row); };
    r.db.exec("BEGIN");
    for (int i = 0; i < 50; ++i) r.db.addPiece("2017-01-01", name(i).toUtf8().constData(), "1", "1");
    r.db.exec("COMMIT");
    r.addDetailColumns();
    r.grid->setWindowThreshold(action == "cross" ? 50 : 10);
    r.grid->setDataSource(r.source.get());
    r.open();
    QVERIFY(r.show());
    QCOMPARE(r.grid->windowed(), action != "cross");
    auto* bar = r.grid->findChild<QScrollBar*>(QStringLiteral("WindowScrollBar"));
    QVERIFY(bar);
    QCOMPARE(bar->isVisible(), r.grid->windowed());
    QAbstractItemModel* m = r.model();
    QTableView* v = r.view();
    // Every dataset row is still readable from the model's top level.
    QCOMPARE(m->rowCount(), 50);
    // The top level of the model is indexed by dataset row even while the view shows only a
    // window, so code that reads the grid's model need not know about the window.
    QCOMPARE(m->index(49, 1).data().toString(), name(49));
    // The number of whole rows in the window. It depends on the row height of the platform's
    // style, which is why the data uses -2 in place of a fixed number.
    const int page = bar->pageStep();
    // The columns keep their widths under the window's root.
    QCOMPARE(v->horizontalHeader()->count(), 8);
    QCOMPARE(v->horizontalHeader()->sectionSize(1), 100);
    if (r.grid->windowed()) {
        // One more than a page is allowed, for a last row that is only partly shown.
        QVERIFY(m->rowCount(v->rootIndex()) <= page + 1);
        QVERIFY(page >= 5 && page < 40);  // a window, smaller than the data
    }
    // Takes a row counted from the top of what the view shows. Using the view's root makes it work
    // with and without the window.
    auto viewRowRect = [&](int viewRow) { return v->visualRect(m->index(viewRow, 1, v->rootIndex())); };
    QSignalSpy clicks(r.grid.get(), &DBGrid::cellClicked);

    const QStringList steps = action.split(' ');
    for (const QString& step : steps) {
        if (step == "click" || step == "dclick") {
            // The bar's value is the dataset row at the top of the window, which the next line
            // confirms by name.
            bar->setValue(step == "click" ? 20 : 30);
            QCOMPARE(m->index(0, 1, v->rootIndex()).data().toString(), name(bar->value()));
            const int row = step == "click" ? 3 : 5;
            if (step == "click") QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, viewRowRect(row).center());
            else QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, viewRowRect(row).center());
            if (step == "click") QCOMPARE(clicks.count(), 1);
        } else if (step == "End") {
            QTest::keyClick(v, Qt::Key_End);
        } else if (step == "Home") {
            QTest::keyClick(v, Qt::Key_Home);
        } else if (step == "Up") {
            QTest::keyClick(v, Qt::Key_Up);
        } else if (step == "PageDown") {
            QTest::keyClick(v, Qt::Key_PageDown);
        } else if (step == "Down*page") {
            for (int i = 0; i < page; ++i) QTest::keyClick(v, Qt::Key_Down);
            // The page holds rows 0 to page - 1, so pressing Down page times lands on the first
            // row below it, and the window moves by exactly one.
            QCOMPARE(bar->value(), 1);
        } else if (step == "bar") {
            bar->setValue(30);
            QCOMPARE(r.grid->currentRow(), 0);
            // The current row is now outside the window, so no view row may stay selected; a
            // leftover highlight would sit on the wrong record.
            QVERIFY(!v->selectionModel()->hasSelection());
            // A dataset row outside the window has no place in the view, so its rectangle is
            // empty.
            QVERIFY(v->visualRect(m->index(0, 1)).isEmpty());
        } else if (step == "Down") {
            QTest::keyClick(v, Qt::Key_Down);
        } else if (step == "wheel") {
            const QPoint at = v->viewport()->rect().center();
            // An angle of -120 is one notch of an ordinary wheel towards the user, which scrolls
            // down.
            QWheelEvent wheel(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(v->viewport(), &wheel);
            QVERIFY(bar->value() > 0);
            QCOMPARE(m->index(0, 1, v->rootIndex()).data().toString(), name(bar->value()));
            QCOMPARE(r.grid->currentRow(), 0);
            // The wheel leaves the current record at row 0, so the window has to be brought back
            // for the closing checks, which want that record in view.
            bar->setValue(0);
        } else if (step == "append" || step == "cross") {
            // Starts away from the end, so that the new record at row 50 has to bring the window
            // along.
            r.query->setRecNo(10);
            QCoreApplication::processEvents();
            r.appendPiece("P50", "1", "1");
            QVERIFY(r.grid->windowed());
            QCOMPARE(m->rowCount(), 51);
            // The bar's range is the number of rows less one page, so that the last page is full
            // at its end.
            QCOMPARE(bar->maximum(), 51 - bar->pageStep());
        } else if (step == "delete") {
            // Settles the window around row 19 first. The move to row 20 is then followed by the
            // delete with no event pass between them.
            r.query->setRecNo(19);
            QCoreApplication::processEvents();
            r.query->setRecNo(20);
            // Created after the move to row 20, so that only the signals of the delete are
            // counted.
            QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
            r.query->Delete();
            QCOMPARE(m->rowCount(), 49);
            // The rows shown from the deleted one on are repainted.
            const int shown = 20 - bar->value();
            bool repainted = false;
            for (const QList<QVariant>& c : changed) {
                const QModelIndex from = c.at(0).value<QModelIndex>(), to = c.at(1).value<QModelIndex>();
                // The first two arguments are the top left and bottom right cells. One signal must
                // lie under the window's root and span the deleted row's place, otherwise the old
                // text would stay on screen.
                repainted |= from.parent() == v->rootIndex() && from.row() <= shown && to.row() >= shown;
            }
            QVERIFY(repainted);
        } else if (step == "deleteLast") {
            r.query->setRecNo(49);
            QCoreApplication::processEvents();
            // On the last record the window stands at its end, so its top row is 50 - page. After
            // the delete the range must shrink by one as well.
            QCOMPARE(bar->value(), 50 - page);
            r.query->Delete();
            QCOMPARE(bar->maximum(), 49 - page);
        } else if (step == "setRecNo") {
            r.query->setRecNo(45);
            QCOMPARE(r.grid->currentRow(), 45);
        } else if (step == "find") {
            // The names are written with a capital P, so this also checks that the search ignores
            // case.
            QVERIFY(r.grid->findNext(QStringLiteral("p37")));
        } else if (step == "raise") {
            r.query->setRecNo(30);
            QCoreApplication::processEvents();
            // With 50 rows now below the threshold the window is given up: its bar hides, the
            // view's root is the top level again and it shows all the rows.
            r.grid->setWindowThreshold(1000);
            QVERIFY(!r.grid->windowed());
            QVERIFY(!bar->isVisible());
            QVERIFY(!v->rootIndex().isValid());
            QCOMPARE(m->rowCount(v->rootIndex()), 50);
        }
    }
    // Lets the postponed scroll to the current row happen before its position is checked.
    QCoreApplication::processEvents();

    if (expected == -2) expected = page;
    QCOMPARE(r.query->RecNo(), expected);
    QCOMPARE(r.grid->currentRow(), expected);
    // The highlighted row of the view is the current record, with the indicator.
    const QModelIndex current = v->selectionModel()->currentIndex();
    QVERIFY(current.isValid());
    // The current index must belong to the level the view shows; one from the other level would be
    // drawn nowhere.
    QCOMPARE(current.parent(), v->rootIndex());
    QCOMPARE(m->index(current.row(), 1, v->rootIndex()).data().toString(),
             r.query->FieldByName(QStringLiteral("姓名")).AsString());
    QVERIFY(v->selectionModel()->isRowSelected(current.row(), v->rootIndex()));
    // Counts the indicators over all rows the view has, so a stale mark left on an earlier row
    // fails the test just as a missing one does.
    int marks = 0;
    for (int row = 0; row < m->rowCount(v->rootIndex()); ++row)
        if (m->headerData(row, Qt::Vertical).toString() == QStringLiteral("▶")) {
            ++marks;
            QCOMPARE(row, current.row());
        }
    QCOMPARE(marks, 1);
    // Wholly in view, also when asked by its dataset row.
    QVERIFY(v->viewport()->rect().contains(viewRowRect(current.row())));
    // Asked for a dataset row, the view returns the place of the window row that stands for it, so
    // cellCenter works in both modes.
    QCOMPARE(v->visualRect(m->index(expected, 1)), viewRowRect(current.row()));
    if (r.grid->windowed()) {
        // After End, for example, the current row is 49 and the bar stands at 50 - page, so the
        // highlighted row of the window is page - 1, the last whole one.
        QCOMPARE(current.row(), expected - bar->value());
        QCOMPARE(m->index(0, 1, v->rootIndex()).data().toString(), m->index(bar->value(), 1).data().toString());
        // With the window on, all scrolling goes through the grid's own bar. If the view's bar
        // moved as well, the rows would be shifted twice.
        QCOMPARE(v->verticalScrollBar()->value(), 0);
    }
}

void TestDBGrid::modelKeepsQtsRules_data()
{
    QTest::addColumn<int>("threshold");
    // The default threshold lies above the 40 rows used here, so this case runs without the
    // window.
    QTest::newRow("every row a row") << DBGrid::kDefaultWindowThreshold;
    QTest::newRow("through the window") << 10;
}

// Qt's own model tester watches the grid's model through opens, adds,
// changes, deletes, a smaller result, scrolling and a close: every signal
// and every answer the model gives must keep Qt's model rules.
void TestDBGrid::modelKeepsQtsRules()
{
    QFETCH(int, threshold);
    Rig r;
    r.db.exec("BEGIN");
    for (int i = 0; i < 40; ++i) r.db.addPiece("2017-01-01", QStringLiteral("P%1").arg(i).toUtf8().constData(), "1", "1");
    r.db.exec("COMMIT");
    r.addDetailColumns();
    r.detailFooters();
    r.grid->setSumListActive(true);
    r.grid->setWindowThreshold(threshold);
    r.grid->setDataSource(r.source.get());
    // Attached before the open, so that it sees the first reset too. In this mode a broken rule is
    // reported as a failure of the running test.
    QAbstractItemModelTester tester(r.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    r.open();
    QVERIFY(r.show());
    QCOMPARE(r.grid->windowed(), threshold < 40);

    r.appendPiece("新人", "3", "4.5");
    QCOMPARE(r.model()->rowCount(), 41);
    r.query->setRecNo(5);
    r.query->Edit();
    r.query->FieldByName(QStringLiteral("合格数量")).SetAsString(QStringLiteral("9"));
    r.query->Post();
    QTest::keyClick(r.view(), Qt::Key_End);
    QTest::keyClick(r.view(), Qt::Key_PageUp);
    // Takes out three neighbouring rows, the old rows 1, 2 and 3, each with a quantity of 1. Row
    // 5, whose quantity was changed to 9, is not among them.
    for (int i = 0; i < 3; ++i) {
        r.query->setRecNo(1);
        r.query->Delete();
    }
    QCOMPARE(r.model()->rowCount(), 38);
    QCOMPARE(r.grid->footerText(4), QString("48"));  // 40 + 3, one 1 made 9, three 1s gone
    // P7 is still there and is the only match. In the windowed case the result drops below the
    // threshold of 10, so the model has to leave the window during the requery.
    r.requery("select * from 信息表 where 姓名 = 'P7'");
    QCOMPARE(r.model()->rowCount(), 1);
    r.query->Close();
    QCOMPARE(r.model()->rowCount(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDBGrid)
#include "test_db_grid.moc"
