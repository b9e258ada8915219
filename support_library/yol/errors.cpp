// YolCError, YolCErrList and YolCException.
#include <new>

#include "support_library/yol/include/yol_error.h"
#include "support_library/yol/include/yol_evlog.h"
#include "support_library/yol/include/yol_messages.h"

YolCError::YolCError(const YOL_RESULT& code) : code_(code) {}
YolCError::YolCError(const YolCError& other) : code_(other.code_) {}
YolCError::YolCError() : code_(YOL_S_NO_VALUE) {}
// Resets the code to the value a default-constructed error holds.
YolCError::~YolCError() { code_ = YOL_S_NO_VALUE; }

const YolCError& YolCError::operator=(const YolCError& other) {
  code_ = other.code_;
  return *this;
}

YOL_RESULT YolCError::get_YOL_RESULT() const { return code_; }

YOL_RESULT YolCError::set_YOL_RESULT(const YOL_RESULT& code) {
  code_ = code;
  return YOL_S_OK;
}

YolCErrList::YolCErrList(const YolCErrList& other) { CopyFrom(other); }

// The list keeps a copy made by Add, so the caller's error may go away afterwards.
YolCErrList::YolCErrList(const YolCError& error) { Add(error); }

// A null log is reported in a message box but does not stop construction: the error is still
// stored, and LogList later refuses to run.
YolCErrList::YolCErrList(const YolCError& error, YolCEvLog* eventLog) : eventLog_(eventLog) {
  if (!eventLog) YOL_MessageBox(nullptr, u"Error: YolCErrList::, Initializing Event Log", u"ExceptionHandling", 0);
  Add(error);
}

YolCErrList::YolCErrList() = default;

YolCErrList::~YolCErrList() { Delete(); }

const YolCErrList& YolCErrList::operator=(const YolCErrList& other) {
  if (this != &other) {
    // CopyFrom appends, so the old entries have to go first. The self test above keeps a list from
    // deleting the entries it is about to copy.
    Delete();
    CopyFrom(other);
  }
  return *this;
}

void YolCErrList::CopyFrom(const YolCErrList& other) {
  for (std::int32_t i = 0; i <= other.lastIndex_; ++i) Add(*other.errors_[i]);
  // The errors are copied one by one, but the log pointer is shared; Delete frees the errors and
  // leaves the log alone.
  eventLog_ = other.eventLog_;
}

YOL_RESULT YolCErrList::Add(const YolCError& error) {
  // lastIndex_ is -1 for an empty list, so lastIndex_ + 1 is both the length and the next free
  // slot.
  if (lastIndex_ + 1 >= kCapacity) return YOL_E_ERRLIST_FULL;
  auto* copy = new (std::nothrow) YolCError(error);
  if (!copy) return YOL_E_ERRLIST_NO_MEMORY;
  // The index moves only once the copy exists, so a failed allocation leaves the list as it was.
  errors_[++lastIndex_] = copy;
  return YOL_S_OK;
}

YOL_RESULT YolCErrList::Delete() {
  for (std::int32_t i = 0; i <= lastIndex_; ++i) {
    delete errors_[i];
    errors_[i] = nullptr;
  }
  lastIndex_ = -1;
  return YOL_S_OK;
}

// Copies the entry into the caller's object, so the list keeps ownership. The index is checked
// before the target.
YOL_RESULT YolCErrList::Get(const std::int32_t& index, YolCError* target) const {
  if (index < 0 || index > lastIndex_) return YOL_E_ERRLIST_INDEX;
  if (!target) return YOL_E_NULL_POINTER;
  *target = *errors_[index];
  return YOL_S_OK;
}

std::int32_t YolCErrList::Length() const { return lastIndex_ + 1; }

YOL_RESULT YolCErrList::LogList() const {
  if (!eventLog_) {
    YOL_MessageBox(nullptr, u"Error: Cannot Log Events, Uninitialized Event Log", u"YolCError List", 0);
    return YOL_E_ERRLIST_NO_EVLOG;
  }
  // Every error is tried, so that one the log refuses hides none after it.
  bool allLogged = true;
  for (std::int32_t i = 0; i <= lastIndex_; ++i) {
    // The null text means no message box. The code's top two bits choose the event type in
    // GetEvType.
    if (!eventLog_->LogEv(nullptr, static_cast<std::uint32_t>(errors_[i]->get_YOL_RESULT()))) allLogged = false;
  }
  return allLogged ? YOL_S_OK : YOL_E_ERRLIST_LOG_FAILED;
}

YolCException::YolCException(const YolCEvLog* eventLog) : eventLog_(eventLog) {
  if (!eventLog) YOL_MessageBox(nullptr, u"Error Initializing Event Log", u"ExceptionHandling", 0);
}

YolCException::~YolCException() = default;
