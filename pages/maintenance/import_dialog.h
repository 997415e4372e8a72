// The import dialog (维护管理 → 导入…): pick a file, its sheet or table and
// the table to fill, check the matching of the columns, see the first rows
// with their verdicts and the counts, save the refusals, and import, with a
// progress bar and a cancel button while a long file is read or written.
#pragma once

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qu {

class Importer;
class Prompter;
class Store;

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(Store& store, Prompter& boxes, QWidget* parent = nullptr);
    ~ImportDialog() override;

    // Opens `path` as the file to import (what 选择文件… does after the
    // question).
    void openFile(const QString& path);
    // Whether anything was written since the dialog opened.
    bool imported() const { return imported_; }

    // The controls, by name for the tests.
    QLineEdit* fileEdit = nullptr;
    QPushButton* browseButton = nullptr;
    QComboBox* sheetBox = nullptr;
    QComboBox* tableBox = nullptr;
    QComboBox* existingBox = nullptr;  // 跳过 / 更新
    QTableWidget* matchTable = nullptr;  // 表中的列 | 文件中的列 (a combo box each)
    QPushButton* checkButton = nullptr;
    QTableWidget* previewTable = nullptr;
    QLabel* countsLabel = nullptr;
    QPushButton* saveRefusalsButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* closeButton = nullptr;

    // Esc or the window's close button while a step runs cancels the step.
    void reject() override;

private:
    void browse();
    void sheetChosen(int index);
    void tableChosen();
    void matchChanged();
    bool runCheck();
    void runImport();
    void saveRefusals();
    void showMatches();
    void showResult();
    void clearResult();
    // Long steps: the controls but 取消 disabled, the bar following `done`.
    void busy(bool on);
    bool step(double done);
    void failed(const QString& what, const std::exception& e);

    Store& store_;
    Prompter& boxes_;
    std::unique_ptr<Importer> importer_;
    QString path_;
    bool busy_ = false;
    bool cancelled_ = false;
    bool imported_ = false;
    bool filling_ = false;  // the program fills the boxes: no reaction
};

}  // namespace qu
