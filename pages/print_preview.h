// The print preview of the wage list, pay strips and detail slips: the
// pages as they will print, printed through the print dialog or saved as a
// PDF file.
#pragma once

#include <QString>

#include "export/wage_print.h"

class QWidget;

namespace qu {

class Prompter;

// A window-modal preview over `parent` (deleted when closed): its own
// toolbar prints through the print dialog; "保存为PDF" asks for a file
// (suggesting `pdfName` in the home folder) and writes the same pages there.
void openPrintPreview(QWidget* parent, Prompter& boxes, const QString& title, const QString& pdfName,
                      const PagePainter& paint);

}  // namespace qu
