// Yol, the suite's support library for other software: everything it
// exports. C programs include yol_base.h, yol_messages.h, yol_lang.h and
// yol_registry.h alone (the last without its classes).
#pragma once

#include "yol_base.h"
#include "yol_error.h"
#include "yol_evlog.h"
#include "yol_lang.h"
#include "yol_messages.h"
#include "yol_registry.h"
#include "yol_storage.h"
#include "yol_version.h"
