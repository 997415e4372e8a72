// Wage settlement page (sheet): the month's choice and its closing above,
// the settlement grid, then the month's wage adjustments with their entry
// group; adding, changing and deleting an adjustment work as on the other
// entry pages (modes, messages, the optimistic check).
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/layout.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/decimal.h"
#include "data/dialect.h"
#include "data/schema.h"
#include "data/unit2.h"
#include "data/wage_month.h"
#include "data/wage_settlement.h"
#include "pages/entry_group.h"
#include "pages/grid_export.h"
#include "pages/print_preview.h"
#include "pages/settlement/settlement_part.h"

namespace qu {

namespace {

// Shows one month's net pay per worker, lets the clerk correct it by adjustments, and closes,
// exports or prints it. A query goes through chosenMonth to showMonth, which reads the
// adjustments, notes the month in shownMonth_ and calls showSettlement. Handlers that change the
// adjustments, the closing or the rounding end in showSettlement, so the totals are worked out
// again from the database and not patched in the grid. The closing and print handlers first ask
// monthToUse, which needs both shownMonth_ and an open settlement dataset.
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Creates the controls first, hands the entry fields to adjustmentEntry_, and wires the events
// last, so filling the lists and choosing today's month here runs no handler. The group boxes have
// fixed heights and the settlement grid takes the height left over.
void SettlementPart::buildSettlementPage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox11 = new QGroupBox(QStringLiteral("请选择年月 后查询"), sheet);
    GroupBox11->setObjectName(QStringLiteral("GroupBox11"));
    // The controls in this box stand at fixed places: the second row starts at 72 and is 28 high,
    // so it ends at 100. A third row needs a greater height here.
    GroupBox11->setFixedHeight(112);
    layout->addWidget(GroupBox11);
    const QDate today = QDate::currentDate();
    ComboBox11 = new QComboBox(GroupBox11);
    ComboBox11->setEditable(true);
    ComboBox11->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer a typed "1" stays "1" and is not completed to "10"; chosenMonth then
    // reads it as January.
    ComboBox11->setCompleter(nullptr);
    for (int year = 2017; year <= 2100; ++year) ComboBox11->addItem(QString::number(year));
    // On an editable box this sets only the text, so a current year outside the list's 2017 to
    // 2100 would still be shown.
    ComboBox11->setCurrentText(QString::number(today.year()));
    place(ComboBox11, "ComboBox11", 16, 32, 100, 28);
    ComboBox12 = new QComboBox(GroupBox11);
    ComboBox12->setEditable(true);
    ComboBox12->setInsertPolicy(QComboBox::NoInsert);
    ComboBox12->setCompleter(nullptr);
    for (int month = 1; month <= 12; ++month) ComboBox12->addItem(QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    // The index counts from 0 and the months from 1: March is index 2, the item "03".
    ComboBox12->setCurrentIndex(today.month() - 1);
    place(ComboBox12, "ComboBox12", 124, 32, 80, 28);
    Button31 = new QPushButton(QStringLiteral("查询"), GroupBox11);
    place(Button31, "Button31", 212, 32, 75, 28);
    Label31 = new QLabel(GroupBox11);
    place(Label31, "Label31", 300, 32, 420, 28);
    Button32 = new QPushButton(QStringLiteral("结账"), GroupBox11);
    place(Button32, "Button32", 728, 32, 90, 28);
    Button33 = new QPushButton(QStringLiteral("取消结账"), GroupBox11);
    place(Button33, "Button33", 826, 32, 100, 28);
    auto* roundingLabel = new QLabel(QStringLiteral("实发取整到："), GroupBox11);
    place(roundingLabel, "roundingLabel", 16, 72, 100, 28);
    ComboBox13 = new QComboBox(GroupBox11);
    // The items are the texts of roundingName, the same ones showSettlement selects by and
    // ComboBox5Change turns back into a PayRounding. Other captions here would break both ways.
    for (PayRounding r : {PayRounding::Fen, PayRounding::Jiao, PayRounding::Yuan})
        ComboBox13->addItem(QString::fromUtf8(roundingName(r)));
    place(ComboBox13, "ComboBox13", 124, 72, 80, 28);
    // By this formula an 应发 of 2950.26 paid to the 角 gives 实发 2950.3 and 舍入 0.04; paid to the 元 it
    // gives 2950 and −0.26.
    Label32 = new QLabel(QStringLiteral("实发 = 计件工资 + 补贴 + 奖金 − 借支 − 扣款，四舍五入；舍入 = 实发 − 应发"),
                         GroupBox11);
    place(Label32, "Label32", 212, 72, 620, 28);
    Button34 = new QPushButton(QStringLiteral("导出工资结算表"), GroupBox11);
    place(Button34, "Button34", 840, 72, 140, 28);
    Button35 = new QPushButton(QStringLiteral("打印工资表"), GroupBox11);
    place(Button35, "Button35", 988, 72, 100, 28);
    Button36 = new QPushButton(QStringLiteral("打印工资条"), GroupBox11);
    place(Button36, "Button36", 1096, 72, 100, 28);
    Button37 = new QPushButton(QStringLiteral("打印明细工资单"), GroupBox11);
    place(Button37, "Button37", 1204, 72, 130, 28);

    DBGrid11 = new DBGrid(sheet);
    DBGrid11->setObjectName(QStringLiteral("DBGrid11"));
    for (const char* field : {"姓名", "计件工资", "补贴", "奖金", "借支", "扣款", "应发", "舍入", "实发"})
        DBGrid11->addColumn(QString::fromUtf8(field), 110);
    layout->addWidget(DBGrid11, 1);

    GroupBox12 = new QGroupBox(QStringLiteral("工资调整"), sheet);
    GroupBox12->setObjectName(QStringLiteral("GroupBox12"));
    GroupBox12->setFixedHeight(300);
    layout->addWidget(GroupBox12);
    auto* adjustLayout = new QHBoxLayout(GroupBox12);
    DBGrid12 = new DBGrid(GroupBox12);
    DBGrid12->setObjectName(QStringLiteral("DBGrid12"));
    const std::pair<const char*, int> columns[] = {{"日期", 100}, {"姓名", 120}, {"类别", 70}, {"金额", 100}, {"备注", 200}};
    for (const auto& [field, width] : columns) DBGrid12->addColumn(QString::fromUtf8(field), width);
    adjustLayout->addWidget(DBGrid12, 1);
    auto* entry = new QWidget(GroupBox12);
    entry->setObjectName(QStringLiteral("adjustmentEntry"));
    // Wide enough for the last button, which ends at 332 + 100 = 432, and the remark box, which
    // ends at 80 + 350 = 430.
    entry->setFixedWidth(440);
    adjustLayout->addWidget(entry);
    // Puts a caption left of its field. The fields are 28 high and the captions 20, so 4 more from
    // the top centres the one on the other.
    auto label = [entry](const char* name, const QString& caption, int top) {
        auto* l = new QLabel(caption, entry);
        place(l, name, 8, top + 4, 70, 20);
    };
    DateTimePicker11 = new QDateEdit(entry);
    place(DateTimePicker11, "DateTimePicker11", 80, 8, 140, 28);
    DateTimePicker11->setCalendarPopup(true);
    DateTimePicker11->setDisplayFormat(kStoredDateForm);  // as the grid beside it
    DateTimePicker11->setDate(today);
    label("Label33", QStringLiteral("日期："), 8);
    RzComboBox11 = new ComboBox(entry);
    place(RzComboBox11, "RzComboBox11", 80, 44, 200, 28);
    RzComboBox11->setAutoDropDown(true);
    label("Label34", QStringLiteral("姓名："), 44);
    ComboBox14 = new QComboBox(entry);
    for (const char* kind : schema::adjustmentKinds()) ComboBox14->addItem(QString::fromUtf8(kind));
    place(ComboBox14, "ComboBox14", 80, 80, 120, 28);
    label("Label35", QStringLiteral("类别："), 80);
    RzNumericEdit11 = new NumericEdit(false, QStringLiteral("0.00"), entry);
    place(RzNumericEdit11, "RzNumericEdit11", 80, 116, 140, 28);
    label("Label36", QStringLiteral("金额："), 116);
    Edit11 = new QLineEdit(entry);
    place(Edit11, "Edit11", 80, 152, 350, 28);
    label("Label37", QStringLiteral("备注："), 152);
    Button38 = new QPushButton(QStringLiteral("添加"), entry);
    place(Button38, "Button38", 8, 200, 100, 31);
    Button39 = new QPushButton(QStringLiteral("保存修改"), entry);
    place(Button39, "Button39", 116, 200, 100, 31);
    // No adjustment is loaded yet, so there is no record that changes could be saved into.
    Button39->setEnabled(false);
    Button40 = new QPushButton(QStringLiteral("取消"), entry);
    place(Button40, "Button40", 224, 200, 100, 31);
    Button41 = new QPushButton(QStringLiteral("删除选中"), entry);
    place(Button41, "Button41", 332, 200, 100, 31);
    // The columns of 工资调整 in the order of their fields.
    adjustmentEntry_.setUp({{"日期", DateTimePicker11},
                            {"姓名", RzComboBox11},
                            {"类别", ComboBox14},
                            {"金额", RzNumericEdit11},
                            {"备注", Edit11}},
                           Button38, Button39);

    // The numbers of the handlers are not those of the buttons: each is 13 lower, so Button31 runs
    // Button18Click and Button41 runs Button28Click. Look up the pair here before changing a
    // handler.
    const std::pair<QPushButton*, void (SettlementPart::*)()> clicks[] = {
        {Button31, &SettlementPart::Button18Click}, {Button32, &SettlementPart::Button19Click},
        {Button33, &SettlementPart::Button20Click}, {Button34, &SettlementPart::Button21Click},
        {Button35, &SettlementPart::Button22Click}, {Button36, &SettlementPart::Button23Click},
        {Button37, &SettlementPart::Button24Click}, {Button38, &SettlementPart::Button25Click},
        {Button39, &SettlementPart::Button26Click}, {Button40, &SettlementPart::Button27Click},
        {Button41, &SettlementPart::Button28Click}};
    for (const auto& [button, handler] : clicks) wire(button, &QPushButton::clicked, handler);
    // The signal activated comes only from a choice by the user. When showSettlement sets this box
    // from the stored rounding, no handler runs; with a signal for every change, showing a
    // settlement could write the setting and show itself again.
    wire(ComboBox13, &QComboBox::activated, &SettlementPart::ComboBox5Change);
    wire(DBGrid12, &DBGrid::cellClicked, &SettlementPart::DBGrid7CellClick);
}

// Builds the "yyyy-MM" key the other methods work with: "2026" and "3" give "2026-03". The length
// checks keep that form, so a year "26" or a month "003" is refused like the month "13". The
// caller must stop on an empty result, as the message has already been shown.
QString SettlementPart::chosenMonth()
{
    const QString year = Trim(ComboBox11->currentText());
    QString month = Trim(ComboBox12->currentText());
    if (month.size() == 1) month.prepend(QLatin1Char('0'));
    bool yearOk = false, monthOk = false;
    const int y = year.toInt(&yearOk);
    const int m = month.toInt(&monthOk);
    if (!yearOk || !monthOk || year.size() != 4 || y < 1 || month.size() != 2 || m < 1 || m > 12) {
        prompter().info(QStringLiteral("请注意年月日期！"));
        return {};
    }
    return year + QStringLiteral("-") + month;
}

// The month alone is not enough: when showSettlement fails it closes the dataset but leaves
// shownMonth_ set. Asking for both keeps closing and printing away from a month whose settlement
// could not be read.
bool SettlementPart::monthToUse()
{
    if (!shownMonth_.isEmpty() && data().ADOQuery9_jiesuan->Active()) return true;
    prompter().info(QStringLiteral("请先选择年月并查询。"));
    return false;
}

// 查询: the chosen month's settlement and adjustments.
void SettlementPart::Button18Click()
{
    const QString month = chosenMonth();
    if (!month.isEmpty()) showMonth(month);
}

// Refreshes the name list from the employee rows already in memory, then reads the month. With no
// rows or no 姓名 column, name is -1 and the list ends up empty. An exception in this part is
// swallowed so that the month is still shown.
void SettlementPart::TabSheet11Show()
{
    // The names of 员工表, in order, each once.
    try {
        const Snapshot* employees = data().ADOQuery4_yuangong->snapshot();
        const int name = employees ? employees->columnIndex("姓名") : -1;
        QStringList names;
        for (size_t r = 0; name >= 0 && r < employees->rowCount(); ++r) {
            const QString n = fromUtf8(employees->text(r, name));
            if (!n.isEmpty() && !names.contains(n)) names << n;
        }
        // The text is taken before the list is emptied and put back afterwards, so a name already
        // entered survives leaving the page and coming back.
        const QString text = RzComboBox11->currentText();
        RzComboBox11->clear();
        RzComboBox11->addItems(names);
        showFieldText(RzComboBox11, text);
    } catch (const std::exception&) {
    }
    // Other pages and other copies may have changed the month since.
    const QString month = shownMonth_.isEmpty() ? chosenMonth() : shownMonth_;
    // On the first showing this is the month the lists were built with, today's. Later it is the
    // month last queried, even if the lists have been changed since without a query.
    if (!month.isEmpty()) showMonth(month);
}

// Reads the adjustments before the settlement. If that fails, the month is forgotten and the
// settlement closed, so that monthToUse refuses until a query succeeds.
void SettlementPart::showMonth(const QString& yearMonth)
{
    try {
        const auto [lower, upper] = monthDateRange(yearMonth.toStdString());
        TADOQuery* adjustments = data().ADOQuery8_tiaozheng;
        adjustments->Requery(QString::fromStdString(adjustments->dialect().monthAdjustments),
                             {fromUtf8(lower), fromUtf8(upper)});
        // Set only after the adjustments were read, so the noted month and the box's title name
        // the month whose rows the grid holds.
        shownMonth_ = yearMonth;
        GroupBox12->setTitle(QStringLiteral("工资调整（%1）").arg(yearMonth));
    } catch (const std::exception& e) {
        shownMonth_.clear();
        data().ADOQuery9_jiesuan->Close();
        prompter().infoWithDetail(QStringLiteral("工资结算查询失败！"), QString::fromUtf8(e.what()));
        return;
    }
    // Stands outside the try because showSettlement catches and tells its own failures; the clerk
    // gets one message, not two.
    showSettlement();
}

// Works the settlement of shownMonth_ out anew and sets the grid's rows, the closing label, the
// two closing buttons and the rounding box from that one result, so they agree with each other.
// Call it only when shownMonth_ is set.
void SettlementPart::showSettlement()
{
    Store& store = data().ADOConnection1->store();
    try {
        const Settlement s = monthSettlement(store, shownMonth_.toStdString());
        data().ADOQuery9_jiesuan->OpenRows(settlementSnapshot(s));
        const QString month = shownMonth_;
        if (s.closing.closed) {
            Label31->setText(QStringLiteral("%1 已结账（%2，%3）").arg(month, fromUtf8(s.closing.when), fromUtf8(s.closing.who)));
            Label31->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
        } else {
            Label31->setText(QStringLiteral("%1 未结账").arg(month));
            Label31->setStyleSheet(QString());
        }
        // Just one of the two buttons is enabled: an open month can be closed, a closed one
        // reopened.
        Button32->setEnabled(!s.closing.closed);
        Button33->setEnabled(s.closing.closed);
        ComboBox13->setCurrentText(QString::fromUtf8(roundingName(s.rounding)));
    } catch (const std::exception& e) {
        data().ADOQuery9_jiesuan->Close();
        prompter().infoWithDetail(QStringLiteral("工资结算查询失败！"), QString::fromUtf8(e.what()));
    }
}

// 结账: closes the month shown after a question naming it.
void SettlementPart::Button19Click()
{
    if (!monthToUse()) return;
    // One copy serves the question, the closing and the messages, so they all name the same month.
    const QString month = shownMonth_;
    if (!prompter().confirm(QStringLiteral("确定要结账 %1 吗？结账后该月的计件记录和工资调整不能再添加、修改或删除。").arg(month)))
        return;
    try {
        closeMonth(data().ADOConnection1->store(), month.toStdString(), currentOperator());
    } catch (const std::exception& e) {
        prompter().infoWithDetail(QStringLiteral("%1 结账失败！").arg(month), QString::fromUtf8(e.what()));
        // The settlement is read again after a failure too, so the label and the buttons follow
        // what the database holds and not what was attempted.
        showSettlement();
        return;
    }
    prompter().info(QStringLiteral("%1 已结账。").arg(month));
    showSettlement();
}

// 取消结账: reopens the month shown after a question naming it.
void SettlementPart::Button20Click()
{
    if (!monthToUse()) return;
    const QString month = shownMonth_;
    // Reopening asks first as closing does, because it lets the month's records be changed again.
    if (!prompter().confirm(QStringLiteral("确定要取消 %1 的结账吗？取消后该月的记录又可以修改。").arg(month))) return;
    try {
        reopenMonth(data().ADOConnection1->store(), month.toStdString(), currentOperator());
    } catch (const std::exception& e) {
        prompter().infoWithDetail(QStringLiteral("%1 取消结账失败！").arg(month), QString::fromUtf8(e.what()));
        showSettlement();
        return;
    }
    prompter().info(QStringLiteral("%1 已取消结账。").arg(month));
    showSettlement();
}

// The rounding picked: kept in the database, the settlement shown anew.
void SettlementPart::ComboBox5Change()
{
    PayRounding r = PayRounding::Fen;
    // A text that names no rounding leaves the stored setting as it is.
    if (!roundingFromName(ComboBox13->currentText().toStdString(), &r)) return;
    try {
        setPayRounding(data().ADOConnection1->store(), r);
    } catch (const std::exception&) {
        writeFailed(QStringLiteral("实发取整的设置保存失败！"));
    }
    // Runs after a failed write as well: the box then goes back to the rounding the settlement was
    // really made with. Before the first query there is nothing to show anew.
    if (!shownMonth_.isEmpty()) showSettlement();
}

// Exports what the grid holds, without reading the month again as the print handlers do. The
// report carries the text to show for success and failure alike.
void SettlementPart::Button21Click()
{
    const ExportReport report = exportGridToXls(DBGrid11, QStringLiteral("工资结算表"));
    prompter().infoWithDetail(report.message, report.detail);
}

// Reads the settlement afresh for printing. The preview is still open when this handler has
// returned, and it paints again for the printer or the PDF, so the lambda holds its own copies of
// the months and the date.
void SettlementPart::Button22Click()
{
    if (!monthToUse()) return;
    // The painter takes a list of settlements; this page gives it a list of one.
    const std::vector<Settlement> months = {monthSettlement(data().ADOConnection1->store(), shownMonth_.toStdString())};
    const QDate today = QDate::currentDate();
    openPrintPreview(GroupBox11->window(), prompter(), QStringLiteral("打印工资表 ") + shownMonth_,
                     QStringLiteral("工资表-%1.pdf").arg(shownMonth_),
                     [months, today](QPagedPaintDevice* d) { paintWageLists(d, months, today); });
}

// Prints from the same monthSettlement result as the wage list, so strips and list agree as long
// as no record changes between the two; only the painter and the file name differ.
void SettlementPart::Button23Click()
{
    if (!monthToUse()) return;
    const std::vector<Settlement> months = {monthSettlement(data().ADOConnection1->store(), shownMonth_.toStdString())};
    const QDate today = QDate::currentDate();
    openPrintPreview(GroupBox11->window(), prompter(), QStringLiteral("打印工资条 ") + shownMonth_,
                     QStringLiteral("工资条-%1.pdf").arg(shownMonth_),
                     [months, today](QPagedPaintDevice* d) { paintPayStrips(d, months, today); });
}

void SettlementPart::Button24Click()
{
    if (!monthToUse()) return;
    // The slips come from monthWageSlips and not from the settlement, and are captured by value
    // for the same reason as in Button22Click.
    const std::vector<WageSlip> slips = monthWageSlips(data().ADOConnection1->store(), shownMonth_.toStdString());
    const QDate today = QDate::currentDate();
    openPrintPreview(GroupBox11->window(), prompter(), QStringLiteral("打印明细工资单 ") + shownMonth_,
                     QStringLiteral("明细工资单-%1.pdf").arg(shownMonth_),
                     [slips, today](QPagedPaintDevice* d) { paintWageSlips(d, slips, today); });
}

// Makes the fields ready for the next adjustment. The kind goes back to the first item because
// Button25Click refuses an empty one. The mode is left alone, so a caller that may be in changing
// mode must call setAdding itself.
void SettlementPart::resetAdjustmentEntry()
{
    adjustmentEntry_.clearFields();
    ComboBox14->setCurrentIndex(0);
    RzComboBox11->setFocus();
}

// 添加: refuses an adjustment without name, kind or amount (or of 0); otherwise
// appends it, empties the fields and shows the settlement anew.
void SettlementPart::Button25Click()
{
    if (!monthToUse()) return;
    // Date and remark are not in this check, so an adjustment may be stored without a remark.
    for (const QString& text : {RzComboBox11->currentText(), ComboBox14->currentText(), RzNumericEdit11->text()}) {
        if (Trim(text).isEmpty()) {
            prompter().info(QStringLiteral("对不起，信息录入有空值！请检查。"));
            RzComboBox11->setFocus();
            return;
        }
    }
    // The box shows an emptied amount as 0 once it is left: an adjustment of
    // nothing is no adjustment.
    if (const auto amount = Decimal::parse(Trim(RzNumericEdit11->text()).toStdString()); amount && amount->isZero()) {
        prompter().info(QStringLiteral("对不起，金额不能为 0！请检查。"));
        RzNumericEdit11->setFocus();
        return;
    }
    TADOQuery* dataset = data().ADOQuery8_tiaozheng;
    // Append must come before writeFields, which fills the new row. Both are handed to postRecord
    // as one step; the lambda refers to local variables, so it must not be kept after this handler
    // returns.
    const auto start = [&]() -> std::optional<QStringList> {
        dataset->Append();
        return adjustmentEntry_.writeFields(dataset, true);
    };
    // When the record was not stored, the fields keep their contents and the clerk can correct
    // them and try again.
    if (!postRecord(dataset, start, QStringLiteral("保存成功！"), QStringLiteral("工资调整保存失败！请检查信息录入。")))
        return;
    resetAdjustmentEntry();
    showSettlement();
}

// A click on an adjustment loads it into the fields: changing mode.
void SettlementPart::DBGrid7CellClick()
{
    try {
        TADOQuery* dataset = data().ADOQuery8_tiaozheng;
        const QDate date = QDate::fromString(dataset->FieldByName(QStringLiteral("日期")).AsString(), kStoredDateForm);
        // Checked before a field is touched. A date that cannot be read, or that the date box
        // cannot hold, would be replaced by another one when the changes are saved, so such a row
        // is not loaded at all.
        if (!date.isValid() || date < DateTimePicker11->minimumDate() || date > DateTimePicker11->maximumDate()) return;
        DateTimePicker11->setDate(date);
        for (const EntryGroup::Field& field : adjustmentEntry_.fields()) {
            // The date was already set from the parsed value.
            if (field.widget == DateTimePicker11) continue;
            const QString text = dataset->FieldByName(QString::fromUtf8(field.column)).AsString();
            // For a kind that is not in the list findText gives -1 and the box goes blank, where
            // it would otherwise keep the kind of the row loaded before.
            if (field.widget == ComboBox14) ComboBox14->setCurrentIndex(ComboBox14->findText(text));
            else showFieldText(field.widget, text);
        }
        // Comes last, so an exception while the fields are being filled does not switch to
        // changing mode for a row loaded only in part.
        adjustmentEntry_.setChanging(dataset, owner());
    } catch (...) {
    }
}

// 保存修改: writes the fields into the adjustment that was loaded.
void SettlementPart::Button26Click()
{
    TADOQuery* dataset = data().ADOQuery8_tiaozheng;
    // editNotedRow goes back to the row noted by the click, which need not be the grid's current
    // one by now, and must run before the fields are written.
    const auto start = [&]() -> std::optional<QStringList> {
        adjustmentEntry_.editNotedRow(dataset);
        return adjustmentEntry_.writeFields(dataset, true);
    };
    // A failed save returns before the reset, so the typed values and changing mode remain for
    // another try.
    if (!postRecord(dataset, start, QStringLiteral("信息修改成功！"), QStringLiteral("工资调整修改失败！"))) return;
    resetAdjustmentEntry();
    adjustmentEntry_.setAdding();
    showSettlement();
}

// 取消: empties the fields, back to adding mode.
void SettlementPart::Button27Click()
{
    // Nothing is written to the dataset here; the loaded adjustment stays as it was stored.
    resetAdjustmentEntry();
    adjustmentEntry_.setAdding();
}

// 删除选中: deletes the grid's current adjustment after a Yes.
void SettlementPart::Button28Click()
{
    if (!prompter().confirm(QStringLiteral("您确定要删除该工资调整记录？"))) return;
    // The settlement is worked out again only if a record was really deleted; otherwise the totals
    // shown still hold.
    if (deleteRecord(data().ADOQuery8_tiaozheng, QStringLiteral("删除工资调整成功!"), QStringLiteral("删除工资调整失败!")))
        showSettlement();
}

}  // namespace qu
