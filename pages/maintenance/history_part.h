// The maintenance page's third page "修改记录": the change history, newest
// first, a page of rows at a time (a history of millions of rows opens at
// once), each line readable by a clerk (时间, 操作员, 电脑, 表, 操作, the
// worker, the values before and after with the changed fields marked),
// filterable by worker name and by month, exportable to .xls.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "pages/page_part.h"

namespace qu {

class TADOQuery;
class TDataSource;

class HistoryPart : public PagePart {
public:
    DBGrid* DBGrid6 = nullptr;
    // Filters: the worker's name, the month (yyyy-MM); "查询" reads the
    // newest page with them.
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    // "查询", "上一页" (newer), "下一页" (older), "导出".
    QPushButton *Button19 = nullptr, *Button20 = nullptr, *Button21 = nullptr, *Button22 = nullptr;
    QLabel* Label20 = nullptr;  // which rows are shown
    void Button19Click();
    void Button20Click();
    void Button21Click();
    void Button22Click();

    // Rows a page shows.
    static constexpr int kPageRows = 500;

protected:
    using PagePart::PagePart;
    void buildHistoryPage(QWidget* sheet);
    // The page shown again (F5, entering it): the page read anew.
    void refreshHistory();

private:
    void readPage();

    TADOQuery* history_ = nullptr;
    TDataSource* source_ = nullptr;
    // The _id bound of each page read so far (the newest page's first).
    std::vector<int64_t> pageStarts_;
    int64_t lastOnPage_ = 0;
    bool full_ = false;  // the page shown has kPageRows rows: there may be older ones
};

}  // namespace qu
