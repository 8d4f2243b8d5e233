#pragma once
// The INI facility's one error: a write that could not be carried out.

#include "core/errors.h"

class EIniFileException : public Exception {
    using Exception::Exception;
};
