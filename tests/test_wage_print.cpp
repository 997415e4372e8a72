// The printed wage list and wage slips of a month, rendered to PDF without a
// display and read back by poppler's pdftotext and pdffonts: every worker,
// every total exactly, the 合计 the exact sum of the rows, the header on
// every page, slips kept whole, the Chinese font embedded.
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/unit1.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/store.h"
#include "data/unit2.h"
#include "data/wage_month.h"
#include "data/wage_settlement.h"
#include "export/wage_print.h"
#include "tests/testsupport.h"

using namespace qu;
using qu::test::RunningProgram;
using qu::test::TempDb;

namespace {

struct Rec {
    QString date, name, model, process;
    int quantity;
    int64_t priceUnits, amountUnits;  // ten-thousandths
};

// Saves the records through the data layer, so the test does not depend on
// how the file stores decimals.
void save(TempDb& db, const std::vector<Rec>& recs)
{
    auto store = openSqliteStore(db.path().toStdString());
    for (const Rec& r : recs)
        store->insertRow("信息表", {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"},
                         {Value::text(r.date.toStdString()), Value::text(r.name.toStdString()),
                          Value::text(r.model.toStdString()), Value::text(r.process.toStdString()),
                          Value::integer(r.quantity), Value::decimal(r.priceUnits, 4), Value::decimal(r.amountUnits, 4),
                          Value::text("")});
}

// "1234.5" style text of ten-thousandths with at least three decimals.
QString money(int64_t units) { return QString::fromStdString(moneyText(Decimal::fromUnits(units, 4))); }

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString& pdf)
{
    const QString info = run("pdfinfo", {pdf});
    const auto m = QRegularExpression(R"(Pages:\s+(\d+))").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pageText(const QString& pdf, int page)
{
    return run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

// Lines of the text with runs of blanks made one blank.
QStringList lines(const QString& text)
{
    QStringList out;
    for (QString l : text.split('\n')) {
        l = l.simplified();
        if (!l.isEmpty()) out << l;
    }
    return out;
}

// Exact value of a printed amount, in ten-thousandths.
int64_t unitsOf(const QString& text)
{
    const auto d = Decimal::parse(text.toStdString());
    int64_t u = 0;
    if (!d || !d->toUnits(4, &u)) return INT64_MIN;
    return u;
}

// The program on the database with the summary of `yearMonth` queried as
// the clerk does; the month's lists and slips read from it.
struct QueriedMonth {
    std::vector<Settlement> lists;
    std::vector<WageSlip> slips;
};

QueriedMonth query(TempDb& db, const QString& year, const QString& month)
{
    RunningProgram program(db);
    if (!program.started()) return {};
    program.form()->ComboBox1->setEditText(year);
    program.form()->ComboBox2->setEditText(month);
    program.form()->Button9Click();
    const Snapshot* summary = DataModule2->ADOQuery3_tongji->snapshot();
    if (!summary) return {};
    QueriedMonth m;
    for (const std::string& month : summaryMonths(*summary))
        m.lists.push_back(monthSettlement(DataModule2->ADOConnection1->store(), month));
    m.slips = wageSlips(DataModule2->ADOConnection1->store(), *summary, (year + "-" + month).toStdString());
    return m;
}

// The page footer band of an A4 page with 15 mm margins (22 points above
// the bottom margin): only the printing date and the page number are drawn
// there, and nothing else reaches into it (pdftotext -bbox, in points).
void checkFooterBand(const QString& pdf, int page)
{
    const QString xml = run("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    const auto size = QRegularExpression(R"re(<page width="([\d.]+)" height="([\d.]+)">)re").match(xml);
    QVERIFY2(size.hasMatch(), qPrintable(xml.left(400)));
    const double bandTop = size.captured(2).toDouble() - 15 / 25.4 * 72 - 22;
    const QRegularExpression word(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re");
    const QRegularExpression footerWord(R"(^(打印日期：\d{4}-\d\d-\d\d|第|页|共|\d+)$)");
    int inBand = 0;
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const double top = m.captured(1).toDouble(), bottom = m.captured(2).toDouble();
        if (bottom <= bandTop + 0.5) continue;
        QVERIFY2(top >= bandTop - 0.5 && footerWord.match(m.captured(3)).hasMatch(),
                 qPrintable(QString("%1 at %2..%3, band from %4").arg(m.captured(3)).arg(top).arg(bottom).arg(bandTop)));
        ++inBand;
    }
    QVERIFY2(inBand >= 5, "the footer is there");
}

const QDate kPrinted(2017, 2, 3);

// "第 n 页 共 m 页" as pdftotext gives it (the blanks beside the digits may go).
QRegularExpression pageNumber(int page, int pages)
{
    return QRegularExpression(QString(R"(第\s*%1\s*页\s*共\s*%2\s*页)").arg(page).arg(pages));
}

}  // namespace

class TestWagePrint : public QObject {
    Q_OBJECT

    QTemporaryDir out_;
    QString keep_;  // where the first-page pictures go (QUENLOW_PRINT_PICTURES)

    QString pdf(const QString& name) const { return out_.filePath(name); }

    void picture(const QString& pdfPath, const QString& name)
    {
        if (keep_.isEmpty()) return;
        QDir().mkpath(keep_);
        run("pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdfPath, QDir(keep_).filePath(name)});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out_.isValid());
        keep_ = qEnvironmentVariable("QUENLOW_PRINT_PICTURES");
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "poppler-utils is needed");
    }

    void decimalSum_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("sum");
        QTest::newRow("tenths") << "0.1" << "0.2" << "0.3";
        QTest::newRow("scales") << "1.5" << "0.0025" << "1.5025";
        QTest::newRow("negative") << "-2.25" << "1" << "-1.25";
        QTest::newRow("large") << "99999999999.9999" << "0.0001" << "100000000000";
    }
    void decimalSum()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, sum);
        const auto s = Decimal::parse(a.toStdString())->plus(*Decimal::parse(b.toStdString()));
        QVERIFY(s);
        QCOMPARE(QString::fromStdString(s->toPlain()), sum);
    }

