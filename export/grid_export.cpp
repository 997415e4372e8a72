#include "export/grid_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <exception>

#include "data/dataset.h"
#include "data/utf8.h"
#include "data/decimal.h"
#include "data/snapshot.h"
#include "data/value.h"
#include "export/xls_writer.h"

namespace qu {

namespace {

// Puts the dataset back on the row it was on, however the export ends.
class CurrentRowGuard {
public:
    explicit CurrentRowGuard(TADOQuery* ds) : ds_(ds), row_(ds->RecNo()) {}
    ~CurrentRowGuard()
    {
        if (ds_->Active() && ds_->RecNo() != row_)
            ds_->setRecNo(row_);
    }
    CurrentRowGuard(const CurrentRowGuard&) = delete;
    CurrentRowGuard& operator=(const CurrentRowGuard&) = delete;

private:
    TADOQuery* ds_;
    int row_;
};

QString fileError(const QString& what, const QString& path, const QString& why)
{
    return what + QDir::toNativeSeparators(path) + "：" + why;
}

// Why writing `file` at `path` failed: a full disk said in so many words
// (a write that the disk took only in part leaves no reason of its own),
// otherwise the system's reason.
QString writeFailure(const QFileDevice& file, const QString& path)
{
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (file.error() == QFileDevice::ResourceError || (disk.isValid() && disk.bytesAvailable() < 4096))
        return QStringLiteral("磁盘空间已满，文件没有写入");
    return file.errorString();
}

// One cell of one record, by the kind of the column's field (-1: the
// dataset has no such field).
void writeCell(XlsWriter& w, const Snapshot& snap, size_t record, int field, int row, int col)
{
    if (field < 0 || snap.isNull(record, field)) {
        w.blank(row, col);
        return;
    }
    const FieldKind kind = snap.columns()[size_t(field)].kind;
    int64_t units = 0;
    int scale = 0;
    if (kind == FieldKind::Float) {
        w.number(row, col, snap.real(record, field));
    } else if ((kind == FieldKind::Integer || kind == FieldKind::Decimal) &&
               snap.units(record, field, &units, &scale)) {
        if (kind == FieldKind::Integer && scale == 0)
            w.rk(row, col, units);
        else
            w.number(row, col, Decimal::fromUnits(units, scale).toDouble());
    } else {
        // Text, and a numeric column holding something that is no number:
        // the text the grid shows.
        w.label(row, col, fromUtf8(snap.text(record, field)));
    }
}

}  // namespace

void exportDatasetToXls(TADOQuery* ds, const std::vector<ExportColumn>& columns, const QString& path)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError(fileError("无法创建文件 ", path, file.errorString()).toStdString());
    if (!ds || !ds->Active() || !ds->snapshot())
        throw ExportError("数据集未打开，无法导出");
    // Rows are 16-bit words in the file, and row 0 holds the titles.
    if (ds->snapshot()->rowCount() > size_t(XlsWriter::kMaxRow))
        throw ExportError("记录太多，一个工作表最多容纳 " + std::to_string(XlsWriter::kMaxRow) + " 条记录");

    XlsWriter w(&file);
    try {
        CurrentRowGuard keepRow(ds);
        const Snapshot& snap = *ds->snapshot();
        w.bof();
        w.codepage(936);
        w.defaultFont();
        w.cellFormats();

        std::vector<int> fields;
        fields.reserve(columns.size());
        for (size_t c = 0; c < columns.size(); ++c) {
            w.label(0, int(c), columns[c].title);
            fields.push_back(ds->fieldIndex(columns[c].fieldName));
        }

        // Row 0 holds the titles; records go to rows 1 and up.
        for (size_t r = 0; r < snap.rowCount(); ++r)
            for (size_t c = 0; c < columns.size(); ++c)
                writeCell(w, snap, r, fields[c], int(r + 1), int(c));

        // Only a complete sheet gets its EOF record.
        w.eof();
    } catch (const ExportError&) {
        // A write the file refused is told as the file's failure below.
        if (file.error() == QFileDevice::NoError) throw;
    }

    // Only a complete file takes the target's place.
    commitWhole(file, path);
}

void commitWhole(QSaveFile& file, const QString& path)
{
    // commit() alone would rename a file whose last buffered block never
    // reached the disk (a full disk): the flush is checked first, and on
    // any failure the earlier file stays as it was.
    if (file.error() != QFileDevice::NoError || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString why = writeFailure(file, path);
        file.cancelWriting();
        throw ExportError(fileError("无法写入文件 ", path, why).toStdString());
    }
    if (!file.commit())
        throw ExportError(fileError("无法写入文件 ", path, writeFailure(file, path)).toStdString());
}

QString exportTargetPath(const QString& fileName)
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\") + fileName;
#else
    return QDir::homePath() + QLatin1Char('/') + fileName;
#endif
}

QString exportDoneMessage(const QString& title)
{
    const QString fileName = title + QStringLiteral(".xls");
#ifdef Q_OS_WIN
    return title + QStringLiteral("成功导出到C盘下 文件名：") + fileName;
#else
    const QString folder = QDir::toNativeSeparators(QFileInfo(exportTargetPath(fileName)).absolutePath());
    return title + QStringLiteral("成功导出到 ") + folder + QStringLiteral(" 下 文件名：") + fileName;
#endif
}

QString exportFailedMessage(const QString& title)
{
    return title + QStringLiteral("导出失败，请检查。");
}

}  // namespace qu
