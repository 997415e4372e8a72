#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>

#include "data/unit2.h"
#include "pages/maintenance/import_dialog.h"
#include "pages/maintenance/import_part.h"

namespace qu {

void ImportPart::buildImportButton(QTabWidget* pageControl)
{
    ImportButton = new QPushButton(QStringLiteral("导入…"), pageControl);
    ImportButton->setObjectName(QStringLiteral("ImportButton"));
    ImportButton->setFixedSize(80, 28);
    // Out of the Tab and Enter order of the two pages.
    ImportButton->setFocusPolicy(Qt::ClickFocus);
    auto* corner = new QWidget(pageControl);
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(ImportButton);
    QWidget* before = pageControl->cornerWidget(Qt::TopRightCorner);
    if (before) row->addWidget(before);
    pageControl->setCornerWidget(corner, Qt::TopRightCorner);
    // The tab widget hides the corner widget it gives up.
    if (before) before->show();
    wire(ImportButton, &QPushButton::clicked, &ImportPart::ImportButtonClick);
}

void ImportPart::ImportButtonClick()
{
    TDataModule2& dm = data();
    ImportDialog dialog(dm.ADOConnection1->store(), prompter(), ImportButton->window());
    dialog_ = &dialog;
    dialog.exec();
    dialog_ = nullptr;
    if (!dialog.imported()) return;
    // The grids show the imported rows: each dataset runs its statement
    // again, the piece records read behind the window as at the start.
    for (TADOQuery* ds : {dm.ADOQuery1_danjia, dm.ADOQuery4_yuangong}) {
        if (!ds->Active()) continue;
        ds->Close();
        ds->Open();
    }
    if (dm.ADOQuery2_xinxi->Active()) dm.OpenPieceRecords();
}

}  // namespace qu
