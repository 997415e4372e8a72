// Employee maintenance page (TabSheet5, on the maintenance page TabSheet3):
// the employee grid above the entry group.
#pragma once

#include "pages/entry_group.h"
#include "pages/page_part.h"

namespace qu {

class EmployeePart : public PagePart {
public:
    // The employees; a double click loads the current row into the fields.
    DBGrid* DBGrid5 = nullptr;
    void DBGrid5DblClick();

    // The entry group "员工信息维护" and its fields with their captions:
    // name, employee number, identity-card number, telephone, address,
    // remark.
    QGroupBox* GroupBox6 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit7 = nullptr,
              *Edit8 = nullptr;
    QLabel *Label11 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr,
           *Label17 = nullptr;

    // "添加", "保存修改 ", "取消", "删除选中".
    QPushButton *Button12 = nullptr, *Button13 = nullptr, *Button14 = nullptr, *Button15 = nullptr;
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildEmployeePage(QWidget* sheet);

private:
    EntryGroup employeeEntry_;
};

}  // namespace qu
