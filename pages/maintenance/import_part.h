// The maintenance page's import (beside the backup, right of the page
// control's two tabs): "导入…" opens the import dialog on the open database;
// after an import the three tables' grids read their rows again.
#pragma once

#include "pages/page_part.h"

class QTabWidget;

namespace qu {

class ImportDialog;

class ImportPart : public PagePart {
public:
    // "导入…".
    QPushButton* ImportButton = nullptr;
    void ImportButtonClick();
    // The dialog while it is open (for the tests), else null.
    ImportDialog* importDialog() const { return dialog_; }

protected:
    using PagePart::PagePart;
    // Puts the button in the corner of the page control, left of what is
    // there already.
    void buildImportButton(QTabWidget* pageControl);

private:
    ImportDialog* dialog_ = nullptr;
};

}  // namespace qu
