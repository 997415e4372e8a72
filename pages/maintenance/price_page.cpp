// Unit-price maintenance page (TabSheet4): the price grid above the entry
// group.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/input_method.h"
#include "app/unit1.h"
#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/numeric_edit.h"

namespace qu {

void TForm1::buildPricePage()
{
    auto* layout = new QVBoxLayout(TabSheet4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DBGrid1 = new DBGrid(TabSheet4);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    for (const char* field : {"型号", "工序", "单价"})
        DBGrid1->addColumn(QString::fromUtf8(field), 200);
    setImeName(DBGrid1);
    layout->addWidget(DBGrid1, 1);

    GroupBox1 = new QGroupBox(QStringLiteral("单价维护"), TabSheet4);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(197);
    layout->addWidget(GroupBox1);

    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(left, top, width, height);
    };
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
    Button10->hide();
}

void TForm1::Button1Click() {}
void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::Button4Click() {}
void TForm1::DBGrid1DblClick() {}
void TForm1::TabSheet3Enter() {}
void TForm1::Button10Click() {}

}  // namespace qu
