// serialpeer <pty> [script file] [--echo] [--gap ms]
// Plays the script (standard input when no file is given) on the pty, then
// keeps echoing until standard input ends or a second passes without a
// byte; prints what it read, as hex, on standard output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "testing/serialpeer/serial_peer.h"

int main(int argc, char** argv) {
  std::string pty, scriptFile;
  bool echo = false;
  int gap = 250;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--echo") {
      echo = true;
    } else if (a == "--gap" && i + 1 < argc) {
      gap = std::atoi(argv[++i]);
    } else if (pty.empty()) {
      pty = a;
    } else {
      scriptFile = a;
    }
  }
  if (pty.empty()) {
    std::cerr << "usage: serialpeer <pty> [script file] [--echo] [--gap ms]\n";
    return 2;
  }
  std::stringstream text;
  if (scriptFile.empty()) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream f(scriptFile);
    if (!f) {
      std::cerr << "serialpeer: cannot read " << scriptFile << "\n";
      return 2;
    }
    text << f.rdbuf();
  }
  std::string error;
  const auto steps = vor::serialpeer::parseScript(text.str(), &error);
  if (!steps) {
    std::cerr << "serialpeer: " << error << "\n";
    return 2;
  }
  vor::serialpeer::SerialPeer peer;
  if (!peer.open(pty)) {
    std::cerr << "serialpeer: cannot open " << pty << "\n";
    return 1;
  }
  peer.setEcho(echo);
  peer.setGap(std::chrono::milliseconds(gap));
  if (!peer.play(*steps)) return 1;
  std::size_t seen = 0;
  while (peer.waitForReceived(seen + 1, std::chrono::seconds(1))) seen = peer.received().size();
  for (unsigned char c : peer.received()) std::printf("%02X ", c);
  std::printf("\n");
  return 0;
}
