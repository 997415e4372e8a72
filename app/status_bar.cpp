#include "app/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>

namespace qu {

namespace {

// The location field's widest, so that a long folder leaves the note room
// also on a 1024 pixels wide screen.
constexpr int kLocationMaxWidth = 280;

}  // namespace

QString dataLocationText(const QString& where, bool readOnly)
{
    return readOnly ? where + QStringLiteral("  只读") : where;
}

StatusBar::StatusBar(QLabel* advertisement, QWidget* parent) : QStatusBar(parent)
{
    // One permanent row of fields: QStatusBar hides only its normal widgets
    // for a message, and this bar has none.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("StatusBar1Fields"));
    auto* layout = new QHBoxLayout(row);
    // A little room after the location, at the bar's right end.
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(6);
    advertisement->setParent(row);
    note_ = new QLabel(row);
    note_->setObjectName(QStringLiteral("StatusBar1Note"));
    // A long note is cut at the field's end rather than pushing the others.
    note_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    location_ = new QLabel(row);
    location_->setObjectName(QStringLiteral("StatusBar1Location"));
    location_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(advertisement);
    layout->addWidget(note_, 1);
    layout->addWidget(location_);
    addPermanentWidget(row, 1);
    connect(this, &QStatusBar::messageChanged, note_, [this](const QString& text) {
        note_->setText(text);
        note_->setToolTip(text);
    });
}

void StatusBar::setDataLocation(const QString& where, bool readOnly)
{
    const QString suffix = readOnly ? QStringLiteral("  只读") : QString();
    const QFontMetrics fm(location_->font());
    const QString shown =
        fm.elidedText(where, Qt::ElideMiddle, kLocationMaxWidth - fm.horizontalAdvance(suffix)) + suffix;
    location_->setText(shown);
    location_->setToolTip(dataLocationText(where, readOnly));
}

void StatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
}

}  // namespace qu
