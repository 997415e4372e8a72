// Piece-work entry page (TabSheet1): the piece grid above the entry group,
// the handlers that add, load, change and delete piece records through
// ADOQuery2_xinxi (piecework_page.cpp), and the model, process and price
// cascade (cascade.cpp).
#pragma once

#include "pages/entry_group.h"
#include "pages/page_part.h"

namespace qu {

class PieceworkPart : public PagePart {
public:
    // The piece records; a click on a cell loads its row into the fields.
    DBGrid* DBGrid2 = nullptr;
    void DBGrid2CellClick();

    // The entry group "信息录入" and its fields with their captions: date,
    // name, model, process step, quantity, unit price, amount, remark.
    QGroupBox* GroupBox2 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    ComboBox* RzComboBox2 = nullptr;
    ComboBox* RzComboBox3 = nullptr;
    void RzComboBox3Enter();
    void RzComboBox3Change();
    ComboBox* RzComboBox4 = nullptr;
    void RzComboBox4Enter();
    void RzComboBox4Change();
    NumericEdit* RzNumericEdit2 = nullptr;
    void RzNumericEdit2Change();
    // Price and amount are set by the program only (disabled).
    NumericEdit *RzNumericEdit3 = nullptr, *RzNumericEdit4 = nullptr;
    void RzNumericEdit3Change();
    QLineEdit* Edit3 = nullptr;
    QLabel *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr,
           *Label9 = nullptr, *Label10 = nullptr, *Label12 = nullptr;

    // "添加", "保存修改", "取消", "删除选中".
    QPushButton *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr;
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();

    // The amount from quantity and price (Action1), the unit price of the
    // model and process (Action2).
    void Action1Execute();
    void Action2Execute();
    // The focus came into the page from outside it.
    void TabSheet1Enter();
    // The name box's list anew from 员工表.
    void refreshNameList();

    // Makes the stored record `record` names the piece grid's current row
    // and loads it into the fields, as a click on it would. A record the
    // grid does not hold yet (another copy added it since the records were
    // read) is looked for in the records read again. False when it is no
    // longer stored.
    bool showPieceRecord(const RowImage& record);

protected:
    using PagePart::PagePart;
    // Creates the page's controls on `sheet` and wires their events.
    void buildPiecePage(QWidget* sheet);

private:
    void wirePiecePage();
    // Empties the entry fields and puts the focus into the name box.
    void resetPieceEntry();
    bool refuseEmptyEntry();
    // The entry group's fields and mode.
    EntryGroup pieceEntry_;
};

}  // namespace qu
