// What the key editor program keeps for all its objects and both editors:
// who started the open editor, the database it works on, where the windows
// go, and the rows as read.
//
// The started-by flags belong to the editor that is open: an instance created
// or released by another client while an editor is shown changes none of
// them, so the configurator's editor still reports back to the configurator.
#pragma once

#include <cstdint>
#include <string>

#include "display_station/keys/common/key_store.h"

namespace vor::keys {

inline constexpr std::int32_t kLyr2EditDone = 357;    // ended by Save or Cancel
inline constexpr std::int32_t kLyr2EditClosed = 358;  // closed from its window menu
inline constexpr std::string_view kConfiguratorCaption = "Kestra Vor Configuration.. DB=";

struct EditorSession {
  ButtonEntries Buttons{};
  FunctionKeyEntries FunctionKeys{};
  bool EditorOpen = false;
  bool StartedByLyr2 = false;
  bool StartedByVorconfig = false;
  std::string ConfigDatabasePath;
  bool GridChanged = false;
  std::int16_t ButtonTop = 0, ButtonLeft = 0, FKeyTop = 0, FKeyLeft = 0;

  void InstanceCreated() { ClearStartedBy(); }
  void InstanceReleased() { ClearStartedBy(); }
  // False (nothing kept) while another client's editor is open.
  bool SetStartedByVorconfig(const std::string& path) {
    if (EditorOpen) return false;
    StartedByVorconfig = true;
    ConfigDatabasePath = path;
    return true;
  }
  void SetStartedByLyr2() {
    if (!EditorOpen) StartedByLyr2 = true;
  }
  // The caption of the configurator that opened the editor.
  std::string ConfiguratorCaption() const { return std::string(kConfiguratorCaption) + ConfigDatabasePath; }

 private:
  void ClearStartedBy() {
    if (EditorOpen) return;
    StartedByLyr2 = false;
    StartedByVorconfig = false;
    ConfigDatabasePath.clear();
  }
};

// Positions travel as 32-bit numbers and are kept in 16 bits.
inline std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

}  // namespace vor::keys
