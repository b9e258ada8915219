// Pelkin, the serial typer: the input-output typer on a serial line. The
// executive starts it with the command line "<EmulatorID>:SIO TYPER".
#include "platform/ui/session_end.h"
#include "typer/common/typer_builds.h"

int main(int argc, char** argv) {
  // TERM, INT and HUP are caught from the first line on.
  vor::ui::catchSessionEnd();
  return vor::typer::runTyper(argc, argv, vor::typer::serialBuild());
}
