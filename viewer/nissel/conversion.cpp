/*
 * Runs file conversions on background threads and reports to the window through posted jobs.
 * start() picks a private output name and spawns run(), which drives the parsing control, renames
 * a good output onto the target and posts the end last. The ticket tells run() that the window has
 * lost interest, the done flag tells later start() calls which threads can be joined, and mutex_
 * guards the thread list and the name counter.
 */
#include "viewer/nissel/conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "viewer/nisselkit/nissel.h"
#include "platform/threads/thread_start.h"

namespace vor::nissel {

namespace {

// A reader of an open file of this process, whatever mode it was opened in.
SharedFd readerOf(int fd) {
  // Opening through /proc gives a new open file description with its own read position, which
  // dup() would share with the writer.
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  return reader < 0 ? nullptr : shareFd(reader);
}

SharedFd readerOf(const std::string& path) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return reader < 0 ? nullptr : shareFd(reader);
}

void run(const ConversionRequest& request, const ConversionEvents& events, const ConversionTicket& ticket,
         const std::string& output) {
  // Jobs run later on another thread, so they capture copies of the callback and data, not
  // references into this stack frame.
  auto post = [&](std::function<void()> job) {
    if (!ticket.abandoned()) events.post(std::move(job));
  };
  nisselkit::Nissel control;
  control.OutPutFormat(request.outPutFormat);
  if (request.memoryStartAddress != -1) control.SetMemoryStartAddress(request.memoryStartAddress);
  control.GetErrorDescription.connect([&](std::string& text) {
    post([error = events.error, text] {
      if (error) error(text);
    });
  });
  // The reader is opened here, not inside the job, because fd may be closed by the time the job
  // runs.
  control.OutputOpened = [&](int fd) {
    post([opened = events.outputOpened, reader = readerOf(fd)] {
      if (opened && reader) opened(reader);
    });
  };

  ConversionResult result;
  switch (request.kind) {
    case ConversionRequest::Kind::Listing:
      control.InPutFileName(request.input);
      control.OutPutFileName(output);
      result.ok = control.ParseFile() == 1;
      break;
    case ConversionRequest::Kind::Dmpsave:
      result.ok = control.ProcessDMPSAVEFile(request.input, output) == -1;
      break;
    case ConversionRequest::Kind::RingLog:
      control.GetDirectiveLogFileInfo(request.input, output);
      result.ok = true;
      break;
  }
  result.logicalDevice = control.LogicalDevice();
  result.startAddress = control.StartAddress();
  result.dataLength = control.DataLength();
  result.sourceDataFormat = control.SourceDataFormat();

  // Opened before the rename or unlink below takes the name away; the descriptor stays with the
  // file itself.
  SharedFd reader = readerOf(output);
  if (result.ok && !ticket.abandoned() && std::rename(output.c_str(), request.target.c_str()) != 0) {
    result.ok = false;
    post([error = events.error, text = "Failed to open OutPut File - " + request.target] {
      if (error) error(text);
    });
  }
  // After a successful rename the old name is gone, so a late abandon leaves the target alone
  // here.
  if (!result.ok || ticket.abandoned()) ::unlink(output.c_str());
  post([finished = events.finished, result, reader] {
    if (finished) finished(result, reader);
  });
}

}  // namespace

SharedFd shareFd(int fd) {
  return SharedFd(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

Conversions::~Conversions() { waitAll(); }

std::shared_ptr<ConversionTicket> Conversions::start(ConversionRequest request, ConversionEvents events) {
  auto ticket = std::make_shared<ConversionTicket>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Threads that have ended are joined as new ones start.
  std::erase_if(running_, [](Running& r) {
    // The flag is set after run() returns, so the join under the lock waits only for the thread's
    // last steps.
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  // Beside the target, so that the rename stays on its file system.
  const std::string output = fmt::format("{}.{}-{}", request.target, ::getpid(), ++next_);
  running_.push_back({vor::threads::spawn("vor-conversion", [request = std::move(request), events = std::move(events), ticket, done, output] {
                        run(request, events, *ticket, output);
                        done->store(true);
                      }),
                      done});
  return ticket;
}

void Conversions::waitAll() {
  std::vector<Running> all;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but joined outside it, so start() is not blocked meanwhile;
    // conversions started after the swap are not waited for.
    all.swap(running_);
  }
  for (auto& r : all) r.thread.join();
}

}  // namespace vor::nissel
