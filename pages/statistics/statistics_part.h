// Monthly wage statistics page (TabSheet2): the monthly summary with the
// year-month choice above, the month's detail of one employee below, and the
// summary's export.
#pragma once

#include <QString>
#include <cstdint>

#include "data/value.h"
#include <vector>

#include "data/wage_settlement.h"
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

    // "打印工资表", "打印工资条": the queried months' wage list to sign and
    // the workers' pay strips, with the settlement (adjustments and 实发), in
    // a print preview that prints or saves a PDF.
    QPushButton *Button16 = nullptr, *Button17 = nullptr;
    void Button16Click();
    void Button17Click();

    // Above the print buttons: "yyyy-MM 已结账" while the queried month is
    // closed, empty otherwise. Read again after every query and whenever
    // the page is shown.
    QLabel* Label30 = nullptr;
    void showMonthClosing();

    // "月详单": the detail, from a dataset of its own. A double-click or
    // Enter on one of its rows opens that record on the entry page (the
    // window wires it).
    QGroupBox* GroupBox5 = nullptr;
    DBGrid* DBGrid4 = nullptr;

    // The page was shown: the summary and the detail are read again when
    // records may have changed since they were read.
    void TabSheet2Show();

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildStatisticsPage(QWidget* sheet);

private:
    // The summary of the records whose 日期 begins with `yearMonth`; false
    // when it could not be read (the summary is then closed).
    bool runSummary(const QString& yearMonth);
    // The detail of the drilled row.
    void runDetail();
    // Reads the summary again, and the detail with it when `detailToo`, if
    // records may have changed since they were read; the current rows and
    // the rows at the top stay where they still exist.
    void refreshIfChanged(bool detailToo);
    void rerunSummary();
    void rerunDetail();
    uint64_t changeStamp();

    // The year-month text the summary shown was queried with.
    QString queriedYearMonth_;
    // The summary row the detail shows, as stored (null included), and the
    // year-month text of the query it came from. Without a row (before any
    // query, on an empty summary) the detail shows every dated record.
    struct DrilledRow {
        bool done = false;
        bool onRow = false;
        QString queried;
        Value yearMonth;
        Value name;
    };
    DrilledRow drilled_;
    // The store's change stamps when the summary and the detail were read.
    uint64_t summaryStamp_ = 0;
    uint64_t detailStamp_ = 0;
    // A record deleted in the detail grid updates the summary.
    bool watchingDetail_ = false;
    // Whether the summary holds rows to print; tells the user when not.
    bool summaryToPrint();
    std::vector<Settlement> summarySettlements();
};

}  // namespace qu
