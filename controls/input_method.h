// Input method names. The entry, statistics and price pages name a Chinese
// input method for each of their edits, lists, date pickers and grids; the
// employee page names none. A platform that can switch input methods per
// control reads the name from the control's "ImeName" property; where no
// such switching exists (X11, Wayland, offscreen) the name is only carried.
#pragma once

#include <QString>

class QWidget;

namespace qu {

// "中文 (简体) - 搜狗拼音输入法" (Sogou Pinyin for Simplified Chinese).
extern const char* const kImeName;

// Names kImeName as the input method of `control`.
void setImeName(QWidget* control);

// The input method `control` names; empty when it names none.
QString imeName(const QWidget* control);

}  // namespace qu
