// Printing on the statistics page: the queried month's wage list and wage
// slips in a print preview, from which they are printed or saved as PDF.
#include <QAction>
#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <exception>
#include <memory>

#include "data/dataset.h"
#include "data/unit2.h"
#include "data/wage_month.h"
#include "export/wage_print.h"
#include "pages/statistics/statistics_part.h"

namespace qu {

namespace {

// A window-modal preview over `parent` (deleted when closed): its own
// toolbar prints through the print dialog; "保存为PDF" asks for a file and
// writes the same pages there.
void openPreview(QWidget* parent, Prompter& boxes, const QString& title, const QString& pdfName,
                 const PagePainter& paint)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    setUpA4(printer.get());
    printer->setDocName(title);
    auto* dialog = new QPrintPreviewDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("wagePrintPreview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    // The printer lives as long as the dialog that paints on it.
    QObject::connect(dialog, &QObject::destroyed, [printer] {});
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [paint](QPrinter* p) { paint(p); });

    auto* savePdf = new QAction(QStringLiteral("保存为PDF"), dialog);
    savePdf->setObjectName(QStringLiteral("savePdf"));
    QObject::connect(savePdf, &QAction::triggered, dialog, [&boxes, pdfName, paint] {
        const QString path = boxes.saveFile(QStringLiteral("保存为PDF"), QDir::home().filePath(pdfName),
                                            QStringLiteral("PDF 文件 (*.pdf)"));
        if (path.isEmpty()) return;
        try {
            writePdf(path, paint);
        } catch (const std::exception& e) {
            boxes.info(QStringLiteral("保存PDF文件失败：") + QString::fromUtf8(e.what()));
            return;
        }
        boxes.info(QStringLiteral("已保存为PDF文件：") + QDir::toNativeSeparators(path));
    });
    if (auto* toolbar = dialog->findChild<QToolBar*>()) {
        toolbar->addSeparator();
        toolbar->addAction(savePdf);
    } else {
        dialog->addAction(savePdf);
    }
    dialog->resize(900, 700);
    dialog->open();
}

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

// The wage list of the summary shown.
void StatisticsPart::Button16Click()
{
    if (!summaryToPrint()) return;
    const std::vector<WageList> lists = wageListsFromSummary(*data().ADOQuery3_tongji->snapshot());
    std::vector<std::string> months;
    for (const WageList& l : lists) months.push_back(l.yearMonth);
    const QString month = monthOf(months);
    const QDate today = QDate::currentDate();
    openPreview(GroupBox3->window(), prompter(), QStringLiteral("打印工资表 ") + month,
                QStringLiteral("计件工资表-%1.pdf").arg(month.isEmpty() ? queriedYearMonth_ : month),
                [lists, today](QPagedPaintDevice* d) { paintWageLists(d, lists, today); });
}

// A slip for every worker of the summary shown.
void StatisticsPart::Button17Click()
{
    if (!summaryToPrint()) return;
    const std::vector<WageSlip> slips =
        wageSlips(data().ADOConnection1->store(), *data().ADOQuery3_tongji->snapshot(), queriedYearMonth_.toStdString());
    std::vector<std::string> months;
    for (const WageSlip& s : slips)
        if (months.empty() || months.back() != s.yearMonth) months.push_back(s.yearMonth);
    const QString month = monthOf(months);
    const QDate today = QDate::currentDate();
    openPreview(GroupBox3->window(), prompter(), QStringLiteral("打印工资条 ") + month,
                QStringLiteral("工资条-%1.pdf").arg(month.isEmpty() ? queriedYearMonth_ : month),
                [slips, today](QPagedPaintDevice* d) { paintWageSlips(d, slips, today); });
}

}  // namespace qu
