// The grid's cell painter; only the grid's own files include this header.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace qu::grid_detail {

class GridModel;

// Draws a cell as the standard delegate does for a plain text cell (the
// selection's colours, the text elided at the right within the usual
// margins, the focus frame of the current cell), but keeps each text's
// layout: the texts of a grid repeat (dates, names, models, steps), and
// laying them out anew is most of a repaint's cost.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(const GridModel* model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QStaticText& layout(const QString& text, int width, const QFont& font) const;

    const GridModel* model_;
    struct Key {
        QString text;
        int width;
        bool operator==(const Key& o) const { return width == o.width && text == o.text; }
    };
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.text, k.width); }
    mutable QHash<Key, QStaticText> layouts_;
    mutable QFont font_;
};

}  // namespace qu::grid_detail
