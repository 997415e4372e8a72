// The grid's find dialog; only the grid's own files include this header.
#pragma once

#include <QDialog>

#include "controls/db_grid.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qu::grid_detail {

// The grid's own search: text, all columns or one, "查找下一个" (find next).
class FindDialog : public QDialog {
public:
    explicit FindDialog(DBGrid* grid);

    // The column list as the grid has it now.
    void refreshColumns();

    QLineEdit* text;
    QComboBox* column;
    QLabel* status;
    QPushButton* findNext;

private:
    DBGrid* g_;
};

}  // namespace qu::grid_detail
