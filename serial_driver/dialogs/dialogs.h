// The serial port driver's three modal dialogs, as the driver calls them.
// Each runs on the calling thread and returns when the dialog has closed;
// without a QApplication there is nothing to show and nothing changes.
#pragma once

#include <string>
#include <vector>

#include "serial_driver/common/comm_status.h"

namespace vor::pinwick::dialogs {

// Port setup: fills `holder` (port name, line settings of the port last
// read), and hands back the node test address and name.
void runPortSetup(serialdriver::PortSettings& holder, const std::vector<std::string>& nemSelections,
                  std::string& nemTestAddress, std::string& nemTestName);
// Time-outs of `portName`; the last time-outs read or written go into
// holder.timeouts.
void runTimeouts(const std::string& portName, serialdriver::PortSettings& holder);
// Flow control of `portName`.
void runFlowControl(const std::string& portName);

}  // namespace vor::pinwick::dialogs
