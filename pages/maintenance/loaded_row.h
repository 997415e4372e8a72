// The row a maintenance page loaded for changing, shared by the price and the
// employee page.
#pragma once

#include "app/unit1.h"

class QPushButton;

namespace qu {

class TADOQuery;

namespace maintenance {

// Notes the current row of `dataset` as the row the page just loaded, and
// from then on watches the dataset's deletes: when the loaded row leaves it
// while the page is in changing mode (`save` enabled), the page returns to
// adding mode (`add` enabled, `save` disabled); the fields keep their texts.
// A row that stands for no single stored row (a distinct list) is not noted.
void rememberLoadedRow(TForm1::LoadedRow& loaded, TADOQuery* dataset, QPushButton* add, QPushButton* save,
                       QObject* context);

// Forgets the loaded row (the page is back in adding mode).
void forgetLoadedRow(TForm1::LoadedRow& loaded);

}  // namespace maintenance
}  // namespace qu
