// Placing the designed controls: each keeps its designer name as object
// name and its position and size in pixels (96 dots per inch) in its parent.
#pragma once

class QWidget;

namespace qu {

void place(QWidget* control, const char* name, int left, int top, int width, int height);

}  // namespace qu
