// Drovik, the system emulator console: a serial console on one of COM1 to
// COM8 ("Drovik COM3"), or a query-only instance ("Drovik NEW SESSION").
#include "platform/ui/session_end.h"
#include "system_emulator/drovik/drovik_app.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  return vor::drovik::CDrovikApp().run(argc, argv);
}
