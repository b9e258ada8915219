// Yol, the suite's support library for other software: everything it
// exports. C programs include yol_base.h and yol_messages.h alone.
#pragma once

#include "yol_base.h"
#include "yol_error.h"
#include "yol_evlog.h"
#include "yol_messages.h"
