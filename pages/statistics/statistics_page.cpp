// Monthly wage statistics page (TabSheet2): the monthly summary with the
// year-month choice above, the month's detail of one employee below.
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/fonts.h"
#include "app/input_method.h"
#include "app/unit1.h"
#include "controls/db_grid.h"

namespace qu {

void TForm1::buildStatisticsPage()
{
    auto* layout = new QVBoxLayout(TabSheet2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox4 = new QGroupBox(QStringLiteral("按月汇总表   双击某一员工行查看对应月详单"), TabSheet2);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setFixedHeight(177);
    layout->addWidget(GroupBox4);
    auto* summaryLayout = new QHBoxLayout(GroupBox4);

    GroupBox3 = new QGroupBox(QStringLiteral("请选择年月 后查询"), GroupBox4);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setFixedWidth(273);
    // Tab order inside the box: month, year, query.
    ComboBox2 = new QComboBox(GroupBox3);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    for (int month = 1; month <= 12; ++month)
        ComboBox2->addItem(QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0')));
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setGeometry(140, 36, 100, 28);
    setImeName(ComboBox2);
    ComboBox1 = new QComboBox(GroupBox3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    for (int year = 2017; year <= 2100; ++year)
        ComboBox1->addItem(QString::number(year));
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setGeometry(16, 36, 100, 28);
    setImeName(ComboBox1);
    Button9 = new QPushButton(QStringLiteral("查询"), GroupBox3);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button9->setFont(sansSerifFont(13));
    Button9->setGeometry(165, 76, 75, 28);
    Button11 = new QPushButton(QStringLiteral("导出月工资汇总表"), GroupBox3);
    Button11->setObjectName(QStringLiteral("Button11"));
    Button11->setGeometry(16, 116, 224, 31);
    Button11->hide();

    DBGrid3 = new DBGrid(GroupBox4);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setToolTip(QStringLiteral("双击本表可以查看工资详单"));
    DBGrid3->setSumListActive(true);
    setImeName(DBGrid3);
    summaryLayout->addWidget(DBGrid3, 1);
    summaryLayout->addWidget(GroupBox3);

    GroupBox5 = new QGroupBox(QStringLiteral("月详单"), TabSheet2);
    GroupBox5->setObjectName(QStringLiteral("GroupBox5"));
    layout->addWidget(GroupBox5, 1);
    auto* detailLayout = new QVBoxLayout(GroupBox5);
    DBGrid4 = new DBGrid(GroupBox5);
    DBGrid4->setObjectName(QStringLiteral("DBGrid4"));
    for (const char* field : {"日期", "姓名", "型号", "工序", "合格数量", "单价", "金额", "备注"})
        DBGrid4->addColumn(QString::fromUtf8(field), 100);
    setImeName(DBGrid4);
    detailLayout->addWidget(DBGrid4);
}

void TForm1::Button9Click() {}
void TForm1::DBGrid3DblClick() {}
void TForm1::Button11Click() {}

}  // namespace qu
