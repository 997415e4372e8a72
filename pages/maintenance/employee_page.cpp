// Employee maintenance page (TabSheet5): the employee grid above the entry
// group; the group comes first in tab order. No control names an input
// method.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/unit1.h"
#include "controls/db_grid.h"

namespace qu {

void TForm1::buildEmployeePage()
{
    auto* layout = new QVBoxLayout(TabSheet5);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox6 = new QGroupBox(QStringLiteral("员工信息维护"), TabSheet5);
    GroupBox6->setObjectName(QStringLiteral("GroupBox6"));
    GroupBox6->setFixedHeight(193);

    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(left, top, width, height);
    };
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
    Edit5 = edit("Edit5", 697, 44, 167);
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

    DBGrid5 = new DBGrid(TabSheet5);
    DBGrid5->setObjectName(QStringLiteral("DBGrid5"));
    DBGrid5->setEhOptions(false);
    const std::pair<const char*, int> columns[] = {{"姓名", 160},  {"工号", 100},
                                                   {"身份证号", DBGrid::kDefaultColumnWidth},
                                                   {"电话号码", DBGrid::kDefaultColumnWidth},
                                                   {"住址", 400}, {"备注", 500}};
    for (const auto& [field, width] : columns)
        DBGrid5->addColumn(QString::fromUtf8(field), width);

    layout->addWidget(DBGrid5, 1);
    layout->addWidget(GroupBox6);
}

void TForm1::Button12Click() {}
void TForm1::Button13Click() {}
void TForm1::Button14Click() {}
void TForm1::Button15Click() {}
void TForm1::DBGrid5DblClick() {}

}  // namespace qu
