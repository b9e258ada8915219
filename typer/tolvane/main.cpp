// Tolvane, the read-only typer: shows and echoes what the node prints on a
// typer; the operator sends nothing. The executive starts it with the
// command line "<EmulatorID>:RO TYPER".
#include "typer/common/typer_builds.h"

int main(int argc, char** argv) { return vor::typer::runTyper(argc, argv, vor::typer::readOnlyBuild()); }
