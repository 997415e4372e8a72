#include "pages/print_preview.h"

#include <QAction>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <exception>
#include <memory>

#include "controls/prompter.h"

namespace qu {

void openPrintPreview(QWidget* parent, Prompter& boxes, const QString& title, const QString& pdfName,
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
    // The pages are painted for the preview and again for the printer the
    // print dialog picked. A printer that cannot start or take a new page
    // (a file it cannot write, a queue that is gone) is told with its reason;
    // nothing may be thrown back through Qt's event loop.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [&boxes, paint](QPrinter* p) {
        try {
            paint(p);
        } catch (const std::exception& e) {
            boxes.infoWithDetail(QStringLiteral("打印失败。"), QString::fromUtf8(e.what()));
        }
    });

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

}  // namespace qu
