// Piece-work entry page (sheet): the piece grid above the entry group,
// and the handlers that add, load, change and delete piece records through
// ADOQuery2_xinxi. The model, process and price cascade is in cascade.cpp.
#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/flat_face.h"
#include "controls/input_method.h"
#include "controls/layout.h"
#include "controls/numeric_edit.h"
#include "controls/prompter.h"
#include "data/unit2.h"
#include "pages/entry_group.h"
#include "pages/piecework/piecework_part.h"

namespace qu {

namespace {

// The form in which 日期 is written and read back.

}  // namespace

void PieceworkPart::buildPiecePage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DBGrid2 = new DBGrid(sheet);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    const std::pair<const char*, int> columns[] = {{"日期", 100}, {"姓名", 150}, {"型号", 100}, {"工序", 100},
                                                   {"合格数量", 100}, {"单价", 100}, {"金额", 100}, {"备注", 100}};
    for (const auto& [field, width] : columns)
        DBGrid2->addColumn(QString::fromUtf8(field), width);
    setImeName(DBGrid2);
    layout->addWidget(DBGrid2, 1);

    GroupBox2 = new QGroupBox(QStringLiteral("信息录入"), sheet);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFixedHeight(251);
    layout->addWidget(GroupBox2);
    auto label = [this](const char* name, const QString& caption, QWidget* field) {
        auto* l = new QLabel(caption, GroupBox2);
        l->setObjectName(QString::fromLatin1(name));
        const int width = l->fontMetrics().horizontalAdvance(caption) + 2;
        l->setGeometry(field->x() - width, field->y() + 4, width, 20);
        return l;
    };

    DateTimePicker1 = new QDateEdit(GroupBox2);
    place(DateTimePicker1, "DateTimePicker1", 88, 37, 129, 28);
    DateTimePicker1->setCalendarPopup(true);
    // Date only, as the grid below shows the stored dates.
    DateTimePicker1->setDisplayFormat(kStoredDateForm);
    setImeName(DateTimePicker1);
    RzComboBox2 = new ComboBox(GroupBox2);
    place(RzComboBox2, "RzComboBox2", 296, 36, 201, 28);
    RzComboBox2->setAutoDropDown(true);
    setImeName(RzComboBox2);
    RzComboBox3 = new ComboBox(GroupBox2);
    place(RzComboBox3, "RzComboBox3", 568, 36, 145, 28);
    setImeName(RzComboBox3);
    RzComboBox4 = new ComboBox(GroupBox2);
    place(RzComboBox4, "RzComboBox4", 795, 36, 197, 28);
    setImeName(RzComboBox4);
    RzNumericEdit2 = new NumericEdit(true, QStringLiteral("0;(0)"), GroupBox2);
    place(RzNumericEdit2, "RzNumericEdit2", 120, 92, 94, 28);
    setImeName(RzNumericEdit2);
    // The price and amount boxes are set only by the program; disabled, they
    // are also left out when Tab or Enter walks the group.
    RzNumericEdit3 = new NumericEdit(false, QStringLiteral("0.000;(0.000)"), GroupBox2);
    place(RzNumericEdit3, "RzNumericEdit3", 290, 92, 191, 28);
    RzNumericEdit3->setEnabled(false);
    setImeName(RzNumericEdit3);
    RzNumericEdit4 = new NumericEdit(false, QStringLiteral("0.000;(0.000)"), GroupBox2);
    place(RzNumericEdit4, "RzNumericEdit4", 562, 92, 139, 28);
    RzNumericEdit4->setEnabled(false);
    setImeName(RzNumericEdit4);
    Edit3 = new QLineEdit(GroupBox2);
    place(Edit3, "Edit3", 92, 138, 557, 28);
    setImeName(Edit3);
    Button5 = new QPushButton(QStringLiteral("添加"), GroupBox2);
    place(Button5, "Button5", 535, 190, 100, 31);
    Button6 = new QPushButton(QStringLiteral("保存修改"), GroupBox2);
    place(Button6, "Button6", 652, 190, 100, 31);
    Button7 = new QPushButton(QStringLiteral("取消"), GroupBox2);
    place(Button7, "Button7", 769, 190, 100, 31);
    Button8 = new QPushButton(QStringLiteral("删除选中"), GroupBox2);
    place(Button8, "Button8", 887, 190, 100, 31);

