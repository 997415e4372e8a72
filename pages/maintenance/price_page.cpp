// Unit-price maintenance page (sheet): the price grid above the entry
// group. The page works on ADOQuery1_danjia, the whole price table in table
// order; the entry page's lists and lookups run on a dataset of their own.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/input_method.h"
#include "controls/layout.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "pages/grid_export.h"
#include "pages/entry_group.h"
#include "pages/maintenance/price_part.h"

namespace qu {

void PricePart::buildPricePage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DBGrid1 = new DBGrid(sheet);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    for (const char* field : {"型号", "工序", "单价"})
        DBGrid1->addColumn(QString::fromUtf8(field), 200);
    setImeName(DBGrid1);
    layout->addWidget(DBGrid1, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("单价维护"), sheet);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(197);
    layout->addWidget(GroupBox1);
    Label1 = new QLabel(QStringLiteral("型号：    "), GroupBox1);
    place(Label1, "Label1", 10, 48, 64, 20);
    Edit1 = new QLineEdit(GroupBox1);
    place(Edit1, "Edit1", 65, 44, 121, 28);
    setImeName(Edit1);
    Label2 = new QLabel(QStringLiteral("工序：    "), GroupBox1);
    place(Label2, "Label2", 226, 48, 64, 20);
    RzComboBox1 = new ComboBox(GroupBox1);
    place(RzComboBox1, "RzComboBox1", 282, 44, 145, 28);
    setImeName(RzComboBox1);
    Label3 = new QLabel(QStringLiteral("单价：    "), GroupBox1);
    place(Label3, "Label3", 458, 48, 64, 20);
    RzNumericEdit1 = new NumericEdit(false, QStringLiteral("0.000;(0.000)"), GroupBox1);
    place(RzNumericEdit1, "RzNumericEdit1", 513, 44, 113, 28);
    setImeName(RzNumericEdit1);
    Button1 = new QPushButton(QStringLiteral("添加"), GroupBox1);
    place(Button1, "Button1", 635, 43, 100, 31);
    Button2 = new QPushButton(QStringLiteral("保存修改  "), GroupBox1);
    place(Button2, "Button2", 389, 91, 100, 31);
    Button3 = new QPushButton(QStringLiteral("取消"), GroupBox1);
    place(Button3, "Button3", 511, 91, 100, 31);
    Button4 = new QPushButton(QStringLiteral("删除选中"), GroupBox1);
    place(Button4, "Button4", 637, 91, 100, 31);
    Button10 = new QPushButton(QStringLiteral("导出单价表"), GroupBox1);
    place(Button10, "Button10", 752, 91, 147, 31);
    priceEntry_.setUp({{"型号", Edit1}, {"工序", RzComboBox1}, {"单价", RzNumericEdit1}}, Button1, Button2);
    const std::pair<QPushButton*, void (PricePart::*)()> clicks[] = {
        {Button1, &PricePart::Button1Click}, {Button2, &PricePart::Button2Click}, {Button3, &PricePart::Button3Click},
        {Button4, &PricePart::Button4Click}, {Button10, &PricePart::Button10Click}};
    for (const auto& [button, handler] : clicks)
        wire(button, &QPushButton::clicked, handler);
    wire(DBGrid1, &DBGrid::doubleClicked, &PricePart::DBGrid1DblClick);
}

// One price per model and process: when another row of 单价表 already has
// the pair (as it would be stored), says so, naming that row's price, and
// puts the focus into the model field; true then, and nothing is to be
// written. A save that keeps the loaded row's own pair is no second price,
// also where the file already holds the pair twice (the entry page takes
// the first). Fails when the table cannot be read.
bool PricePart::refuseSecondPrice(const QString& model, const QString& process, bool saving)
{
    TADOQuery* lookup = data().ADOQuery5_danjia;
    lookup->Requery(QString::fromStdString(lookup->dialect().priceLookup), {model, process});
    std::optional<QString> other;
    for (lookup->First(); !lookup->Eof(); lookup->Next()) {
        if (saving && priceEntry_.isNotedRow(lookup, lookup->RecNo()))
            return false;
        if (!other)
            other = lookup->FieldByName(QStringLiteral("单价")).AsString();
    }
    if (!other)
        return false;
    prompter().infoWithDetail(
        QStringLiteral("对不起，型号“%1”、工序“%2”已有单价%3！")
            .arg(model, process, other->isEmpty() ? QStringLiteral("（空）") : QStringLiteral(" ") + *other),
        QStringLiteral("每个型号和工序只有一个单价，请在表中修改已有的那一行。"));
    Edit1->setFocus();
    return true;
}

