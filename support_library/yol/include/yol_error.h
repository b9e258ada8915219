// Yol's error values, error lists and exception: YolCError wraps one
// YOL_RESULT, YolCErrList holds up to ten of them and writes them to a
// YolCEvLog in one go, YolCException carries the event log to report to.
#pragma once

#include <cstdint>
#include <exception>

#include "yol_base.h"

class YolCEvLog;

class YOL_API YolCError {
 public:
  YolCError(const YOL_RESULT& code);
  YolCError(const YolCError& other);
  YolCError();  // holds YOL_S_NO_VALUE
  ~YolCError();  // leaves YOL_S_NO_VALUE behind
  const YolCError& operator=(const YolCError& other);
  YOL_RESULT get_YOL_RESULT() const;
  YOL_RESULT set_YOL_RESULT(const YOL_RESULT& code);  // YOL_S_OK

 private:
  YOL_RESULT code_;
};

class YOL_API YolCErrList {
 public:
  static constexpr std::int32_t kCapacity = 10;

  YolCErrList(const YolCErrList& other);
  explicit YolCErrList(const YolCError& error);
  // A null event log is reported in a message box; the list then has none.
  YolCErrList(const YolCError& error, YolCEvLog* eventLog);
  YolCErrList();
  ~YolCErrList();
  const YolCErrList& operator=(const YolCErrList& other);

  // YOL_E_ERRLIST_FULL when 10 are held, YOL_E_ERRLIST_NO_MEMORY.
  YOL_RESULT Add(const YolCError& error);
  YOL_RESULT Delete();
  // YOL_E_ERRLIST_INDEX outside 0..Length()-1; YOL_E_NULL_POINTER for no target.
  YOL_RESULT Get(const std::int32_t& index, YolCError* target) const;
  std::int32_t Length() const;
  // Logs every error (no text, the code as event id, category 0) through the
  // event log; YOL_E_ERRLIST_LOG_FAILED when any of them was not logged,
  // YOL_E_ERRLIST_NO_EVLOG (and a message box) without an event log.
  YOL_RESULT LogList() const;

 private:
  void CopyFrom(const YolCErrList& other);

  std::int32_t lastIndex_ = -1;
  YolCError* errors_[kCapacity] = {};
  YolCEvLog* eventLog_ = nullptr;
};

class YOL_API YolCException : public std::exception {
 public:
  // A null event log is reported in a message box.
  explicit YolCException(const YolCEvLog* eventLog);
  ~YolCException() override;
  const YolCEvLog* EventLog() const { return eventLog_; }

 private:
  const YolCEvLog* eventLog_;
};
