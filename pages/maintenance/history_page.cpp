/*
 * Shows the recorded changes one page at a time, newest first, filtered by name and month.
 * pageStarts_ is a stack of upper key bounds, and readPage reads the rows below its top: a search
 * resets the stack, the next page pushes the last key read and the previous page pops one. The
 * stack must therefore hold an entry before readPage runs. The rows read are rebuilt as readable
 * text and put back into the dataset behind the grid.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <limits>

#include "controls/db_grid.h"
#include "data/dataset.h"
#include "data/history.h"
#include "data/unit2.h"
#include "pages/grid_export.h"
#include "pages/maintenance/history_part.h"

namespace qu {

namespace {

// The columns the grid shows, with the widths a line needs.
const std::pair<const char*, int> kColumns[] = {{"时间", 140}, {"操作员", 80}, {"电脑", 100}, {"表", 60},
                                                {"操作", 64},  {"姓名", 70},   {"修改前", 420}, {"修改后", 420}};

}  // namespace

void HistoryPart::buildHistoryPage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(4, 4, 4, 0);
    auto* bar = new QHBoxLayout;
    layout->addLayout(bar);
    bar->addWidget(new QLabel(QStringLiteral("姓名："), sheet));
    Edit9 = new QLineEdit(sheet);
    Edit9->setObjectName(QStringLiteral("Edit9"));
    Edit9->setFixedWidth(110);
    bar->addWidget(Edit9);
    bar->addWidget(new QLabel(QStringLiteral("月份："), sheet));
    Edit10 = new QLineEdit(sheet);
    Edit10->setObjectName(QStringLiteral("Edit10"));
    Edit10->setPlaceholderText(QStringLiteral("如 2024-03"));
    Edit10->setFixedWidth(90);
    bar->addWidget(Edit10);
    const std::pair<QPushButton**, const char*> buttons[] = {
        {&Button19, "查询"}, {&Button20, "上一页"}, {&Button21, "下一页"}, {&Button22, "导出"}};
    // The object names run from Button19 to Button22 in the order of the list, so a button's place
    // there must match the member it fills.
    int n = 19;
    for (const auto& [button, text] : buttons) {
        *button = new QPushButton(QString::fromUtf8(text), sheet);
        (*button)->setObjectName(QStringLiteral("Button%1").arg(n++));
        bar->addWidget(*button);
    }
    Label20 = new QLabel(sheet);
    Label20->setObjectName(QStringLiteral("Label20"));
    bar->addWidget(Label20, 1);

    DBGrid6 = new DBGrid(sheet);
    DBGrid6->setObjectName(QStringLiteral("DBGrid6"));
    for (const auto& [field, width] : kColumns) DBGrid6->addColumn(QString::fromUtf8(field), width);
    layout->addWidget(DBGrid6, 1);

    wire(Button19, &QPushButton::clicked, &HistoryPart::Button19Click);
    wire(Button20, &QPushButton::clicked, &HistoryPart::Button20Click);
    wire(Button21, &QPushButton::clicked, &HistoryPart::Button21Click);
    wire(Button22, &QPushButton::clicked, &HistoryPart::Button22Click);
    // There is no page to turn to yet; each completed read sets both buttons anew.
    Button20->setEnabled(false);
    Button21->setEnabled(false);
}

// Reads the page that starts below pageStarts_.back() with the filters,
// and shows its rows as a clerk reads them.
void HistoryPart::readPage()
{
    TDataModule2& module = data();
    // Created at the first read and kept for the later ones; the grid gets its data source only
    // here.
    if (!history_) {
        history_ = new TADOQuery(QStringLiteral("ADOQuery8_jilu"), module.ADOConnection1, owner());
        source_ = new TDataSource(QStringLiteral("DataSource8_jilu"), history_, owner());
        DBGrid6->setDataSource(source_);
    }
    const QString name = Trim(Edit9->text());
    const QString month = Trim(Edit10->text());
    // Every time begins with a digit: below "~".
    std::string from = "", to = "~";
    if (!month.isEmpty()) {
        // A month as 2024-03 (or 2024-3): its changes' times begin with it.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d{4})-(\\d{1,2})$")).match(month);
        // Returns before the dataset is closed, so the rows on show stay.
        if (!m.hasMatch() || m.captured(2).toInt() < 1 || m.captured(2).toInt() > 12) {
            prompter().info(QStringLiteral("月份请写成“年-月”，如 2024-03。"));
            return;
        }
        // The month is padded to two digits: "2024-3" is captured as 2024 and 3 and gives the
        // prefix "2024-03".
        const std::string prefix = QStringLiteral("%1-%2").arg(m.captured(1)).arg(m.captured(2).toInt(), 2, 10, QChar('0')).toStdString();
        std::tie(from, to) = beginsWithRange(prefix);
    }
    history_->Close();
    history_->SQL().clear();
    history_->SQL().append(QString::fromStdString(module.dialect().historyPage));
    // The values go in by position, the name twice, so their order must match the placeholders of
    // the historyPage statement.
    history_->setParameters({Value::text(name.toStdString()), Value::text(name.toStdString()), Value::text(from),
                             Value::text(to), Value::integer(pageStarts_.back()), Value::integer(kPageRows)});
    history_->Open();
    // As the clerk reads it: the values as "column：value", the changed
    // ones marked.
    const Snapshot& raw = *history_->snapshot();
    std::vector<ColumnInfo> columns;
    for (const auto& [field, width] : kColumns) {
        ColumnInfo c;
        c.name = field;
        columns.push_back(c);
    }
    // The new snapshot has its columns in the order of kColumns, so 0 to 5 are copied as they are
    // and 6 and 7 are the texts before and after the change.
    auto shown = std::make_unique<Snapshot>(columns);
    const int before = raw.columnIndex("修改前"), after = raw.columnIndex("修改后");
    for (size_t r = 0; r < raw.rowCount(); ++r) {
        // The row keeps the key it was read with.
        const size_t row = shown->appendRow(raw.key(r));
        for (int c = 0; c < 6; ++c) shown->set(row, c, Value::text(raw.text(r, raw.columnIndex(kColumns[c].first))));
        const std::string b = raw.text(r, before), a = raw.text(r, after);
        // Each side passes its own text first and the other side's second, to be compared with.
        shown->set(row, 6, Value::text(history::readable(b, a)));
        shown->set(row, 7, Value::text(history::readable(a, b)));
    }
    // raw refers to the snapshot that replaceRows replaces, so the last key, the fullness and the
    // count are taken before that call.
    lastOnPage_ = raw.rowCount() ? raw.key(raw.rowCount() - 1) : 0;
    // A full page counts as having a successor. When the matching rows fill exactly two pages, the
    // second still enables the next button, and the third page comes up empty and disables it.
    full_ = raw.rowCount() == size_t(kPageRows);
    const size_t count = raw.rowCount();
    history_->replaceRows(std::move(shown));
    // The depth of the stack is the page number: one entry is page 1.
    const int page = int(pageStarts_.size());
    Label20->setText(count ? QStringLiteral("第 %1 页，%2 条（最新的在前）").arg(page).arg(count)
                           : QStringLiteral("没有符合条件的修改记录"));
    Button20->setEnabled(page > 1);
    Button21->setEnabled(full_);
}

void HistoryPart::Button19Click()
{
    // The largest key value as the bound lets the first page begin at the newest row.
    pageStarts_.assign(1, std::numeric_limits<int64_t>::max());
    try {
        readPage();
    } catch (const std::exception& e) {
        prompter().infoWithDetail(QStringLiteral("读取修改记录失败！"), QString::fromUtf8(e.what()));
    }
}

void HistoryPart::Button20Click()
{
    // The first page's bound must stay on the stack, as readPage takes its top.
    if (pageStarts_.size() < 2) return;
    pageStarts_.pop_back();
    try {
        readPage();
    } catch (const std::exception& e) {
        prompter().infoWithDetail(QStringLiteral("读取修改记录失败！"), QString::fromUtf8(e.what()));
    }
}

void HistoryPart::Button21Click()
{
    if (!full_) return;
    // If page 1 ends at key 801, the stack becomes the maximum and 801, and page 2 begins below
    // 801. Rows added with higher keys meanwhile do not shift it.
    pageStarts_.push_back(lastOnPage_);
    try {
        readPage();
    } catch (const std::exception& e) {
        // A failed read takes its bound off again, so that another try does not count as a further
        // page.
        pageStarts_.pop_back();
        prompter().infoWithDetail(QStringLiteral("读取修改记录失败！"), QString::fromUtf8(e.what()));
    }
}

void HistoryPart::Button22Click()
{
    // Exports the page last read, not the whole history, since the dataset holds no more than
    // that.
    const ExportReport report = exportGridToXls(DBGrid6, QStringLiteral("修改记录"));
    prompter().infoWithDetail(report.message, report.detail);
}

void HistoryPart::refreshHistory()
{
    // Without an earlier search this starts one, which reports its failures; reading the current
    // page again fails silently.
    if (pageStarts_.empty()) return Button19Click();
    try {
        readPage();
    } catch (const std::exception&) {
    }
}

}  // namespace qu
