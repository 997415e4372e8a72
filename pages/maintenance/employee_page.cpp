// Employee maintenance page (sheet): the employee grid above the entry
// group; the group comes first in tab order. No control names an input
// method.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "controls/db_grid.h"
#include "controls/layout.h"
#include "controls/prompter.h"
#include "data/dataset.h"
#include "data/unit2.h"
#include "pages/entry_group.h"
#include "pages/maintenance/employee_part.h"

namespace qu {

void EmployeePart::buildEmployeePage(QWidget* sheet)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox6 = new QGroupBox(QStringLiteral("员工信息维护"), sheet);
    GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
    GroupBox6->setFixedHeight(193);
    auto label = [&](const char* name, const QString& caption, int left, int top, int width) {
        auto* l = new QLabel(caption, GroupBox6);
        place(l, name, left, top, width, 20);
        return l;
    };
    auto edit = [&](const char* name, int left, int top, int width) {
        auto* e = new QLineEdit(GroupBox6);
        place(e, name, left, top, width, 28);
        return e;
    };
    auto button = [&](const char* name, const QString& caption, int top) {
        auto* b = new QPushButton(caption, GroupBox6);
        place(b, name, 880, top, 100, 31);
        return b;
    };
    Label11 = label("Label11", QStringLiteral("姓名： "), 18, 48, 52);
    Edit2 = edit("Edit2", 106, 44, 167);
    Label13 = label("Label13", QStringLiteral("工号： "), 287, 48, 52);
    Edit4 = edit("Edit4", 359, 44, 167);
    Label14 = label("Label14", QStringLiteral("身份证号： "), 577, 48, 97);
    // Ten pixels wider than designed, up to the buttons: an identity-card
    // number's 18 digits show whole.
    Edit5 = edit("Edit5", 697, 44, 177);
    Label15 = label("Label15", QStringLiteral("电话号码： "), 18, 94, 97);
    Edit6 = edit("Edit6", 106, 90, 167);
    Label16 = label("Label16", QStringLiteral("住址： "), 291, 94, 52);
    Edit7 = edit("Edit7", 363, 90, 502);
    Label17 = label("Label17", QStringLiteral("备注： "), 21, 141, 52);
    Edit8 = edit("Edit8", 106, 137, 759);
    Button12 = button("Button12", QStringLiteral("添加"), 40);
    Button13 = button("Button13", QStringLiteral("保存修改 "), 74);
    Button14 = button("Button14", QStringLiteral("取消"), 109);
    Button15 = button("Button15", QStringLiteral("删除选中"), 144);
    // The columns of 员工表 in the order of their fields.
    employeeEntry_.setUp({{"姓名", Edit2}, {"工号", Edit4}, {"身份证号", Edit5}, {"电话号码", Edit6}, {"住址", Edit7},
                          {"备注", Edit8}},
                         Button12, Button13);

    DBGrid5 = new DBGrid(sheet);
    DBGrid5->setObjectName(QStringLiteral("DBGrid5"));
    DBGrid5->setEhOptions(false);
    const std::pair<const char*, int> columns[] = {{"姓名", 160},  {"工号", 100},
                                                   {"身份证号", DBGrid::kDefaultColumnWidth},
                                                   {"电话号码", DBGrid::kDefaultColumnWidth},
                                                   {"住址", 400}, {"备注", 500}};
    for (const auto& [field, width] : columns)
        DBGrid5->addColumn(QString::fromUtf8(field), width);
    // Wide enough for an identity-card number's 18 digits and a mobile
    // number's 11.
    DBGrid5->setColumnSample(2, QStringLiteral("43042119900101123X"));
    DBGrid5->setColumnSample(3, QStringLiteral("15131234567"));

    layout->addWidget(DBGrid5, 1);
    layout->addWidget(GroupBox6);
    const std::pair<QPushButton*, void (EmployeePart::*)()> clicks[] = {
        {Button12, &EmployeePart::Button12Click}, {Button13, &EmployeePart::Button13Click},
        {Button14, &EmployeePart::Button14Click}, {Button15, &EmployeePart::Button15Click}};
    for (const auto& [button, handler] : clicks)
        wire(button, &QPushButton::clicked, handler);
    wire(DBGrid5, &DBGrid::doubleClicked, &EmployeePart::DBGrid5DblClick);
}

// Adds an employee. Name and telephone are required (blanks alone count as
// empty); the other fields are not tested, and the same name or number
// again is no reason to refuse.
void EmployeePart::Button12Click()
{
    if (Trim(Edit2->text()).isEmpty() || Trim(Edit6->text()).isEmpty()) {
        prompter().info(QStringLiteral("对不起，姓名和电话为必填项！请检查。"));
        Edit2->setFocus();
        return;
    }
    TADOQuery* employees = data().ADOQuery4_yuangong;
    const auto start = [&]() -> std::optional<QStringList> {
        employees->Append();
        return employeeEntry_.writeFields(employees, true);
    };
    if (!postRecord(employees, start, QStringLiteral("员工信息保存成功！"), QStringLiteral("员工信息保存失败！请检查。")))
        return;
    employeeEntry_.clearFields();
    Edit2->setFocus();
}

// Writes the six fields, trimmed, into the row that was loaded, wherever the
// current row has moved since; nothing is tested. A row that no longer
// exists is refused with the failure message. Without rows at the load the
// dataset starts a new row instead, which is then stored.
void EmployeePart::Button13Click()
{
    TADOQuery* employees = data().ADOQuery4_yuangong;
    const auto start = [&]() -> std::optional<QStringList> {
        employeeEntry_.editNotedRow(employees);
        return employeeEntry_.writeFields(employees, true);
    };
    if (!postRecord(employees, start, QStringLiteral("员工信息修改成功！"), QStringLiteral("员工信息修改失败！")))
        return;
    employeeEntry_.clearFields();
    Edit2->setFocus();
    employeeEntry_.setAdding();
}

// Cancel: empties the fields, puts the focus into the name field and returns
// to adding mode; the dataset is not touched.
void EmployeePart::Button14Click()
{
    try {
        employeeEntry_.clearFields();
        Edit2->setFocus();
        employeeEntry_.setAdding();
    } catch (...) {
    }
}

// Deletes the current row after the question. The fields and the mode stay
// as they are, unless the deleted row is the one loaded for changing.
void EmployeePart::Button15Click()
{
    if (!prompter().confirm(QStringLiteral("您确定要删除该员工信息数据记录？")))
        return;
    deleteRecord(data().ADOQuery4_yuangong, QStringLiteral("删除员工信息数据成功!"), QStringLiteral("删除员工信息数据失败!"));
}

// Loads the current row into the six fields as text (a null, and every
// column of a dataset without rows, gives an empty text) and goes to
// changing mode. Every column is read before any field is shown, so a
// failure changes nothing, silently, the mode included.
void EmployeePart::DBGrid5DblClick()
{
    try {
        TADOQuery* employees = data().ADOQuery4_yuangong;
        employeeEntry_.showTexts(employeeEntry_.currentTexts(employees));
        employeeEntry_.setChanging(employees, owner());
    } catch (...) {
    }
}

}  // namespace qu