// Adds a price row from the three fields, trimmed. Model and process must
// not be empty, and no other row may have them; the price is not tested.
void PricePart::Button1Click()
{
    const QString model = Trim(Edit1->text());
    const QString process = Trim(RzComboBox1->currentText());
    if (model.isEmpty() || process.isEmpty()) {
        prompter().info(QStringLiteral("对不起，有空值！请检查。"));
        Edit1->setFocus();
        return;
    }
    TADOQuery* prices = data().ADOQuery1_danjia;
    const auto start = [&]() -> std::optional<QStringList> {
        if (refuseSecondPrice(model, process, false))
            return std::nullopt;
        prices->Append();
        return priceEntry_.writeFields(prices, true);
    };
    if (!postRecord(prices, start, QStringLiteral("保存成功！"), QStringLiteral("保存失败！请检查单价维护信息。")))
        return;
    priceEntry_.clearFields();
    Edit1->setFocus();
}

// Writes the three fields exactly as they stand (no trimming) into the row
// that was loaded, wherever the current row has moved since, unless another
// row has that model and process; a row that no longer exists is refused
// with the failure message. Without rows at the load the dataset starts a
// new row instead, which is then stored.
void PricePart::Button2Click()
{
    TADOQuery* prices = data().ADOQuery1_danjia;
    const auto start = [&]() -> std::optional<QStringList> {
        if (refuseSecondPrice(Edit1->text(), RzComboBox1->currentText(), true))
            return std::nullopt;
        priceEntry_.editNotedRow(prices);
        return priceEntry_.writeFields(prices, false);
    };
    if (!postRecord(prices, start, QStringLiteral("单价信息修改成功！"), QStringLiteral("单价信息修改失败！")))
        return;
    priceEntry_.clearFields();
    Edit1->setFocus();
    priceEntry_.setAdding();
}

// Cancel: empties the fields and returns to adding mode; the focus stays on
// the button and the dataset is not touched.
void PricePart::Button3Click()
{
    try {
        priceEntry_.clearFields();
        priceEntry_.setAdding();
    } catch (...) {
    }
}

// Deletes the current row after the question. The fields and the mode stay
// as they are, unless the deleted row is the one loaded for changing.
void PricePart::Button4Click()
{
    if (!prompter().confirm(QStringLiteral("您确定要删除该单价信息数据记录？")))
        return;
    deleteRecord(data().ADOQuery1_danjia, QStringLiteral("删除单价信息数据成功!"), QStringLiteral("删除单价信息数据失败!"));
}

// Loads the current row into the fields and goes to changing mode, the
// loaded row then being the one 保存修改 writes. A null (a row added with an
// empty price) loads as an empty field. Every column is read before any
// field is shown: a dataset without rows, or one whose result lacks a
// column, changes nothing, the mode included.
void PricePart::DBGrid1DblClick()
{
    try {
        TADOQuery* prices = data().ADOQuery1_danjia;
        if (prices->IsEmpty())
            return;
        priceEntry_.showTexts(priceEntry_.currentTexts(prices));
        priceEntry_.setChanging(prices, owner());
    } catch (...) {
    }
}

// The focus came into the maintenance page from outside: on to the model
// field. While the employee page shows, the model field is hidden and cannot
// take the focus; the focus then stays where it went.
void PricePart::TabSheet3Enter()
{
    if (!Edit1->isVisible() || !Edit1->isEnabled())
        return;
    Edit1->setFocus(Qt::OtherFocusReason);
}

// Exports the price grid to 单价表.xls and tells the outcome.
void PricePart::Button10Click()
{
    const ExportReport report = exportGridToXls(DBGrid1, QStringLiteral("单价表"));
    prompter().infoWithDetail(report.message, report.detail);
}

}  // namespace qu
