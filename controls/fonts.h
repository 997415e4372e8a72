// The window's fonts: "MS Sans Serif" as designed, followed by Chinese
// fonts so that the Chinese texts show where "MS Sans Serif" is missing or
// lacks the characters. Sizes are pixels.
#pragma once

#include <QFont>
#include <QStringList>

namespace qu {

// "MS Sans Serif" first, then the fallbacks.
QStringList fontFamilies();

// "MS Sans Serif" at `pixels` pixels with the fallbacks.
QFont sansSerifFont(int pixels);

// The window frame's font: 11 pixels.
inline QFont frameFont() { return sansSerifFont(11); }

// The pages' font (PageControl1 and everything on it unless told
// otherwise): 16 pixels.
inline QFont pageFont() { return sansSerifFont(16); }

}  // namespace qu
