/*
 * Gives a control its object name and its geometry in one call.
 */
#include "controls/layout.h"

#include <QString>
#include <QWidget>

namespace qu {

void place(QWidget* control, const char* name, int left, int top, int width, int height)
{
    // Read as Latin-1, so a non-ASCII UTF-8 name would come out garbled.
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
}

}  // namespace qu
