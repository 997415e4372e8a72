// Fields that lie on a face of one flat colour (an entry group's inside).
//
// The skin gives the fields rounded borders, so a field counts as
// see-through: every change of a field's text made its parent group, and
// the pages behind that, paint their faces (the group's rounded frame
// through the style sheet) under the field before the field drew itself.
// A field set to stand on a flat face fills its own rectangle with that
// face's colour first and then draws as before: the same pixels (the
// corners outside the rounded border show the face either way), without
// asking anything behind it to paint.
#pragma once

class QWidget;

namespace qu {

// From now on `field` paints the colour of its parent's background (the
// parent's palette, as its style sheet set it) under itself and counts as
// opaque. Only for a field lying wholly inside a parent whose face is one
// flat colour there. A combo box's or date edit's own line edit is set to
// stand on the field's inside likewise.
void standOnFlatFace(QWidget* field);

}  // namespace qu
