// Piece-work entry page (TabSheet1): the piece grid above the entry group.
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/input_method.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"

namespace qu {

void TForm1::buildPiecePage()
{
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DBGrid2 = new DBGrid(TabSheet1);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    const std::pair<const char*, int> columns[] = {{"日期", 100}, {"姓名", 150}, {"型号", 100}, {"工序", 100},
                                                   {"合格数量", 100}, {"单价", 100}, {"金额", 100}, {"备注", 100}};
    for (const auto& [field, width] : columns)
        DBGrid2->addColumn(QString::fromUtf8(field), width);
    setImeName(DBGrid2);
    layout->addWidget(DBGrid2, 1);

    GroupBox2 = new QGroupBox(QStringLiteral("信息录入"), TabSheet1);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFixedHeight(251);
    layout->addWidget(GroupBox2);

    // Each field with its label just left of it; created in tab order.
    auto place = [](QWidget* field, const char* name, int left, int top, int width, int height) {
        field->setObjectName(QString::fromLatin1(name));
        field->setGeometry(left, top, width, height);
    };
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
}

void TForm1::Button5Click() {}
void TForm1::DBGrid2CellClick() {}
void TForm1::Button6Click() {}
void TForm1::Button7Click() {}
void TForm1::Button8Click() {}
void TForm1::TabSheet1Enter() {}
void TForm1::RzComboBox3Enter() {}
void TForm1::RzComboBox3Change() {}
void TForm1::RzComboBox4Enter() {}
void TForm1::RzComboBox4Change() {}
void TForm1::Action2Execute() {}
void TForm1::RzNumericEdit2Change() {}
void TForm1::RzNumericEdit3Change() {}
void TForm1::Action1Execute() {}

}  // namespace qu
