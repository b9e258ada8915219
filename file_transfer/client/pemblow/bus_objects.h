// The client's automation objects on the session bus: each a bus::Object
// reference, its failures turned into the runtime's errors.
#pragma once

#include "file_transfer/client/common/client_views.h"

namespace vor::pemblow {

// Creates objects by ProgID through the class table (starting their servers
// as their kind asks).
ObjectFactory BusObjects();

}  // namespace vor::pemblow
