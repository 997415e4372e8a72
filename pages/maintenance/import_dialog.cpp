/*
 * Reads a file through an Importer, lets the user match its columns to a database table, checks
 * the rows and writes the good ones. Control runs from openFile through showMatches and runCheck
 * to showResult and runImport, which starts the check itself when none stands. check() and write()
 * are given step() as a callback; it processes window events, so other handlers can run in the
 * middle of them. busy_ and cancelled_ carry the state between those handlers and the running
 * call, while filling_ mutes the combo boxes when the code itself fills them.
 */
#include "pages/maintenance/import_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controls/prompter.h"
#include "data/importer.h"
#include "export/export_error.h"
#include "export/grid_export.h"

namespace qu {

namespace {

const char kFilter[] = "可导入的文件 (*.xlsx *.xls *.csv *.txt *.mdb);;Excel 工作簿 (*.xlsx *.xls);;CSV 文本 (*.csv *.txt);;"
                       "Access 数据库 (*.mdb);;所有文件 (*)";

// Text from the importer is taken as UTF-8 here; toStdString() is the way back when a path or
// table name is passed to it.
QString u8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

ImportDialog::ImportDialog(Store& store, Prompter& boxes, QWidget* parent)
    : QDialog(parent), store_(store), boxes_(boxes)
{
    setWindowTitle(QStringLiteral("导入"));
    setObjectName(QStringLiteral("ImportDialog"));
    resize(900, 640);

    fileEdit = new QLineEdit(this);
    fileEdit->setReadOnly(true);
    fileEdit->setObjectName(QStringLiteral("fileEdit"));
    browseButton = new QPushButton(QStringLiteral("选择文件…"), this);
    sheetBox = new QComboBox(this);
    sheetBox->setObjectName(QStringLiteral("sheetBox"));
    tableBox = new QComboBox(this);
    tableBox->setObjectName(QStringLiteral("tableBox"));
    // Filled before the signals are connected below: the first addItem moves the current index
    // from -1 to 0, which would otherwise already call tableChosen.
    for (const std::string& t : importTables()) tableBox->addItem(u8(t));
    existingBox = new QComboBox(this);
    existingBox->setObjectName(QStringLiteral("existingBox"));
    // The order of the two entries matters: runCheck takes index 1 as "update with the file's
    // values" and any other index as "skip".
    existingBox->addItems({QStringLiteral("跳过（保留表中的值）"), QStringLiteral("用文件中的值更新")});

    matchTable = new QTableWidget(0, 2, this);
    matchTable->setObjectName(QStringLiteral("matchTable"));
    matchTable->setHorizontalHeaderLabels({QStringLiteral("表中的列"), QStringLiteral("文件中的列")});
    matchTable->horizontalHeader()->setStretchLastSection(true);
    matchTable->verticalHeader()->hide();
    matchTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    checkButton = new QPushButton(QStringLiteral("检查"), this);

    previewTable = new QTableWidget(this);
    previewTable->setObjectName(QStringLiteral("previewTable"));
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable->verticalHeader()->hide();
    countsLabel = new QLabel(this);
    countsLabel->setObjectName(QStringLiteral("countsLabel"));
    countsLabel->setWordWrap(true);
    saveRefusalsButton = new QPushButton(QStringLiteral("保存拒绝清单…"), this);
    progressBar = new QProgressBar(this);
    // The bar counts in thousandths, the scale step() multiplies by.
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    importButton = new QPushButton(QStringLiteral("导入"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("文件："), this), 0, 0);
    top->addWidget(fileEdit, 0, 1, 1, 3);
    top->addWidget(browseButton, 0, 4);
    top->addWidget(new QLabel(QStringLiteral("工作表或数据表："), this), 1, 0);
    top->addWidget(sheetBox, 1, 1);
    top->addWidget(new QLabel(QStringLiteral("导入到："), this), 1, 2);
    top->addWidget(tableBox, 1, 3);
    top->addWidget(new QLabel(QStringLiteral("表中已有的单价或员工："), this), 2, 0);
    top->addWidget(existingBox, 2, 1, 1, 3);
    top->setColumnStretch(1, 1);
    top->setColumnStretch(3, 1);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("列的对应（可以修改）："), this));
    left->addWidget(matchTable, 1);
    left->addWidget(checkButton);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("前几行及检查结果："), this));
    right->addWidget(previewTable, 1);
    right->addWidget(countsLabel);
    middle->addLayout(left, 1);
    middle->addLayout(right, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(saveRefusalsButton);
    bottom->addWidget(progressBar, 1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(importButton);
    bottom->addWidget(closeButton);

    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(middle, 1);
    all->addLayout(bottom);

    connect(browseButton, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
    connect(sheetBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { guarded([this, i] { sheetChosen(i); }); });
    connect(tableBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { guarded([this] { tableChosen(); }); });
    connect(existingBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { clearResult(); });
    connect(checkButton, &QPushButton::clicked, this, [this] { guarded([this] { runCheck(); }); });
    connect(importButton, &QPushButton::clicked, this, [this] { guarded([this] { runImport(); }); });
    connect(saveRefusalsButton, &QPushButton::clicked, this, [this] { guarded([this] { saveRefusals(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // Sets the first state of the controls. No importer exists yet, so choosing a file, choosing
    // the target table and closing are what is enabled.
    busy(false);
}

// Defined here and not in the header because the unique_ptr member needs the complete Importer
// type to delete it, and the header only declares that class.
ImportDialog::~ImportDialog() = default;

void ImportDialog::reject()
{
    // While busy_ is set, this runs from the processEvents call in step(), with the importer's
    // check or write still on the stack. So the dialog stays open and only the flag is set; step()
    // returns false once control is back there. QDialog ignores a window close when reject()
    // leaves the dialog visible.
    if (busy_) cancelled_ = true;
    else QDialog::reject();
}

void ImportDialog::failed(const QString& what, const std::exception& e)
{
    boxes_.infoWithDetail(what, QString::fromUtf8(e.what()));
}

void ImportDialog::browse()
{
    // Starts in the folder of the file opened last, or in the home folder before the first one. An
    // empty answer leaves the current file and its results alone.
    const QString dir = path_.isEmpty() ? QDir::homePath() : QFileInfo(path_).absolutePath();
    const QString path = boxes_.openFile(QStringLiteral("选择要导入的文件"), dir, QString::fromUtf8(kFilter));
    if (!path.isEmpty()) openFile(path);
}

void ImportDialog::openFile(const QString& path)
{
    // The new importer is built in a local first. When the constructor throws, importer_, path_
    // and the sheet list still belong together and describe the file opened before.
    std::unique_ptr<Importer> imp;
    try {
        imp = std::make_unique<Importer>(store_, path.toStdString(), tableBox->currentText().toStdString());
    } catch (const std::exception& e) {
        failed(QStringLiteral("无法导入这个文件。"), e);
        return;
    }
    // A database file is opened at the table named like the target; a
    // workbook at its first sheet.
    importer_ = std::move(imp);
    path_ = path;
    fileEdit->setText(QDir::toNativeSeparators(path));
    // clear(), the first addItem and setCurrentIndex all emit currentIndexChanged. With filling_
    // set, sheetChosen ignores them and does not choose sheets on a half-filled list.
    filling_ = true;
    sheetBox->clear();
    for (const std::string& s : importer_->sheets()) sheetBox->addItem(u8(s));
    sheetBox->setCurrentIndex(importer_->sheet());
    filling_ = false;
    showMatches();
    clearResult();
}

void ImportDialog::sheetChosen(int index)
{
    if (filling_ || !importer_ || index < 0) return;
    try {
        importer_->chooseSheet(index);
    } catch (const std::exception& e) {
        failed(QStringLiteral("无法读取这个工作表。"), e);
    }
    showMatches();
    clearResult();
}

// The importer gets its target table at construction, so another table means opening the same file
// again. Before a file is chosen there is nothing to do, as openFile reads tableBox itself.
void ImportDialog::tableChosen()
{
    if (filling_ || path_.isEmpty()) return;
    const int sheet = sheetBox->currentIndex();
    openFile(path_);
    // openFile has put the box on the sheet the new importer starts with. Moving it back to the
    // user's sheet emits the signal, and sheetChosen then tells the importer: with sheet 2 shown
    // before and 0 after reopening, setCurrentIndex(2) leads to chooseSheet(2). An index beyond
    // the new list is dropped.
    if (importer_ && sheet >= 0 && sheet < sheetBox->count() && sheet != importer_->sheet()) sheetBox->setCurrentIndex(sheet);
}

// Rebuilds one row per column of the target table, a star marking the required ones. Dropping to
// zero rows first removes the old combo boxes, whose entries are the titles of the previous file
// or sheet.
void ImportDialog::showMatches()
{
    filling_ = true;
    matchTable->setRowCount(0);
    if (importer_) {
        const std::vector<ImportColumn>& cols = importColumns(importer_->table());
        matchTable->setRowCount(int(cols.size()));
        for (size_t i = 0; i < cols.size(); ++i) {
            auto* name = new QTableWidgetItem(u8(cols[i].name) + (cols[i].required ? QStringLiteral(" *") : QString()));
            matchTable->setItem(int(i), 0, name);
            auto* box = new QComboBox(matchTable);
            box->setObjectName(QStringLiteral("match_") + u8(cols[i].name));
            box->addItem(QStringLiteral("（不导入）"));
            for (const std::string& t : importer_->titles()) box->addItem(t.empty() ? QStringLiteral("（无标题）") : u8(t));
            // Entry 0 is "not imported", so titles are shifted by one: a match of -1 selects entry
            // 0 and title 2 selects entry 3. matchChanged subtracts the one again. matches() must
            // hold an entry for each column of the table.
            box->setCurrentIndex(importer_->matches()[i] + 1);
            connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { matchChanged(); });
            matchTable->setCellWidget(int(i), 1, box);
        }
    }
    filling_ = false;
}

// Sends the choices of all rows and not just the changed one, so the importer holds what the table
// shows. The cast relies on showMatches having put a QComboBox into column 1 of every row.
void ImportDialog::matchChanged()
{
    if (filling_ || !importer_) return;
    for (int i = 0; i < matchTable->rowCount(); ++i)
        importer_->setMatch(i, static_cast<QComboBox*>(matchTable->cellWidget(i, 1))->currentIndex() - 1);
    clearResult();
}

void ImportDialog::clearResult()
{
    // clear() empties cells and headers but keeps the table's dimensions, hence the two counts set
    // to zero after it.
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    countsLabel->setText(importer_ ? u8(importer_->matchProblem()) : QStringLiteral("请选择要导入的文件。"));
    progressBar->setValue(0);
    busy(false);
}

void ImportDialog::busy(bool on)
{
    busy_ = on;
    // ready also guards the pointer: saveRefusalsButton's condition below reads importer_ only
    // when ready is true. Since that condition depends on the check's outcome, busy(false) is
    // called again after results change, not just at the end of a step.
    const bool ready = !on && importer_;
    browseButton->setEnabled(!on);
    sheetBox->setEnabled(ready);
    tableBox->setEnabled(!on);
    existingBox->setEnabled(ready);
    matchTable->setEnabled(ready);
    checkButton->setEnabled(ready);
    importButton->setEnabled(ready);
    closeButton->setEnabled(!on);
    saveRefusalsButton->setEnabled(ready && importer_->checked() && !importer_->refusals().empty());
    cancelButton->setEnabled(on);
}

// Called by the importer with the finished share, 0 to 1: 0.25 puts the bar at 250. processEvents
// lets clicks through in mid-step, so busy(true) must have disabled the other controls before.
// False asks the importer to stop, which reaches runCheck and runImport as CancelledError.
bool ImportDialog::step(double done)
{
    progressBar->setValue(int(done * 1000));
    // The window stays drawn and the cancel button can be pressed.
    QCoreApplication::processEvents();
    return !cancelled_;
}

// True only when the check ran to its end; runImport relies on this to stop after a cancelled or
// failed check.
bool ImportDialog::runCheck()
{
    if (!importer_) return false;
    importer_->setUpdateExisting(existingBox->currentIndex() == 1);
    // The flag stays true after a cancelled step. Without this reset the next check would be told
    // to stop at its first progress call.
    cancelled_ = false;
    busy(true);
    try {
        importer_->check([this](double d) { return step(d); });
    } catch (const CancelledError&) {
        busy(false);
        countsLabel->setText(QStringLiteral("检查已取消。"));
        return false;
    } catch (const std::exception& e) {
        busy(false);
        failed(QStringLiteral("文件无法检查，没有写入任何内容。"), e);
        return false;
    }
    progressBar->setValue(1000);
    busy(false);
    showResult();
    return true;
}

void ImportDialog::showResult()
{
    const std::vector<std::string>& titles = importer_->titles();
    QStringList heads = {QStringLiteral("行号"), QStringLiteral("结果"), QStringLiteral("说明")};
    for (const std::string& t : titles) heads << u8(t);
    previewTable->clear();
    previewTable->setColumnCount(int(heads.size()));
    previewTable->setHorizontalHeaderLabels(heads);
    const std::vector<CheckedRow>& rows = importer_->preview();
    previewTable->setRowCount(int(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        const CheckedRow& row = rows[r];
        previewTable->setItem(int(r), 0, new QTableWidgetItem(QString::number(row.number)));
        auto* verdict = new QTableWidgetItem(QString::fromUtf8(verdictText(row.verdict)));
        if (row.verdict == RowVerdict::Refused) verdict->setForeground(Qt::red);
        previewTable->setItem(int(r), 1, verdict);
        auto* reason = new QTableWidgetItem(u8(row.reason));
        reason->setToolTip(reason->text());
        previewTable->setItem(int(r), 2, reason);
        // Three fixed columns stand before the file's own, so cell c goes to column c + 3. A row
        // with more cells than there are titles is cut: with 4 titles there are 7 columns, and
        // cell 4 would need column 7.
        for (size_t c = 0; c < row.cells.size() && c + 3 < size_t(heads.size()); ++c)
            previewTable->setItem(int(r), int(c + 3), new QTableWidgetItem(u8(row.cells[c])));
    }
    previewTable->resizeColumnsToContents();
    // A long reason would push the file's columns out of view; its full text stays readable in the
    // tooltip set above.
    previewTable->setColumnWidth(2, qMin(previewTable->columnWidth(2), 320));
    const ImportCounts& n = importer_->counts();
    QString text = QStringLiteral("可以导入 %1 行（新增 %2，更新 %3）；已有相同 %4 行，已有跳过 %5 行；拒绝 %6 行。")
                       .arg(n.good()).arg(n.add).arg(n.update).arg(n.same).arg(n.skip).arg(n.refused);
    if (n.refused > 0) text += QStringLiteral("被拒绝的行及原因可用“保存拒绝清单…”保存。");
    countsLabel->setText(text);
    busy(false);
}

void ImportDialog::runImport()
{
    if (!importer_) return;
    if (!importer_->checked() && !runCheck()) return;
    const ImportCounts& n = importer_->counts();
    if (n.good() == 0) {
        boxes_.info(QStringLiteral("没有可以导入的行，数据库没有改变。"));
        return;
    }
    // write() gets true only after the user agreed to leave the refused rows out. Without refusals
    // there is no question and it stays false.
    bool accept = false;
    if (n.refused > 0) {
        if (!boxes_.confirm(QStringLiteral("有 %1 行被拒绝。只导入其余合格的 %2 行吗？").arg(n.refused).arg(n.good())))
            return;
        accept = true;
    }
    cancelled_ = false;
    busy(true);
    // The figures reported at the end come from what write() returned, not from the check's
    // counts.
    ImportCounts done;
    try {
        done = importer_->write(accept, [this](double d) { return step(d); });
    } catch (const CancelledError&) {
        busy(false);
        boxes_.info(QStringLiteral("已取消导入，数据库没有改变。"));
        clearResult();
        return;
    } catch (const std::exception& e) {
        busy(false);
        failed(QStringLiteral("导入失败，没有写入任何内容。"), e);
        return;
    }
    // Set only once write() has returned, and not reset by a later cancelled or failed import: the
    // page that opened the dialog reads it after closing to decide whether its grids must be read
    // again.
    imported_ = true;
    progressBar->setValue(1000);
    busy(false);
    const QString told = QStringLiteral("导入成功：%1新增 %2 行，更新 %3 行。")
                             .arg(u8(importer_->table()))
                             .arg(done.add)
                             .arg(done.update);
    countsLabel->setText(told + QStringLiteral("再次导入前会重新检查。"));
    boxes_.info(told);
}

namespace {

// Why a file cannot be made at `path`, in the clerk's words where the
// folder tells it.
QString createFailure(const QSaveFile& file, const QString& path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const QString name = QDir::toNativeSeparators(folder.absoluteFilePath());
    // Tested before the write permission, because QFileInfo also calls a missing folder not
    // writable and the message would then give the wrong reason.
    if (!folder.isDir()) return QStringLiteral("文件夹 ") + name + QStringLiteral(" 不存在");
    if (!folder.isWritable())
        return QStringLiteral("不能在文件夹 ") + name + QStringLiteral(" 中写入（没有权限，或磁盘只读）");
    return file.errorString();
}

}  // namespace

void ImportDialog::saveRefusals()
{
    if (!importer_ || !importer_->checked()) return;
    // Proposes a name next to the imported file. Only the last suffix is dropped, so "a.b.xlsx"
    // gives "a.b-拒绝的行.csv".
    const QString suggested = QFileInfo(path_).absolutePath() + QStringLiteral("/") + QFileInfo(path_).completeBaseName() +
                              QStringLiteral("-拒绝的行.csv");
    const QString target = boxes_.saveFile(QStringLiteral("保存拒绝清单"), suggested, QStringLiteral("CSV 文本 (*.csv)"));
    if (target.isEmpty()) return;
    // Written beside the target under a temporary name, which takes the
    // target's place only when all of it reached the disk: a failed save
    // leaves an earlier list as it was.
    QSaveFile f(target);
    // With the fallback on, Qt would write straight into the target where no temporary file can be
    // made, and a failure halfway would destroy the earlier list. Off, open() fails instead.
    f.setDirectWriteFallback(false);
    const std::string csv = importer_->refusalsCsv();
    try {
        if (!f.open(QIODevice::WriteOnly)) {
            const QString why = "无法创建文件 " + QDir::toNativeSeparators(target) + "：" + createFailure(f, target);
            // Thrown inside the try so that a file that cannot be created ends in the same message
            // as an ExportError from commitWhole.
            throw ExportError(why.toStdString());
        }
        f.write(csv.data(), qint64(csv.size()));  // a failed write leaves its error for commitWhole
        commitWhole(f, target);
    } catch (const ExportError& e) {
        // The dialog keeps its rows: the list can be saved elsewhere.
        boxes_.infoWithDetail(QStringLiteral("拒绝清单保存失败。"), QString::fromUtf8(e.what()));
        return;
    }
    boxes_.info(QStringLiteral("拒绝清单已保存到：") + QDir::toNativeSeparators(target));
}

}  // namespace qu