    // A small month: totals where binary floating point would drift, a name
    // contained in another, a worker of another month, records of a later
    // month that the typed month does not reach.
    void wageListAndSlipsOfAMonth()
    {
        TempDb db;
        std::vector<Rec> recs;
        // 王芳: 100 records of 0.1 = 10.000 exactly.
        for (int i = 0; i < 100; ++i)
            recs.push_back({QString("2017-01-%1").arg(1 + i % 28, 2, 10, QChar('0')), "王芳", "B200", "钉扣", 1, 1000, 1000});
        recs.push_back({"2017-01-03", "李强", "A100", "锁边", 120, 15000, 1800000});
        recs.push_back({"2017-01-15", "李强", "A100", "上领", 7, 1250, 8750});
        recs.push_back({"2017-01-31", "李强", "C3", "包装", 3, 10, 30});
        recs.push_back({"2017-01-25", "李强", "A100", "锁边", 10, 16000, 160000});  // a new price for the pair
        recs.push_back({"2017-01-20", "张三", "D4", "打磨", 10, 25000, 250000});
        recs.push_back({"2017-01-21", "张三丰", "D4", "上漆", 4, 12345, 49380});
        recs.push_back({"2017-01-22", "欧阳明月", "E5", "缝合", 999, 999999, 998999001});
        recs.push_back({"2017-02-01", "赵六", "A100", "锁边", 5, 10000, 50000});
        recs.push_back({"2017-02-02", "张三", "A100", "锁边", 5, 10000, 50000});
        save(db, recs);

        const QueriedMonth m = query(db, "2017", "01");
        QCOMPARE(int(m.lists.size()), 1);
        QCOMPARE(int(m.slips.size()), 5);

        // Expected per worker, summed here in whole ten-thousandths.
        std::map<QString, std::pair<int64_t, int64_t>> expected;  // name -> (quantity, amount units)
        std::map<QString, int> count;
        int64_t grand = 0;
        for (const Rec& r : recs) {
            if (!r.date.startsWith("2017-01")) continue;
            expected[r.name].first += r.quantity;
            expected[r.name].second += r.amountUnits;
            ++count[r.name];
            grand += r.amountUnits;
        }

        // Wage list.
        const QString listPdf = pdf("list.pdf");
        writePdf(listPdf, [&](QPagedPaintDevice* d) { paintWageLists(d, m.lists, kPrinted); });
        QCOMPARE(pageCount(listPdf), 1);
        picture(listPdf, "wage-list-small");
        const QStringList listLines = lines(pageText(listPdf, 1));
        QVERIFY2(listLines.join('\n').contains("2017-01 工资表"), qPrintable(listLines.join('\n')));
        QVERIFY(listLines.join('\n').contains("序号 姓名 计件工资 补贴 奖金 借支 扣款 实发 签字"));
        QVERIFY(listLines.join('\n').contains("打印日期：2017-02-03"));
        QVERIFY(listLines.join('\n').contains(pageNumber(1, 1)));
        QVERIFY(!listLines.join('\n').contains("赵六"));
        int64_t rowSum = 0;
        int seen = 0;
        int64_t printedTotal = INT64_MIN;
        // No adjustments: 补贴 to 扣款 are 0, 实发 the piece wage to 分.
        const QRegularExpression rowLine(R"(^(\d+) (\S+) (-?\d+\.\d+)(?: 0\.000){4} (-?\d+\.\d\d)$)");
        const QRegularExpression totalLine(R"(^合计 (\d+) 人 (-?\d+\.\d+)(?: 0\.000){4} (-?\d+\.\d\d)$)");
        for (const QString& l : listLines) {
            if (const auto r = rowLine.match(l); r.hasMatch()) {
                ++seen;
                QCOMPARE(r.captured(1).toInt(), seen);
                QVERIFY2(expected.count(r.captured(2)), qPrintable(l));
                QCOMPARE(r.captured(3), money(expected[r.captured(2)].second));
                QCOMPARE(r.captured(4), QString::fromStdString(
                                            *Decimal::fromUnits(expected[r.captured(2)].second, 4).toFixed(2)));
                rowSum += unitsOf(r.captured(3));
            } else if (const auto t = totalLine.match(l); t.hasMatch()) {
                QCOMPARE(t.captured(1).toInt(), 5);
                printedTotal = unitsOf(t.captured(2));
            }
        }
        QCOMPARE(seen, 5);
        QCOMPARE(printedTotal, grand);
        QCOMPARE(rowSum, printedTotal);
        QVERIFY(listLines.join('\n').contains("10.000"));  // 王芳's 100 × 0.1, not 9.99999…

        // Wage slips.
        const QString slipPdf = pdf("slips.pdf");
        writePdf(slipPdf, [&](QPagedPaintDevice* d) { paintWageSlips(d, m.slips, kPrinted); });
        const int pages = pageCount(slipPdf);
        QVERIFY(pages >= 1);
        picture(slipPdf, "wage-slips-small");
        QString all;
        for (int p = 1; p <= pages; ++p) all += pageText(slipPdf, p);
        const QString slipText = lines(all).join('\n');
        for (const auto& [name, totals] : expected) {
            QVERIFY2(slipText.contains("工资条 2017-01 姓名：" + name + "\n") ||
                         slipText.contains("工资条　2017-01　姓名：" + name + "\n"),
                     qPrintable(name));
        }
        // Each worker's slip: a line per model, step and price (records,
        // quantity, price, amount), by model and step, the prices as the
        // dates bring them; then the worker's totals.
        struct Group {
            QString firstDate;
            int records = 0;
            int quantity = 0;
            int64_t amount = 0;
        };
        std::map<QString, std::map<QStringList, Group>> groups;  // name -> {model, step, price}
        for (const Rec& r : recs) {
            if (!r.date.startsWith("2017-01")) continue;
            Group& g = groups[r.name][{r.model, r.process, QString::fromStdString(unitsToPlain(r.priceUnits, 4))}];
            if (g.firstDate.isEmpty() || r.date < g.firstDate) g.firstDate = r.date;
            ++g.records;
            g.quantity += r.quantity;
            g.amount += r.amountUnits;
        }
        std::map<QString, QStringList> printed;  // name -> the lines below its title
        const QRegularExpression slipTitle(R"(^工资条\s*2017-01\s*姓名：(\S+)$)");
        QString current;
        for (const QString& l : slipText.split('\n')) {
            if (const auto t = slipTitle.match(l); t.hasMatch()) current = t.captured(1);
            else if (!current.isEmpty() && !l.startsWith("型号") && !l.startsWith("打印日期")) printed[current] << l;
        }
        for (const auto& [name, byGroup] : groups) {
            std::vector<std::pair<QStringList, Group>> ordered(byGroup.begin(), byGroup.end());
            std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
                return std::make_tuple(a.first[0], a.first[1], a.second.firstDate) <
                       std::make_tuple(b.first[0], b.first[1], b.second.firstDate);
            });
            QStringList want;
            for (const auto& [key, g] : ordered)
                want << QStringList{key[0], key[1], QString::number(g.records), QString::number(g.quantity), key[2],
                                    money(g.amount)}
                            .join(' ');
            want << QString("合计 %1 %2 %3").arg(count[name]).arg(expected[name].first).arg(money(expected[name].second));
            QCOMPARE(printed[name].mid(0, want.size()), want);
        }
        QCOMPARE(groups["李强"].size(), size_t(4));
        for (int p = 1; p <= pages; ++p) checkFooterBand(slipPdf, p);
        QVERIFY(!slipText.contains("赵六"));
        QVERIFY(!slipText.contains("2017-02-02"));

        // The Chinese font is embedded in both files: every font listed has
        // "yes" in its emb column, and one of them is a CJK font.
        for (const QString& file : {listPdf, slipPdf}) {
            const QStringList fonts = run("pdffonts", {file}).split('\n', Qt::SkipEmptyParts).mid(2);
            QVERIFY(!fonts.isEmpty());
            bool cjk = false;
            for (const QString& f : fonts) {
                const QStringList cols = f.simplified().split(' ');
                QVERIFY2(cols.size() >= 7 && cols[cols.size() - 5] == "yes", qPrintable(f));
                if (QRegularExpression("CJK|WenQuanYi|Hei|Song|Ming").match(cols[0]).hasMatch()) cjk = true;
            }
            QVERIFY2(cjk, qPrintable(fonts.join('\n')));
        }
    }

    // 200 workers: the list runs over several pages, each with the title,
    // the header and its page number; every worker once, numbered in order.
    void twoHundredWorkersPage()
    {
        TempDb db;
        std::vector<Rec> recs;
        int64_t grand = 0;
        for (int w = 0; w < 200; ++w) {
            const QString name = QString("工人%1").arg(w + 1, 3, 10, QChar('0'));
            for (int k = 0; k <= w % 3; ++k) {
                const int64_t amount = 1000 + w * 37 + k * 5;  // 0.1037 style, four decimals
                recs.push_back({QString("2017-01-%1").arg(1 + k, 2, 10, QChar('0')), name, "A", "B", 1, amount, amount});
                grand += amount;
            }
        }
        save(db, recs);
        const QueriedMonth m = query(db, "2017", "01");
        QCOMPARE(int(m.lists.size()), 1);
        QCOMPARE(int(m.lists[0].rows.size()), 200);

        const QString file = pdf("list200.pdf");
        int painted = 0;
        writePdf(file, [&](QPagedPaintDevice* d) { painted = paintWageLists(d, m.lists, kPrinted); });
        const int pages = pageCount(file);
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        QCOMPARE(painted, pages);
        picture(file, "wage-list-200");

        std::map<QString, int> names;
        int64_t rowSum = 0, printedTotal = INT64_MIN;
        int lastNumber = 0;
        const QRegularExpression rowLine(R"(^(\d+) (\S+) (-?\d+\.\d+)(?: 0\.000){4} (-?\d+\.\d\d)$)");
        const QRegularExpression totalLine(R"(^合计 200 人 (-?\d+\.\d+)(?: 0\.000){4} (-?\d+\.\d\d)$)");
        for (int p = 1; p <= pages; ++p) {
            const QStringList ls = lines(pageText(file, p));
            const QString text = ls.join('\n');
            QVERIFY2(text.contains("2017-01 工资表"), qPrintable(QString::number(p)));
            QVERIFY2(text.contains("序号 姓名 计件工资 补贴 奖金 借支 扣款 实发 签字"), qPrintable(QString::number(p)));
            QVERIFY2(text.contains(pageNumber(p, pages)), qPrintable(text));
            for (const QString& l : ls) {
                if (const auto r = rowLine.match(l); r.hasMatch()) {
                    QCOMPARE(r.captured(1).toInt(), lastNumber + 1);
                    lastNumber = r.captured(1).toInt();
                    ++names[r.captured(2)];
                    rowSum += unitsOf(r.captured(3));
                } else if (const auto t = totalLine.match(l); t.hasMatch()) {
                    QCOMPARE(p, pages);
                    printedTotal = unitsOf(t.captured(1));
                }
            }
        }
        QCOMPARE(int(names.size()), 200);
        for (const auto& [name, n] : names) QCOMPARE(n, 1);
        QCOMPARE(printedTotal, grand);
        QCOMPARE(rowSum, grand);
    }

    // 30 workers with adjustments: whole pay strips, at most three A4 pages,
    // each strip's header and worker line on one page with the exact 实发;
    // and the wage list of 3 workers on one page, with exact amounts.
    // Nothing is drawn into the page footer but the footer itself.
    void payStripsAndShortList()
    {
        TempDb db;
        std::vector<Rec> recs;
        for (int w = 0; w < 30; ++w) {
            const QString name = QString("工人%1").arg(w + 1, 2, 10, QChar('0'));
            recs.push_back({"2017-01-05", name, "A", "B", 3, 12345, 37035});  // 3.7035
            recs.push_back({"2017-01-06", name, "A", "C", 1, 1000 * w, 1000 * w});
        }
        save(db, recs);
        auto store = openSqliteStore(db.path().toStdString());
        store->startWriting();
        for (int w = 0; w < 30; w += 3)
            store->insertRow("工资调整", {"日期", "姓名", "类别", "金额", "备注"},
                             {Value::text("2017-01-20"), Value::text(QString("工人%1").arg(w + 1, 2, 10, QChar('0')).toStdString()),
                              Value::text(w % 2 ? "借支" : "补贴"), Value::decimal(1005, 2), Value::text("")});
        const Settlement month = monthSettlement(*store, "2017-01");
        QCOMPARE(int(month.rows.size()), 30);

        const QString strips = pdf("strips30.pdf");
        int painted = 0;
        writePdf(strips, [&](QPagedPaintDevice* d) { painted = paintPayStrips(d, {month}, kPrinted); });
        const int pages = pageCount(strips);
        QVERIFY2(pages >= 1 && pages <= 3, qPrintable(QString::number(pages)));
        QCOMPARE(painted, pages);
        picture(strips, "pay-strips-30");
        std::map<QString, int> seen;
        const QRegularExpression workerLine(R"(^(工人\d\d) (-?\d+\.\d+) (-?\d+\.\d+) (-?\d+\.\d+) (-?\d+\.\d+) (-?\d+\.\d+) (-?\d+\.\d\d)$)");
        for (int p = 1; p <= pages; ++p) {
            const QStringList ls = lines(pageText(strips, p));
            int headers = 0, workers = 0;
            for (const QString& l : ls) {
                if (l == "姓名 计件工资 补贴 奖金 借支 扣款 实发") ++headers;
                const auto m = workerLine.match(l);
                if (!m.hasMatch()) continue;
                ++workers;
                ++seen[m.captured(1)];
                // Recomputed here: piece + allowance + bonus − advance − deduction, to 分.
                const int w = m.captured(1).mid(2).toInt() - 1;
                int64_t units = 37035 + 1000 * w;  // ten-thousandths
                if (w % 3 == 0) units += (w % 2 ? -1 : 1) * 100500;
                QCOMPARE(m.captured(2), money(37035 + 1000 * w));
                QCOMPARE(m.captured(7), QString::fromStdString(*Decimal::fromUnits(units, 4).toFixed(2)));
            }
            QCOMPARE(workers, headers);  // no strip split from its header
            checkFooterBand(strips, p);
        }
        QCOMPARE(int(seen.size()), 30);
        for (const auto& [name, n] : seen) QCOMPARE(n, 1);

        // The list of three workers: one page, the amounts and 实发 exact.
        Settlement three = month;
        three.rows.resize(3);
        three.total = SettlementRow();
        three.total.name = "合计";
        for (const SettlementRow& r : three.rows)
            for (auto [t, v] : {std::pair{&three.total.piece, &r.piece}, {&three.total.allowance, &r.allowance},
                                {&three.total.bonus, &r.bonus}, {&three.total.advance, &r.advance},
                                {&three.total.deduction, &r.deduction}, {&three.total.net, &r.net},
                                {&three.total.rounding, &r.rounding}, {&three.total.paid, &r.paid}})
                *t = *t->plus(*v);
        const QString list = pdf("list3.pdf");
        writePdf(list, [&](QPagedPaintDevice* d) { paintWageLists(d, {three}, kPrinted); });
        QCOMPARE(pageCount(list), 1);
        picture(list, "wage-list-3");
        const QString text = lines(pageText(list, 1)).join('\n');
        QVERIFY2(text.contains("1 工人01 3.7035 10.050 0.000 0.000 0.000 13.75"), qPrintable(text));
        QVERIFY2(text.contains("2 工人02 3.8035 0.000 0.000 0.000 0.000 3.80"), qPrintable(text));
        QVERIFY2(text.contains("3 工人03 3.9035 0.000 0.000 0.000 0.000 3.90"), qPrintable(text));
        QVERIFY2(text.contains("合计 3 人 11.4105 10.050 0.000 0.000 0.000 21.45"), qPrintable(text));
        QVERIFY2(text.contains("应发合计 21.4605，舍入合计 -0.0105，实发合计 21.45"), qPrintable(text));
        checkFooterBand(list, 1);
    }

    // Slips of many lengths: several to a page, each that fits on a page is
    // whole on one page; one too long for a page continues with its header.
    void slipsAreNotSplit()
    {
        TempDb db;
        std::vector<Rec> recs;
        const int workers = 24;
        for (int w = 0; w < workers; ++w) {
            const int n = w == 7 ? 70 : 1 + (w * 5) % 17;
            for (int k = 0; k < n; ++k)
                recs.push_back({QString("2017-01-%1").arg(1 + k % 28, 2, 10, QChar('0')), QString("员工%1").arg(w + 1),
                                "M", QString("S%1").arg(k, 2, 10, QChar('0')), 2, 5000, 10000});
        }
        save(db, recs);
        const QueriedMonth m = query(db, "2017", "01");
        QCOMPARE(int(m.slips.size()), workers);

        const QString file = pdf("slips-many.pdf");
        writePdf(file, [&](QPagedPaintDevice* d) { paintWageSlips(d, m.slips, kPrinted); });
        const int pages = pageCount(file);
        QVERIFY(pages >= 3);
        picture(file, "wage-slips-many");

        // Walk the pages: a slip's totals must follow its own title on the
        // same page, unless the slip was too long for any page.
        const QRegularExpression title(R"(^工资条\s*2017-01\s*姓名：(\S+?)(（续）)?$)");
        const QRegularExpression totals(R"(^合计 (\d+) (\d+) (\d+\.\d+)$)");
        std::map<QString, int> titlePages, totalsPages;
        int maxOnPage = 0;
        for (int p = 1; p <= pages; ++p) {
            checkFooterBand(file, p);
            QString current;
            int onPage = 0;
            for (const QString& l : lines(pageText(file, p))) {
                if (const auto t = title.match(l); t.hasMatch()) {
                    current = t.captured(1);
                    if (t.captured(2).isEmpty()) {
                        QVERIFY2(!titlePages.count(current), qPrintable(current));
                        titlePages[current] = p;
                        ++onPage;
                    }
                } else if (const auto s = totals.match(l); s.hasMatch()) {
                    QVERIFY2(!current.isEmpty(), qPrintable(l));
                    totalsPages[current] = p;
                    const int n = s.captured(1).toInt();
                    QCOMPARE(s.captured(2).toInt(), 2 * n);
                    QCOMPARE(s.captured(3), money(10000LL * n));
                }
            }
            maxOnPage = std::max(maxOnPage, onPage);
        }
        QVERIFY2(maxOnPage >= 3, "several slips to a page");
        QCOMPARE(int(titlePages.size()), workers);
        QCOMPARE(int(totalsPages.size()), workers);
        for (const auto& [name, p] : titlePages) {
            if (name == "员工8")
                QVERIFY(totalsPages[name] > p);
            else
                QVERIFY2(totalsPages[name] == p, qPrintable(name));
        }
    }

    // A file another tool made, whose table has no key column of ours: its
    // records grouped by model and step as any others.
    void slipsFromATableWithoutKeyColumn()
    {
        TempDb db;
        db.exec("DROP TABLE 信息表");
        db.exec("CREATE TABLE 信息表 (日期 VARCHAR(255), 姓名 VARCHAR(255), 型号 VARCHAR(255), 工序 VARCHAR(255), "
                "合格数量 INTEGER, 单价 DECIMAL(19,4), 金额 DECIMAL(19,4), 备注 VARCHAR(255))");
        save(db, {{"2017-01-09", "李强", "B", "二", 2, 10000, 20000}, {"2017-01-03", "李强", "A", "一", 1, 10000, 10000},
                  {"2017-01-09", "李强", "C", "三", 3, 10000, 30000}});
        const QueriedMonth m = query(db, "2017", "01");
        QCOMPARE(int(m.slips.size()), 1);
        QStringList models;
        for (const SlipGroup& g : m.slips[0].groups) models << QString::fromStdString(g.model);
        QCOMPARE(models, QStringList({"A", "B", "C"}));
        QCOMPARE(m.slips[0].recordCount, int64_t(3));
        QCOMPARE(QString::fromStdString(moneyText(m.slips[0].amountTotal)), QString("6.000"));
    }

    // A failed write leaves the old file as it was.
    void failedWriteKeepsOldFile()
    {
        const QString file = pdf("keep.pdf");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        bool threw = false;
        try {
            writePdf(file, [](QPagedPaintDevice*) { throw DatabaseError("stop"); });
        } catch (const DatabaseError&) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QVERIFY(QDir(out_.path()).entryList({"keep.pdf*"}, QDir::Files).size() == 1);
    }
};

QTEST_MAIN(TestWagePrint)
#include "test_wage_print.moc"
