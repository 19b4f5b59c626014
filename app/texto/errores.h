#pragma once
#include "app/error.h"

namespace tessivo {

// A file that could not be read (hash) or a PDF whose text could not be extracted.
class ErrorLectura : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

}  // namespace tessivo
