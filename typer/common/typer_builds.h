// The typer builds the executive starts, each the one dialog of
// typer_dialog.h with its own TyperBuild, and the program around it.
//
//   int main(int argc, char** argv) { return vor::typer::runTyper(argc, argv, vor::typer::readOnlyBuild()); }
#pragma once

#include "typer/common/typer_dialog.h"

namespace vor::typer {

// Brimso: the operator types lines and breaks to the node.
TyperBuild inputOutputBuild();
// Tolvane: prints what the node sends; the operator sends nothing.
TyperBuild readOnlyBuild();
// Pelkin: the input-output typer on a serial line (COM1, else COM2).
TyperBuild serialBuild();

// The program: the application named after the build, the dialog started
// with the command line "<EmulatorID>:<Device_Type text>", the message loop.
int runTyper(int argc, char** argv, TyperBuild build);

}  // namespace vor::typer
