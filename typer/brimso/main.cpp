// Brimso, the input-output typer: one window that shows what the node
// prints on a typer and sends the operator's lines back. The executive
// starts it with the command line "<EmulatorID>:<Device_Type text>".
#include "platform/ui/session_end.h"
#include "typer/common/typer_builds.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  return vor::typer::runTyper(argc, argv, vor::typer::inputOutputBuild());
}
