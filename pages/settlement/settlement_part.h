// Wage settlement page (TabSheet11, "工资结算"): the chosen month's net pay
// per worker (piece wage, allowances and bonuses, advances and deductions,
// 实发 rounded as the workshop pays) above, the month's wage adjustments
// with their entry group below; closing and reopening the month; the
// settlement's export and printing.
#pragma once

#include <QString>

#include "pages/entry_group.h"
#include "pages/page_part.h"

namespace qu {

class SettlementPart : public PagePart {
public:
    // The month: year, month, "查询"; whether it is closed, "结账",
    // "取消结账"; how 实发 is rounded (分, 角, 元, kept in the database).
    QGroupBox* GroupBox11 = nullptr;
    QComboBox *ComboBox11 = nullptr, *ComboBox12 = nullptr;
    QPushButton* Button31 = nullptr;
    void Button18Click();
    QLabel* Label31 = nullptr;  // "2026-12 已结账（…）" or "2026-12 未结账"
    QPushButton *Button32 = nullptr, *Button33 = nullptr;
    void Button19Click();
    void Button20Click();
    QComboBox* ComboBox13 = nullptr;
    void ComboBox5Change();
    QLabel* Label32 = nullptr;  // how 实发 is made and rounded

    // "导出工资结算表", "打印工资表", "打印工资条", "打印明细工资单".
    QPushButton *Button34 = nullptr, *Button35 = nullptr, *Button36 = nullptr, *Button37 = nullptr;
    void Button21Click();
    void Button22Click();
    void Button23Click();
    void Button24Click();

    // The settlement, one row per worker and the 合计 row.
    DBGrid* DBGrid11 = nullptr;

    // "工资调整": the month's adjustments; a click loads a row into the
    // fields: date, name, kind, amount, remark.
    QGroupBox* GroupBox12 = nullptr;
    DBGrid* DBGrid12 = nullptr;
    void DBGrid7CellClick();
    QDateEdit* DateTimePicker11 = nullptr;
    ComboBox* RzComboBox11 = nullptr;
    QComboBox* ComboBox14 = nullptr;
    NumericEdit* RzNumericEdit11 = nullptr;
    QLineEdit* Edit11 = nullptr;
    // "添加", "保存修改", "取消", "删除选中".
    QPushButton *Button38 = nullptr, *Button39 = nullptr, *Button40 = nullptr, *Button41 = nullptr;
    void Button25Click();
    void Button26Click();
    void Button27Click();
    void Button28Click();

    // The page is shown: the names of 员工表 in the name list, the chosen
    // month's settlement and adjustments read afresh.
    void TabSheet11Show();

    // The month shown ("yyyy-MM"); empty before the first query.
    const QString& shownMonth() const { return shownMonth_; }

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildSettlementPage(QWidget* sheet);

private:
    // The month the two lists name, "" (after the message) when they name none.
    QString chosenMonth();
    // Reads the month's adjustments and settlement; tells when it fails.
    void showMonth(const QString& yearMonth);
    // The settlement of the month shown, after an adjustment was written.
    void showSettlement();
    // The month shown, or the message that there is none yet.
    bool monthToUse();
    void resetAdjustmentEntry();

    QString shownMonth_;
    EntryGroup adjustmentEntry_;
};

}  // namespace qu
