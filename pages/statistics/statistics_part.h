// Monthly wage statistics page (TabSheet2): the monthly summary with the
// year-month choice above, the month's detail of one employee below, and the
// summary's export.
#pragma once

#include <QString>

#include "pages/page_part.h"

namespace qu {

class StatisticsPart : public PagePart {
public:
    // The summary group; a double click on the summary shows the detail of
    // its current row.
    QGroupBox* GroupBox4 = nullptr;
    DBGrid* DBGrid3 = nullptr;
    void DBGrid3DblClick();

    // The year-month choice: year, month, "查询" and "导出月工资汇总表".
    QGroupBox* GroupBox3 = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr;
    QPushButton* Button9 = nullptr;
    void Button9Click();
    QPushButton* Button11 = nullptr;
    void Button11Click();

    // "打印工资表", "打印工资条": the queried month's wage list to sign and
    // the workers' wage slips, in a print preview that prints or saves a PDF.
    QPushButton *Button16 = nullptr, *Button17 = nullptr;
    void Button16Click();
    void Button17Click();

    // "月详单": the detail.
    QGroupBox* GroupBox5 = nullptr;
    DBGrid* DBGrid4 = nullptr;

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildStatisticsPage(QWidget* sheet);

private:
    // The year-month text the summary shown was queried with.
    QString queriedYearMonth_;
    // Whether the summary holds rows to print; tells the user when not.
    bool summaryToPrint();
};

}  // namespace qu
