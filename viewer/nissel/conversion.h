// The viewer window's conversions (document listings, DMPSAVE expansions and
// ring log extracts through the file parsing control), each run on a thread
// of its own so that no window waits for one, and no window's conversion
// changes what another shows:
//  - a conversion writes a file of its own beside its target and renames it
//    onto the target (FERRULEData/FTSpecial.txt, a log's text file) only
//    when it has succeeded and is still wanted;
//  - the window reads the output through a descriptor of its own, which
//    keeps showing that output whatever later replaces the target;
//  - a listing's reader is handed over as soon as the output is open, so the
//    window can show the first page while the rest is still being written.
// Every event reaches the window through its post function, on its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vor::nissel {

// An open descriptor shared by whoever holds a copy; closed with the last.
using SharedFd = std::shared_ptr<const int>;
SharedFd shareFd(int fd);

struct ConversionRequest {
  enum class Kind {
    Listing,  // ParseFile: a memory image or binary file listing
    Dmpsave,  // ProcessDMPSAVEFile: a QFILE's DMPSAVE listing
    RingLog,  // GetDirectiveLogFileInfo: a ring file's text extract
  };
  Kind kind = Kind::Listing;
  std::string input;   // the document or ring file, as the window names it
  std::string target;  // the finished output's path
  std::int16_t outPutFormat = 1;
  // The first address of an octal listing in place of the image's own
  // (-1: the image's own).
  std::int32_t memoryStartAddress = -1;
};

struct ConversionResult {
  // Listing: ParseFile gave 1; Dmpsave: ProcessDMPSAVEFile gave true;
  // RingLog: always (the extract's result is not looked at).
  bool ok = false;
  // The header of the last memory image read.
  std::int32_t logicalDevice = 0;
  std::int32_t startAddress = 0;
  std::int32_t dataLength = 0;
  std::int16_t sourceDataFormat = 24;
};

struct ConversionEvents {
  // Runs a job on the window's thread (dropping it when the window has gone).
  std::function<void(std::function<void()>)> post;
  // A reader of the output, before anything is written (Listing, Dmpsave).
  std::function<void(SharedFd reader)> outputOpened;
  // The control's error event.
  std::function<void(std::string text)> error;
  // The end; `reader` reads the output as finished (none when there is no
  // output to read).
  std::function<void(ConversionResult result, SharedFd reader)> finished;
};

// A running conversion as its window sees it.
class ConversionTicket {
 public:
  // The window no longer wants the result: the output never replaces the
  // target and no further event is posted.
  void abandon() { abandoned_ = true; }
  bool abandoned() const { return abandoned_; }

 private:
  std::atomic<bool> abandoned_{false};
};

// The threads of the process's conversions; waits for those still running
// when it goes.
class Conversions {
 public:
  Conversions() = default;
  ~Conversions();
  Conversions(const Conversions&) = delete;
  Conversions& operator=(const Conversions&) = delete;

  std::shared_ptr<ConversionTicket> start(ConversionRequest request, ConversionEvents events);
  // Waits for every conversion started so far.
  void waitAll();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Running> running_;
  std::uint64_t next_ = 0;
};

}  // namespace vor::nissel