    Label4 = label("Label4", QStringLiteral("日期：  "), DateTimePicker1);
    Label5 = label("Label5", QStringLiteral("姓名：  "), RzComboBox2);
    Label6 = label("Label6", QStringLiteral("型号：  "), RzComboBox3);
    Label7 = label("Label7", QStringLiteral("工序：  "), RzComboBox4);
    Label8 = label("Label8", QStringLiteral("合格数量：  "), RzNumericEdit2);
    Label9 = label("Label9", QStringLiteral("单价：  "), RzNumericEdit3);
    Label10 = label("Label10", QStringLiteral("金额：  "), RzNumericEdit4);
    Label12 = label("Label12", QStringLiteral("备注：  "), Edit3);

    // The eight fields of a piece record in the table's column order.
    pieceEntry_.setUp({{"日期", DateTimePicker1},
                       {"姓名", RzComboBox2},
                       {"型号", RzComboBox3},
                       {"工序", RzComboBox4},
                       {"合格数量", RzNumericEdit2},
                       {"单价", RzNumericEdit3},
                       {"金额", RzNumericEdit4},
                       {"备注", Edit3}},
                      Button5, Button6);
    // The fields lie inside the group's flat face: a field drawn anew
    // (each add empties all of them) does not make the group paint its
    // rounded frame under it.
    for (const EntryGroup::Field& field : pieceEntry_.fields())
        standOnFlatFace(field.widget);
    wirePiecePage();
}

void PieceworkPart::wirePiecePage()
{
    const std::pair<QPushButton*, void (PieceworkPart::*)()> clicks[] = {
        {Button5, &PieceworkPart::Button5Click}, {Button6, &PieceworkPart::Button6Click},
        {Button7, &PieceworkPart::Button7Click}, {Button8, &PieceworkPart::Button8Click}};
    for (const auto& [button, handler] : clicks)
        wire(button, &QPushButton::clicked, handler);
    wire(DBGrid2, &DBGrid::cellClicked, &PieceworkPart::DBGrid2CellClick);
    wire(RzComboBox3, &ComboBox::entered, &PieceworkPart::RzComboBox3Enter);
    wire(RzComboBox3, &ComboBox::changed, &PieceworkPart::RzComboBox3Change);
    wire(RzComboBox4, &ComboBox::entered, &PieceworkPart::RzComboBox4Enter);
    wire(RzComboBox4, &ComboBox::changed, &PieceworkPart::RzComboBox4Change);
    wire(RzNumericEdit2, &NumericEdit::changed, &PieceworkPart::RzNumericEdit2Change);
    wire(RzNumericEdit3, &NumericEdit::changed, &PieceworkPart::RzNumericEdit3Change);
}

// Empties the entry fields for the next record: the picker back on today,
// the boxes' texts empty (their lists stay), the focus in the name box.
void PieceworkPart::resetPieceEntry()
{
    pieceEntry_.clearFields();
    RzComboBox2->setFocus();
}

// Refuses a record with an empty name, model, process, quantity, price or
// amount (blanks alone count as empty): the message, the focus into the name
// box, the fields kept. True when refused.
bool PieceworkPart::refuseEmptyEntry()
{
    const QString required[] = {RzComboBox2->currentText(), RzComboBox3->currentText(),
                                RzComboBox4->currentText(), RzNumericEdit2->text(),
                                RzNumericEdit3->text(),     RzNumericEdit4->text()};
    for (const QString& text : required) {
        if (Trim(text).isEmpty()) {
            prompter().info(QStringLiteral("对不起，信息录入有空值！请检查。"));
            RzComboBox2->setFocus();
            return true;
        }
    }
    return false;
}

// 添加: appends the record unless a required field is empty, then empties
// the fields.
void PieceworkPart::Button5Click()
{
    if (refuseEmptyEntry())
        return;
    TADOQuery* dataset = data().ADOQuery2_xinxi;
    const auto start = [&]() -> std::optional<QStringList> {
        dataset->Append();
        return pieceEntry_.writeFields(dataset, true);
    };
    if (!postRecord(dataset, start, QStringLiteral("保存成功！"), QStringLiteral("信息保存失败！请检查信息录入。")))
        return;
    resetPieceEntry();
}

