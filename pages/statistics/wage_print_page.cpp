// Printing on the statistics page: the queried months' wage list and pay
// strips, with their settlement, in a print preview, from which they are printed or saved as PDF.
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <exception>

#include "data/dataset.h"
#include "data/unit2.h"
#include "data/wage_month.h"
#include "data/wage_settlement.h"
#include "pages/print_preview.h"
#include "pages/statistics/statistics_part.h"

namespace qu {

namespace {

QString monthOf(const std::vector<std::string>& months)
{
    return months.size() == 1 ? QString::fromStdString(months.front()) : QString();
}

}  // namespace

bool StatisticsPart::summaryToPrint()
{
    const TADOQuery* summary = data().ADOQuery3_tongji;
    if (!summary->Active() || queriedYearMonth_.isEmpty()) {
        prompter().info(QStringLiteral("请先选择年月并查询，再打印。"));
        return false;
    }
    if (summary->IsEmpty()) {
        prompter().info(QStringLiteral("所查询的年月没有计件记录，没有可打印的内容。"));
        return false;
    }
    return true;
}

void StatisticsPart::showMonthClosing()
{
    QStringList closed;
    try {
        const TADOQuery* summary = data().ADOQuery3_tongji;
        if (summary->Active() && !queriedYearMonth_.isEmpty()) {
            std::vector<std::string> months = summaryMonths(*summary->snapshot());
            if (months.empty()) months.push_back(queriedYearMonth_.toStdString());
            for (const std::string& month : months)
                if (monthClosing(data().ADOConnection1->store(), month).closed) closed << QString::fromStdString(month);
        }
    } catch (const std::exception&) {
    }
    Label30->setText(closed.isEmpty() ? QString() : closed.join(QStringLiteral("、")) + QStringLiteral(" 已结账"));
}

// The settlement of every month the summary shows.
std::vector<Settlement> StatisticsPart::summarySettlements()
{
    std::vector<Settlement> months;
    for (const std::string& month : summaryMonths(*data().ADOQuery3_tongji->snapshot()))
        months.push_back(monthSettlement(data().ADOConnection1->store(), month));
    return months;
}

// The wage list to sign of the months shown, with their settlement.
void StatisticsPart::Button16Click()
{
    if (!summaryToPrint()) return;
    const std::vector<Settlement> months = summarySettlements();
    std::vector<std::string> names;
    for (const Settlement& m : months) names.push_back(m.yearMonth);
    const QString month = monthOf(names);
    const QDate today = QDate::currentDate();
    openPrintPreview(GroupBox3->window(), prompter(), QStringLiteral("打印工资表 ") + month,
                     QStringLiteral("工资表-%1.pdf").arg(month.isEmpty() ? queriedYearMonth_ : month),
                     [months, today](QPagedPaintDevice* d) { paintWageLists(d, months, today); });
}

// A pay strip for every worker of the months shown.
void StatisticsPart::Button17Click()
{
    if (!summaryToPrint()) return;
    const std::vector<Settlement> months = summarySettlements();
    std::vector<std::string> names;
    for (const Settlement& m : months) names.push_back(m.yearMonth);
    const QString month = monthOf(names);
    const QDate today = QDate::currentDate();
    openPrintPreview(GroupBox3->window(), prompter(), QStringLiteral("打印工资条 ") + month,
                     QStringLiteral("工资条-%1.pdf").arg(month.isEmpty() ? queriedYearMonth_ : month),
                     [months, today](QPagedPaintDevice* d) { paintPayStrips(d, months, today); });
}

}  // namespace qu
