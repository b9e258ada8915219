// "Drovik: Window Setup": the console's four colours chosen on samples; OK
// hands them back, Cancel leaves everything as it was. Controls: ctl1047,
// ctl1049, ctl1052 the serial, TCP/IP and user text samples, ctl1054 the
// background sample; ctl1046, ctl1048, ctl1050, ctl1051 their colour
// buttons; ctl1 OK, ctl2 Cancel.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;

namespace vor::drovik {

struct ConsoleColours {
  std::int32_t serial = 0;  // 0x00BBGGRR
  std::int32_t tcp = 0;
  std::int32_t user = 0;
  std::int32_t background = 0;
};

class CDrovikWindowSetup : public QDialog {
 public:
  CDrovikWindowSetup(const ConsoleColours& colours, QWidget* parent = nullptr);
  // The colours shown on the samples (after OK: the chosen ones).
  const ConsoleColours& colours() const { return colours_; }
  // A colour button: the colour dialog, and its choice on the samples.
  void chooseColour(int button);

 private:
  void showSamples();

  ConsoleColours colours_;
  QLabel* serial_;
  QLabel* tcp_;
  QLabel* user_;
  QLabel* background_;
};

}  // namespace vor::drovik
