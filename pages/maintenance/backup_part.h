// The maintenance page's backup (on TabSheet3, beside both of its pages): a
// consistent copy of the open database in a file the user picks.
#pragma once

#include "pages/page_part.h"

class QTabWidget;

namespace qu {

class BackupPart : public PagePart {
public:
    // "备份数据库".
    QPushButton* Button18 = nullptr;
    void Button18Click();

protected:
    using PagePart::PagePart;
    // Puts the button in the free corner of the maintenance page's page
    // control, right of its two tabs.
    void buildBackupButton(QTabWidget* pageControl);
};

}  // namespace qu
