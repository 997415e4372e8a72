/*
 * Builds fonts from one ordered family list, so every size shares the same fallbacks.
 */
#include "controls/fonts.h"

namespace qu {

QStringList fontFamilies()
{
    // Qt tries the families in this order, so moving one can change which font draws a character.
    return {QStringLiteral("MS Sans Serif"),     QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Microsoft YaHei"),    QStringLiteral("SimSun"),
            QStringLiteral("Noto Sans"),          QStringLiteral("DejaVu Sans")};
}

QFont sansSerifFont(int pixels)
{
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(pixels);
    return font;
}

}  // namespace qu
