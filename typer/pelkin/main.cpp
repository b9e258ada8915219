// Pelkin, the serial typer: the input-output typer on a serial line. The
// executive starts it with the command line "<EmulatorID>:SIO TYPER".
#include "typer/common/typer_builds.h"

int main(int argc, char** argv) { return vor::typer::runTyper(argc, argv, vor::typer::serialBuild()); }
