// OrqRelayControl, the keyboard relay class the Lyr2 station creates by its
// class ID: it switches the relays of the operator keyboards. Here it keeps
// the state and writes each change to its log sink; there is no relay
// hardware to drive.
#pragma once

#include <functional>
#include <string>

namespace vor::orqrelay {

class OrqRelayControl {
 public:
  static constexpr const char* kClsid = "{4DC521C1-1008-4605-95E7-7DDBDADA4AC2}";
  static constexpr const char* kProgId = "OrqRelay.OrqRelayControl";
  using Log = std::function<void(const std::string&)>;

  // `on`: relays on; `zepKeyboard`: the Zep keyboard's relay set.
  void Orqrelays(bool on, bool& zepKeyboard);
  bool on() const { return on_; }
  bool zepKeyboard() const { return zep_; }
  int calls() const { return calls_; }
  // Where state changes are written; the station gives its message log.
  void setLog(Log log) { log_ = std::move(log); }

 private:
  bool on_ = false;
  bool zep_ = false;
  int calls_ = 0;
  Log log_;
};

// The class table entry ("RegServer"), its removal, and making the class
// creatable in a program that links this library.
void registerServer();
bool unregisterServer();
void offerClass();

}  // namespace vor::orqrelay
