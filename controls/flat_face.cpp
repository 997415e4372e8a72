#include "controls/flat_face.h"

#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace qu {

namespace {

class FlatFaceFiller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* field = static_cast<QWidget*>(watched);
        // The style sheet clears the attribute whenever it polishes a field
        // with rounded borders; it is set again before the next paint.
        if (!field->testAttribute(Qt::WA_OpaquePaintEvent))
            field->setAttribute(Qt::WA_OpaquePaintEvent);
        if (event->type() == QEvent::Paint) {
            if (QWidget* face = field->parentWidget()) {
                QPainter painter(field);
                painter.fillRect(static_cast<QPaintEvent*>(event)->rect(),
                                 face->palette().color(face->backgroundRole()));
            }
        }
        return false;
    }
};

}  // namespace

void standOnFlatFace(QWidget* field)
{
    field->installEventFilter(new FlatFaceFiller(field));
    field->setAttribute(Qt::WA_OpaquePaintEvent);
    // The line edit inside a combo box or a date edit lies on the field's
    // own flat inside in turn: a change of its text need not make the
    // field paint its rounded frame under it.
    for (QLineEdit* inner : field->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        standOnFlatFace(inner);
}

}  // namespace qu
