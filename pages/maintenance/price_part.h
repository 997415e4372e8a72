// Unit-price maintenance page (TabSheet4, on the maintenance page
// TabSheet3): the price grid above the entry group, and the price table's
// export.
#pragma once

#include "pages/entry_group.h"
#include "pages/page_part.h"

namespace qu {

class PricePart : public PagePart {
public:
    // The price rows; a double click loads the current row into the fields.
    DBGrid* DBGrid1 = nullptr;
    void DBGrid1DblClick();

    // The entry group "单价维护" and its fields with their captions: model,
    // process step, unit price.
    QGroupBox* GroupBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    ComboBox* RzComboBox1 = nullptr;
    NumericEdit* RzNumericEdit1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;

    // "添加", "保存修改  ", "取消", "删除选中".
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // "导出单价表".
    QPushButton* Button10 = nullptr;
    void Button10Click();

    // The focus came into the maintenance page (TabSheet3) from outside it.
    void TabSheet3Enter();

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildPricePage(QWidget* sheet);

private:
    bool refuseSecondPrice(const QString& model, const QString& process, bool saving);
    EntryGroup priceEntry_;
};

}  // namespace qu
