// The failure of an export or a print.
#pragma once

#include <stdexcept>

namespace qu {

// An export or a print that did not come about: a file that cannot be
// created or written whole (a full disk by name), a sheet beyond what the
// format holds, a printer or page that does not start, a dataset not open to
// export. Nothing of the database is involved, so it is no DatabaseError:
// the pages tell it as the export's or the print's failure. what() is the
// UTF-8 description, the box's second line.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qu
