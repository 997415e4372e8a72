// The main window: the frame (page controls, status bar, actions, skin)
// composed of the page parts, each page folder's own class with that page's
// controls and handlers. The frame holds what the pages share or where one
// page touches another: the grids' data sources, FormShow's buttons, the
// name list fill (Action3), the pages' enter and show events, and the step
// from a record of the monthly detail to the entry page.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include "app/status_bar.h"
#include "pages/maintenance/backup_part.h"
#include "pages/maintenance/history_part.h"
#include "pages/maintenance/import_part.h"
#include "pages/maintenance/employee_part.h"
#include "pages/maintenance/price_part.h"
#include "pages/page_part.h"
#include "pages/piecework/piecework_part.h"
#include "pages/settlement/settlement_part.h"
#include "pages/statistics/statistics_part.h"

class QAction;
class QLabel;
class QTabWidget;

namespace qu {

class TDataModule2;

// The maker's web site, opened by a click on the status bar.
extern const char* const kMakerWebAddress;
// The maker's instant-messenger contact, shown on the status bar.
extern const char* const kMakerImContact;

// "Quenlow" followed by the version and trades text.
QString mainWindowCaption();

// The status bar's panel text: the maker's advertisement.
QString statusBarAdvertisement();

class TForm1 : public QMainWindow,
               public PageFrame,
               public PieceworkPart,
               public StatisticsPart,
               public SettlementPart,
               public PricePart,
               public EmployeePart,
               public BackupPart,
               public ImportPart,
               public HistoryPart {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Binds the grids to the data module's data sources; called once the
    // module exists, before the window is shown.
    void bindDataModule(TDataModule2* module);

    // ---- frame ----
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;  // "计件录入 "
    QWidget* TabSheet2 = nullptr;  // "月结工资统计 "
    QWidget* TabSheet11 = nullptr;  // "工资结算"
    QWidget* TabSheet3 = nullptr;  // "维护管理 "
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet4 = nullptr;  // "单价维护"
    QWidget* TabSheet5 = nullptr;  // "员工信息维护"
    QWidget* TabSheet6 = nullptr;  // "修改记录"
    // The advertisement panel, a note field and where the data is.
    StatusBar* StatusBar1 = nullptr;
    QLabel* StatusBar1Panel = nullptr;
    QObject* ActionList1 = nullptr;  // holds Action1..Action3
    QAction* Action1 = nullptr;
    QAction* Action2 = nullptr;
    QAction* Action3 = nullptr;

    void FormShow();
    // Enter acts as Tab; returns true when the key was consumed.
    bool FormKeyPress(QWidget* focused, int key, Qt::KeyboardModifiers modifiers);
    bool FormCloseQuery();
    void StatusBar1Click();
    void Action3Execute();
    // A double-click or Enter on a row of the monthly detail: that record
    // on the entry page, current in its grid and loaded into the fields.
    void DBGrid4DblClick();

signals:
    // The focus has passed from outside into TabSheet1 or TabSheet3; emitted
    // after the page's enter handler ran.
    void pageEntered(QWidget* sheet);

protected:
    // The frame for the parts.
    TDataModule2& dataModule() override;
    Prompter& boxes() override;
    QObject* connectionOwner() override { return this; }
    void statusNote(const QString& text) override;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageFrame& frame() { return *this; }
    // Connects an event to a handler of the frame; an error that escapes the
    // handler goes to the standard error box.
    template <typename Sender, typename Signal>
    void wire(Sender* sender, Signal signal, void (TForm1::*handler)())
    {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    }
    void buildFrame();
    // While a write waits for another copy's lock: the wait cursor and a
    // note in the status bar.
    void showLockWait(bool waiting);
    void refreshShownPage();
    void followPieceRead(TADOQuery* records);
    QString readNote_;  // the note of the read behind while it shows
    // Once the window is shown and its records are read: what the first
    // box of an action would build is made ready while the window is idle.
    void prepareAhead();
    bool prepared_ = false;
    // Once at start: a database the program cannot write is said so.
    void announceReadOnly();
    void onFocusChanged(QWidget* old, QWidget* now);
    // A page of PageControl1 came to the front: the settlement page reads
    // its month afresh, the statistics page marks a closed month anew.
    void onPageShown(int index);
    bool shown_ = false;
    // The last widget of this window that had the focus; popups and boxes
    // in between do not count as leaving the page.
    QPointer<QWidget> lastFocus_;
};

}  // namespace qu
