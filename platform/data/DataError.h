// The data-access errors. EDBEngineError carries the driver's own text, every
// diagnostic record of the failed call, one per line.
#pragma once

#include <string>

#include "platform/rtl/SysUtils.h"

class TComponent;

DECLARE_EXCEPTION(EDatabaseError, Exception);
DECLARE_EXCEPTION(EDBEngineError, EDatabaseError);

// Raises EDatabaseError; a named component's name goes in front
// ("qrTmp: Field 'zd_code' not found").
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
