/*
 * Keeps an input method's name on a control as a dynamic property.
 */
#include "controls/input_method.h"

#include <QVariant>
#include <QWidget>

namespace qu {

const char* const kImeName = "中文 (简体) - 搜狗拼音输入法";

void setImeName(QWidget* control)
{
    if (control)
        control->setProperty("ImeName", QString::fromUtf8(kImeName));
}

QString imeName(const QWidget* control)
{
    // A property never set gives an invalid QVariant, which reads as an empty string.
    return control ? control->property("ImeName").toString() : QString();
}

}  // namespace qu
