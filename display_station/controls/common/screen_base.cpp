/*
 * Numbers the screen controls of the process and brings saved property values to their declared
 * types.
 */
#include "display_station/controls/common/screen_base.h"

#include <atomic>

namespace vor::controls {

std::int32_t nextControlHandle() {
  static std::atomic<std::int32_t> last{0};
  // Pre-increment makes the first handle 1, and the atomic keeps two threads from getting the same
  // number.
  return ++last;
}

values::Variant convertPersisted(PersistedKind kind, const values::Variant& v) {
  switch (kind) {
    case PersistedKind::Boolean: return values::Variant(values::toBool(v));
    case PersistedKind::Integer: return values::Variant(values::toInt(v));
    case PersistedKind::Color: return values::Variant(values::toLong(v));
    case PersistedKind::Single: return values::Variant(values::toSingle(v));
    case PersistedKind::Text: return values::Variant(values::toText(v));
  }
  return v;
}

}  // namespace vor::controls
