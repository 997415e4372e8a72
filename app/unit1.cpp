#include "app/unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <memory>

#include "controls/combo_box.h"
#include "controls/db_grid.h"
#include "controls/fonts.h"
#include "controls/prompter.h"
#include "data/lock_wait.h"
#include "data/unit2.h"

// The skin lives in the static library's resources, which a static library
// must register itself (outside any namespace).
static void registerSkinResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace qu {

const char* const kMakerWebAddress = "https://www.quenlow.example/";
const char* const kMakerImContact = "微信 quenlow";

QString mainWindowCaption()
{
    return QStringLiteral("Quenlow") +
           QStringLiteral("  V2.0 update20171218   广泛用于适合服装加工、家具制作、箱包生产、日用品加工等行业");
}

QString statusBarAdvertisement()
{
    // The address without its scheme, so that the text fits the panel.
    return QStringLiteral("承接各行业软件定制  Quenlow 欢迎您！  %1  %2  点击此处访问")
        .arg(QUrl(QString::fromLatin1(kMakerWebAddress)).host(), QString::fromUtf8(kMakerImContact));
}

namespace {

// Runs one step whose failure is to pass without a message.
void swallow(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
    }
}

QString loadSkin()
{
    QFile file(QStringLiteral(":/quenlow/skin.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent),
      PieceworkPart(frame()),
      StatisticsPart(frame()),
      SettlementPart(frame()),
      PricePart(frame()),
      EmployeePart(frame()),
      BackupPart(frame()),
      ImportPart(frame()),
      HistoryPart(frame())
{
    registerSkinResources();
    buildFrame();
    buildPiecePage(TabSheet1);
    buildStatisticsPage(TabSheet2);
    buildSettlementPage(TabSheet11);
    buildPricePage(TabSheet4);
    buildEmployeePage(TabSheet5);
    buildBackupButton(PageControl2);
    buildImportButton(PageControl2);
    buildHistoryPage(TabSheet6);
    // The history is read when its page is first shown, and anew each time.
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] {
        if (PageControl2->currentWidget() == TabSheet6) refreshHistory();
    });
    // The skin comes last: a style sheet set before the controls exist
    // would keep them from inheriting the frame's and the pages' fonts.
    setStyleSheet(loadSkin());

    // The window sees every key of its controls first (Enter as Tab), and
    // notices the focus passing into a page.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TForm1::onFocusChanged);
    // The statistics page is current whenever it is shown.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheet2)
            guarded([this] { TabSheet2Show(); });
    });
    wire(DBGrid4, &DBGrid::rowDoubleClicked, &TForm1::DBGrid4DblClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::onPageShown);
    setLockWaitHook([this](bool waiting) { showLockWait(waiting); });
}

TForm1::~TForm1()
{
    // The children are destroyed after this body; their focus changes and
    // events must not reach a half-destroyed window.
    qApp->removeEventFilter(this);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    disconnect(PageControl1, &QTabWidget::currentChanged, this, nullptr);
    setLockWaitHook({});
}

// F5: the grids of the page on show read their data again; the current
// row stays on its record, the grid where it was scrolled.
void TForm1::refreshShownPage()
{
    if (TabSheet6->isVisible()) refreshHistory();
    for (DBGrid* grid : findChildren<DBGrid*>()) {
        if (grid == DBGrid6 || !grid->isVisible() || !grid->dataSource() || !grid->dataSource()->DataSet()) continue;
        TADOQuery* ds = grid->dataSource()->DataSet();
        if (!ds->Active()) continue;
        try {
            dataModule().RefreshForShow(ds);
        } catch (const std::exception& e) {
            StatusBar1->showMessage(QStringLiteral("刷新失败：") + QString::fromUtf8(e.what()));
            return;
        }
    }
    // The piece records read again behind the window tell when they are in;
    // meanwhile the grid shows the rows read before.
    if (dataModule().ADOQuery2_xinxi->Rereading())
        StatusBar1->showMessage(QStringLiteral("正在刷新计件记录…"));
    else
        StatusBar1->showMessage(QStringLiteral("已刷新"), 3000);
}