// A click on a data cell of the piece grid (the row is current by then)
// loads that record into the entry fields, as stored, and switches to
// changing mode. Every field is read before any is shown, so a load either
// shows the whole record and makes it the one 保存修改 writes, or changes
// nothing: a date that does not read as yyyy-MM-dd loads nothing, nor does
// any other failure to read, and there is no message.
void PieceworkPart::DBGrid2CellClick()
{
    try {
        TADOQuery* dataset = data().ADOQuery2_xinxi;
        const std::vector<QString> texts = pieceEntry_.currentTexts(dataset);
        const QDate date = QDate::fromString(texts.front(), kStoredDateForm);
        // The picker cannot show a date outside its range; such a date is as
        // unreadable as a malformed one.
        if (!date.isValid() || date < DateTimePicker1->minimumDate() || date > DateTimePicker1->maximumDate())
            return;
        DateTimePicker1->setDate(date);
        // The other fields in column order: quantity and price recompute
        // the amount; the stored amount then overwrites it, whether or not
        // it equals their product.
        pieceEntry_.showTexts(texts);
        pieceEntry_.setChanging(dataset, owner());
    } catch (...) {
    }
}

bool PieceworkPart::showPieceRecord(const RowImage& record)
{
    TADOQuery* dataset = data().ADOQuery2_xinxi;
    const auto rowOf = [dataset, &record] {
        const Snapshot* rows = dataset->snapshot();
        if (!rows || !rows->keyed() || rows->keyTable() != record.table)
            return -1;
        for (size_t r = 0; r < rows->rowCount(); ++r)
            if (rows->key(r) == record.key)
                return int(r);
        return -1;
    };
    int row = rowOf();
    if (row < 0 && dataset->Reading()) {
        // Not among the records read so far: the rest is read first.
        dataset->ReadRest();
        row = rowOf();
    }
    if (row < 0) {
        dataset->Close();
        dataset->Open();
        row = rowOf();
    }
    if (row < 0)
        return false;
    dataset->setRecNo(row);
    DBGrid2CellClick();
    return true;
}

// 保存修改: refused as 添加 is when a required field is empty; otherwise
// writes the fields into the record that was loaded, wherever the grid's
// current row has moved since (a new record when the dataset held none),
// then empties them: adding mode. When that record no longer exists
// (or another copy changed it), nothing is written: the failure message.
void PieceworkPart::Button6Click()
{
    if (refuseEmptyEntry())
        return;
    TADOQuery* dataset = data().ADOQuery2_xinxi;
    const auto start = [&]() -> std::optional<QStringList> {
        pieceEntry_.editNotedRow(dataset);
        return pieceEntry_.writeFields(dataset, true);
    };
    if (!postRecord(dataset, start, QStringLiteral("信息修改成功！"), QStringLiteral("信息修改失败！")))
        return;
    resetPieceEntry();
    pieceEntry_.setAdding();
}

// 取消: empties the fields, back to adding mode; the dataset is not touched.
void PieceworkPart::Button7Click()
{
    try {
        resetPieceEntry();
        pieceEntry_.setAdding();
    } catch (...) {
    }
}

// 删除选中: deletes the grid's current record after a Yes. The fields and
// the mode stay as they are.
void PieceworkPart::Button8Click()
{
    if (!prompter().confirm(QStringLiteral("您确定要删除该信息数据记录？")))
        return;
    deleteRecord(data().ADOQuery2_xinxi, QStringLiteral("删除信息数据成功!"), QStringLiteral("删除信息数据失败!"));
}

// The focus came into the page from outside it: the name list follows the
// employee table (an employee added or renamed on the employee page is
// offered at once), and the focus starts at the date. A Tab focus selects
// the picker's first section, so typed digits go there.
void PieceworkPart::TabSheet1Enter()
{
    refreshNameList();
    try {
        DateTimePicker1->setFocus(Qt::TabFocusReason);
    } catch (...) {
    }
}

// Every employee's 姓名 in the table's order, duplicates kept and untrimmed;
// a null name is left out without a word. The box keeps its text. When the
// table cannot be read, the list stays as it was.
void PieceworkPart::refreshNameList()
{
    QStringList names;
    try {
        TADOQuery* employees = data().ADOQuery6_yuangong;
        employees->Requery(QString::fromStdString(employees->dialect().allRows("员工表")));
        for (employees->First(); !employees->Eof(); employees->Next()) {
            const TField name = employees->FieldByName(QStringLiteral("姓名"));
            if (!name.IsNull())
                names << name.AsString();
        }
    } catch (...) {
        return;
    }
    RzComboBox2->refill(names);
}

}  // namespace qu
