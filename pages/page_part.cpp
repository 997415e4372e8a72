#include "pages/page_part.h"

#include <exception>

#include "data/dataset.h"
#include "data/value.h"

namespace qu {

namespace {

// Why a write failed, for the clerk, when it was not the entry's fault.
QString failureReason(const std::exception_ptr& failure)
{
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const ConflictError& e) {
        // Another copy changed or deleted the record: said so, and the grid
        // shows what it saved.
        return QString::fromUtf8(e.what());
    } catch (const LockTimeoutError&) {
        return QStringLiteral("数据库正被另一个副本使用，请稍后再试。");
    } catch (const ReadOnlyError&) {
        return readOnlyNote();
    } catch (const StorageError& e) {
        // A full disk, a failed read or write: the store names it.
        return QString::fromUtf8(e.what());
    } catch (const ClosedMonthError& e) {
        // The row is dated in a closed month: the message names it.
        return QString::fromUtf8(e.what());
    } catch (const ConnectionLostError& e) {
        // The server connection dropped or the server did not answer; the
        // store told whether the write took.
        return QString::fromUtf8(e.what());
    } catch (const StatementCancelledError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

}  // namespace

QString readOnlyNote() { return QStringLiteral("数据库文件只读，只能查看，不能保存。"); }

void PagePart::writeFailed(const QString& message) const
{
    prompter().infoWithDetail(message, failureReason(std::current_exception()));
}

namespace {

// Drops a pending insert or change; a dataset that cannot even do that has
// nothing pending to lose.
void cancelPending(TADOQuery* dataset)
{
    try {
        dataset->Cancel();
    } catch (...) {
    }
}

// Inside the catch block of a write that did not happen: the pending row
// dropped, then the page's failure message with the reason.
void writeDidNotHappen(Prompter& boxes, TADOQuery* dataset, const QString& failed)
{
    const std::exception_ptr failure = std::current_exception();
    cancelPending(dataset);
    boxes.infoWithDetail(failed, failureReason(failure));
}

}  // namespace

bool PagePart::postRecord(TADOQuery* dataset, const std::function<std::optional<QStringList>()>& start,
                          const QString& done, const QString& failed) const
{
    std::optional<QStringList> cut;
    try {
        cut = start();
        if (!cut) {
            cancelPending(dataset);
            return false;
        }
        dataset->Post();
    } catch (...) {
        writeDidNotHappen(prompter(), dataset, failed);
        return false;
    }
    noteCutFields(*cut);
    prompter().info(done);
    return true;
}

bool PagePart::deleteRecord(TADOQuery* dataset, const QString& done, const QString& failed) const
{
    try {
        dataset->Delete();
    } catch (...) {
        writeDidNotHappen(prompter(), dataset, failed);
        return false;
    }
    prompter().info(done);
    return true;
}

void PagePart::readFailed(const QString& message) const
{
    QString reason;
    try {
        throw;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    prompter().infoWithDetail(message, reason);
}

void PagePart::noteCutFields(const QStringList& cut) const
{
    if (!cut.isEmpty())
        frame_.statusNote(QStringLiteral("%1 太长，只保存了前 255 个字符").arg(cut.join(QStringLiteral("、"))));
}

}  // namespace qu