void TForm1::showLockWait(bool waiting)
{
    if (waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        StatusBar1->showMessage(currentWait() == WaitFor::Server ? QStringLiteral("正在等待数据库服务器响应……")
                                                                 : QStringLiteral("数据库正被另一个副本使用，正在等待……"));
        // The write blocks this thread until the lock comes free or the wait
        // gives up: paint the note now.
        StatusBar1->repaint();
    } else {
        QApplication::restoreOverrideCursor();
        StatusBar1->clearMessage();
    }
}

void TForm1::announceReadOnly()
{
    // The store opened a file or folder it cannot write for viewing only.
    if (dataModule().ADOConnection1->store().readOnly())
        boxes().info(readOnlyNote());
}

void TForm1::buildFrame()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(mainWindowCaption());
    setFont(frameFont());
    // Restored bounds; the window opens maximised.
    move(198, 67);
    resize(1020, 646);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFont(pageFont());
    PageControl1->tabBar()->setObjectName(QStringLiteral("PageControl1Tabs"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet11 = new QWidget;
    TabSheet11->setObjectName(QStringLiteral("TabSheet11"));
    PageControl1->addTab(TabSheet1, QStringLiteral("计件录入 "));
    PageControl1->addTab(TabSheet2, QStringLiteral("月结工资统计 "));
    PageControl1->addTab(TabSheet11, QStringLiteral("工资结算"));
    PageControl1->addTab(TabSheet3, QStringLiteral("维护管理 "));
    setCentralWidget(PageControl1);

    PageControl2 = new QTabWidget(TabSheet3);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->tabBar()->setObjectName(QStringLiteral("PageControl2Tabs"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    TabSheet5 = new QWidget;
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    PageControl2->addTab(TabSheet4, QStringLiteral("单价维护"));
    PageControl2->addTab(TabSheet5, QStringLiteral("员工信息维护"));
    TabSheet6 = new QWidget;
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    PageControl2->addTab(TabSheet6, QStringLiteral("修改记录"));
    auto* sheet3Layout = new QVBoxLayout(TabSheet3);
    sheet3Layout->setContentsMargins(0, 0, 0, 0);
    sheet3Layout->addWidget(PageControl2);
    PageControl1->setCurrentWidget(TabSheet1);
    PageControl2->setCurrentWidget(TabSheet4);

    StatusBar1Panel = new QLabel(statusBarAdvertisement());
    StatusBar1Panel->setObjectName(QStringLiteral("StatusBar1Panel"));
    StatusBar1Panel->setFixedWidth(500);
    StatusBar1Panel->setAlignment(Qt::AlignCenter);
    StatusBar1Panel->setCursor(Qt::PointingHandCursor);
    StatusBar1 = new StatusBar(StatusBar1Panel, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFocusPolicy(Qt::NoFocus);
    StatusBar1->setCursor(Qt::PointingHandCursor);
    setStatusBar(StatusBar1);

    // The action list: three actions linked to no control and without
    // shortcuts. Other handlers call their execute methods directly.
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    auto makeAction = [this](const char* name, void (TForm1::*handler)()) {
        auto* action = new QAction(QString::fromLatin1(name), ActionList1);
        action->setObjectName(QString::fromLatin1(name));
        wire(action, &QAction::triggered, handler);
        return action;
    };
    Action1 = makeAction("Action1", &TForm1::Action1Execute);
    Action2 = makeAction("Action2", &TForm1::Action2Execute);
    Action3 = makeAction("Action3", &TForm1::Action3Execute);
}

TDataModule2& TForm1::dataModule()
{
    if (!DataModule2)
        throw DatabaseError("没有打开数据模块。");
    return *DataModule2;
}

Prompter& TForm1::boxes() { return qu::prompter(); }

void TForm1::statusNote(const QString& text) { StatusBar1->showMessage(text, 20000); }

void TForm1::bindDataModule(TDataModule2* module)
{
    if (!module)
        return;
    Store& store = module->ADOConnection1->store();
    StatusBar1->setDataLocation(QString::fromStdString(store.location()), store.readOnly());
    if (DBGrid1)
        DBGrid1->setDataSource(module->DataSource1_danjia);
    if (DBGrid2)
        DBGrid2->setDataSource(module->DataSource2_xinxi);
    if (DBGrid3)
        DBGrid3->setDataSource(module->DataSource3_tongji);
    if (DBGrid4)
        DBGrid4->setDataSource(module->DataSource7_xiangdan);
    if (DBGrid5)
        DBGrid5->setDataSource(module->DataSource4_yuangong);
    if (DBGrid11)
        DBGrid11->setDataSource(module->DataSource9_jiesuan);
    followPieceRead(module->ADOQuery2_xinxi);
    if (DBGrid12)
        DBGrid12->setDataSource(module->DataSource8_tiaozheng);
}

// The piece records read behind the shown window: their progress in the
// status bar until they are all there; an action that needs all of them
// waits under the wait cursor.
void TForm1::followPieceRead(TADOQuery* records)
{
    const auto note = [this](const QString& text) {
        // Another note shown meanwhile (a save, a lock) is not covered.
        const QString now = StatusBar1->currentMessage();
        if (!now.isEmpty() && now != readNote_)
            return;
        readNote_ = text;
        if (text.isEmpty())
            StatusBar1->clearMessage();
        else
            StatusBar1->showMessage(text);
    };
    // A new figure at most ten times a second: each note lays the bar out
    // and paints it again, which would cost the read a tenth of its time if
    // done at every slice.
    auto shownAt = std::make_shared<QElapsedTimer>();
    connect(records, &TADOQuery::readProgress, this, [this, note, shownAt](int percent) {
        if (percent >= 100)
            prepareAhead();
        if (percent < 100 && shownAt->isValid() && shownAt->elapsed() < 100)
            return;
        shownAt->start();
        note(percent >= 100 ? QString() : QStringLiteral("正在读取计件记录… %1%").arg(percent));
    });
    connect(records, &TADOQuery::readFailed, this, [note](const QString& why) {
        note(QStringLiteral("读取计件记录暂时失败，稍后重试：") + why);
    });
    connect(records, &TADOQuery::refreshedBehind, this, [this](const QString& why) {
        if (why.isEmpty()) StatusBar1->showMessage(QStringLiteral("已刷新"), 3000);
        else StatusBar1->showMessage(QStringLiteral("刷新失败：") + why);
    });
    connect(records, &TADOQuery::readWaiting, this, [this](bool waiting) {
        if (waiting) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            StatusBar1->repaint();
        } else {
            QApplication::restoreOverrideCursor();
        }
    });
    if (records->Reading())
        note(QStringLiteral("正在读取计件记录… %1%").arg(records->ReadPercent()));
}

void TForm1::onPageShown(int index)
{
    if (!DataModule2 || !shown_)
        return;
    QWidget* page = PageControl1->widget(index);
    if (page == TabSheet11)
        guarded([this] { TabSheet11Show(); });
    else if (page == TabSheet2)
        guarded([this] { showMonthClosing(); });
}

// ---- show ----

void TForm1::showEvent(QShowEvent* event)
{
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
    QMainWindow::showEvent(event);
}

void TForm1::FormShow()
{
    swallow([this] { DateTimePicker1->setDate(QDate::currentDate()); });
    swallow([this] {
        Button2->setEnabled(false);
        Button6->setEnabled(false);
        Button13->setEnabled(false);
    });
    swallow([this] { PageControl1->setCurrentWidget(TabSheet1); });
    guarded([this] { Action3Execute(); });
    swallow([this] { announceReadOnly(); });
    if (!dataModule().ADOQuery2_xinxi->Reading())
        prepareAhead();
}

void TForm1::prepareAhead()
{
    if (prepared_ || !shown_)
        return;
    prepared_ = true;
    boxes().prepare(this);
}

// Fills the name list from the employee dataset's current record to its end.
// A null name fails: the names before it stay, that record stays current.
void TForm1::Action3Execute()
{
    TADOQuery* employees = dataModule().ADOQuery4_yuangong;
    // Adding the first entry must not make it the box's text: the name box
    // starts empty and the list only offers the names.
    const bool hadNoEntry = RzComboBox2->currentIndex() < 0;
    const QString text = RzComboBox2->currentText();
    struct KeepText {
        ComboBox* box;
        bool restore;
        QString text;
        ~KeepText()
        {
            if (restore && box->currentIndex() >= 0) {
                const QSignalBlocker block(box);
                box->setCurrentIndex(-1);
                box->setEditText(text);
            }
        }
    } keep{RzComboBox2, hadNoEntry, text};
    while (!employees->Eof()) {
        RzComboBox2->addItem(employees->FieldByName(QStringLiteral("姓名")).ValueText());
        employees->Next();
    }
}

// ---- from the detail to the record ----

void TForm1::DBGrid4DblClick()
{
    TADOQuery* detail = dataModule().ADOQuery7_xiangdan;
    if (!detail->Active() || detail->RecNo() < 0)
        return;
    const RowImage record = detail->CurrentRowImage();
    PageControl1->setCurrentWidget(TabSheet1);
    if (!showPieceRecord(record))
        boxes().infoWithDetail(QStringLiteral("这条记录已不在数据库中。"),
                               QStringLiteral("另一个副本或程序在月详单读出它之后把它删除了。"));
}

// ---- keys ----

bool TForm1::FormKeyPress(QWidget* focused, int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F5 && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier) {
        refreshShownPage();
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    // Enter gives a carriage return alone and with Shift; Ctrl+Enter gives a
    // line feed and Alt+Enter no character, so those pass unchanged.
    if (mods != Qt::NoModifier && mods != Qt::ShiftModifier)
        return false;
    if (!focused || focused->window() != this)
        return false;
    // Enter on the monthly detail opens its current record.
    if (DBGrid4 && DBGrid4->isAncestorOf(focused)) {
        guarded([this] { DBGrid4DblClick(); });
        return true;
    }
    // A focused push button takes Enter and is pressed.
    if (auto* button = qobject_cast<QPushButton*>(focused)) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    // Move exactly as Tab does between controls, from the window: controls
    // with a Tab of their own (grids, date pickers) are left, not stepped in.
    focusNextPrevChild(mods != Qt::ShiftModifier);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A popup (a combo box's open list) keeps its keys.
        if (QApplication::activePopupWidget())
            break;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != this)
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyPress(widget, key->key(), key->modifiers()))
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !StatusBar1 || (widget != StatusBar1 && !StatusBar1->isAncestorOf(widget)))
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint at = StatusBar1->mapFromGlobal(mouse->globalPosition().toPoint());
        if (StatusBar1->rect().contains(at))
            StatusBar1Click();
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- pages entered ----

void TForm1::onFocusChanged(QWidget*, QWidget* now)
{
    // Only moves between this window's controls count: a popup or a message
    // box in between is no leaving of the page.
    if (!now || now->window() != this)
        return;
    QWidget* before = lastFocus_;
    lastFocus_ = now;
    if (before == now)
        return;
    auto enters = [before, now](QWidget* sheet) {
        return sheet && sheet->isAncestorOf(now) && !(before && sheet->isAncestorOf(before));
    };
    if (enters(TabSheet1)) {
        guarded([this] { TabSheet1Enter(); });
        emit pageEntered(TabSheet1);
    }
    if (enters(TabSheet3)) {
        guarded([this] { TabSheet3Enter(); });
        emit pageEntered(TabSheet3);
    }
}

// ---- closing ----

bool TForm1::FormCloseQuery()
{
    swallow([this] {
        if (DBGrid3)
            DBGrid3->setSumListActive(false);
    });
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---- status bar ----

void TForm1::StatusBar1Click()
{
    // Whether anything could open the address is not examined.
    swallow([] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerWebAddress))); });
}

}  // namespace qu
