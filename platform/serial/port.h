// One open serial port: the stand-in for a COM port handle and the Windows
// comm calls made on it (GetCommState, SetCommTimeouts, PurgeComm,
// ClearCommError, WaitCommEvent, ReadFile, WriteFile, ...), over termios.
//
// Opening takes the device for this object alone: it is locked with flock,
// so a second open, from this process or another and for root too, fails
// with kErrorAccessDenied as Windows fails a second CreateFile on a COM
// port (TIOCEXCL alone would not stop root). The device is then set to the
// port's kept settings and time-outs (port_table.h), and every change made
// through the object is kept there for the next open.
//
// Settings termios can express go to the device: the baud rate (any rate;
// those without a Bxxx constant through BOTHER), data bits, parity (mark and
// space through CMSPAR), stop bits (1.5 as 2, which is what the UART sends
// at 5 data bits), CTS/RTS flow control (CRTSCTS when fOutxCtsFlow is on or
// fRtsControl is handshake), XON/XOFF output and input with their
// characters, parity checking (fParity), the DTR and RTS lines. The others
// (DSR flow and sensitivity, fTXContinueOnXoff, the error and event
// characters, the XON/XOFF limits, ...) have no effect on the line but are
// kept and read back as written. getState reads the kept record, which the
// device has been set from.
//
// Waits can be ended by an abort Event (another thread closing the port sets
// it), so nothing here ever blocks a close. Time-outs of reads and writes
// follow the Windows COMMTIMEOUTS rules and run on the suite's clock.
// Reads, writes and waits may run on different threads at once (one reader,
// one writer); the other calls belong to the thread that opened the port.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial/comm.h"
#include "platform/serial/event.h"

namespace vor::serial {

class Port {
 public:
  Port();
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Opens the device that `portName` ("COM1") stands for. kOk, or
  // kErrorFileNotFound (no such port or device), kErrorAccessDenied (held by
  // another open, or no permission), kErrorInvalidFunction (not a serial
  // device), or the error of setting the device up.
  Error open(std::string_view portName);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }      // "COM1"
  const std::string& device() const { return device_; }  // "/dev/ttyS0"

  Error getState(Dcb& out) const;
  // Checks (checkDcb), sets the device, keeps the record. DCBlength is kept
  // as given. A hive that cannot be written gives its error (the device is
  // set all the same).
  Error setState(const Dcb& dcb);
  Error getTimeouts(CommTimeouts& out) const;
  Error setTimeouts(const CommTimeouts& timeouts);
  // SetupComm: the kernel's tty queues have fixed sizes, so the sizes asked
  // for are taken as the hint Windows calls them and nothing changes.
  Error setupComm(std::uint32_t inQueue, std::uint32_t outQueue);
  Error getProperties(CommProp& out) const;

  // PURGE_RXCLEAR and PURGE_TXCLEAR drop what waits in the kernel's queues.
  // The abort flags end no waits here: the port's users hold their own
  // threads back (with their abort events) before they purge.
  Error purge(std::uint32_t flags);
  // ClearCommError: the line error flags (always 0: termios does not report
  // them) and the bytes waiting in the input and output queues.
  Error clearError(std::uint32_t* errors, std::uint32_t* inQueue, std::uint32_t* outQueue = nullptr);
  // SETDTR, CLRDTR, SETRTS, CLRRTS. Lines a device does not have (a pty)
  // give kErrorInvalidFunction.
  Error escape(std::uint32_t function);

  struct Io {
    Error error = kOk;
    std::size_t count = 0;
  };
  // ReadFile with the port's time-outs: with read interval MAXDWORD and both
  // totals 0 it returns at once with what is there; else it waits for
  // `size` bytes or a time-out (which ends the read with kOk and the bytes
  // read so far). A hang-up gives kErrorDeviceNotConnected.
  Io read(void* buffer, std::size_t size, const Event* abort = nullptr);
  // WriteFile with the port's write time-outs; a time-out ends the write
  // with kErrorTimeout and the bytes written so far.
  Io write(const void* data, std::size_t size, const Event* abort = nullptr);
  // FlushFileBuffers: waits until the output queue is empty.
  Error flush(const Event* abort = nullptr);

  // WaitCommEvent for EV_RXCHAR and EV_TXEMPTY: returns when input waits
  // (EV_RXCHAR), when a write or flush has emptied the output queue since
  // the last report (EV_TXEMPTY), with kErrorOperationAborted when `abort`
  // is set, or with kErrorDeviceNotConnected when the line hung up and no
  // input is left.
  Error waitEvent(std::uint32_t mask, std::uint32_t& events, const Event* abort = nullptr);
  // Waits up to `timeout` of real time (a slice; callers keep their own
  // deadlines on the suite's clock) for input: kOk when bytes wait,
  // kErrorTimeout, kErrorOperationAborted or kErrorDeviceNotConnected.
  Error waitInput(std::chrono::milliseconds timeout, const Event* abort = nullptr);

 private:
  Error applyToDevice(const Dcb& dcb);

  int fd_ = -1;
  std::string name_;
  std::string device_;
  Dcb dcb_;
  CommTimeouts timeouts_;
  Event txEmpty_;
};

}  // namespace vor::serial
