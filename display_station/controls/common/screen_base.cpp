#include "display_station/controls/common/screen_base.h"

#include <atomic>

namespace vor::controls {

std::int32_t nextControlHandle() {
  static std::atomic<std::int32_t> last{0};
  return ++last;
}

vbrt::Variant convertPersisted(PersistedKind kind, const vbrt::Variant& v) {
  switch (kind) {
    case PersistedKind::Boolean: return vbrt::Variant(vbrt::CBool(v));
    case PersistedKind::Integer: return vbrt::Variant(vbrt::CInt(v));
    case PersistedKind::Color: return vbrt::Variant(vbrt::CLng(v));
    case PersistedKind::Single: return vbrt::Variant(vbrt::CSng(v));
    case PersistedKind::Text: return vbrt::Variant(vbrt::CStr(v));
  }
  return v;
}

}  // namespace vor::controls
