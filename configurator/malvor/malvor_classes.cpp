/*
 * Passes calls arriving over the bus on to the configurator's main window. ServedClasses describes
 * two classes and how their objects are made; each object keeps only a pointer to the Malvor state
 * and looks up the window anew at every call. An object can therefore be created before the window
 * exists, and its calls fail until then.
 */
#include "configurator/malvor/malvor_classes.h"

#include "configurator/malvor/frm_malvordata.h"
#include "configurator/malvor/malvor.h"

namespace vor::malvor {

namespace {

using bus::CallArgs;
using bus::Method;
using bus::Value;

// The main window the objects act on; a call without one fails.
frmMalvordata& mainOf(Malvor* m) {
  // Covers both the null state given for registration and a state whose window is not there.
  if (!m || !m->main) throw bus::Error::objectNotSet("the configurator's main window is not loaded");
  return *m->main;
}

class C_VorConfigButton : public bus::Dispatch<C_VorConfigButton> {
 public:
  explicit C_VorConfigButton(Malvor* m) : m_(m) {}
  static std::span<const Method<C_VorConfigButton>> methods() {
    // Static, because the span returned from here must stay valid after the call.
    static const Method<C_VorConfigButton> table[] = {
        {"AllfunctionsDone", 0x60030000, &C_VorConfigButton::allfunctionsDone, 0, 0},
        {"Lyr1AllfunctionsDone", 0x60030001, &C_VorConfigButton::lyr1AllfunctionsDone, 0, 0},
    };
    return table;
  }
  Value allfunctionsDone(CallArgs&) {
    // client() is handed on so that the window can tell which caller reports.
    mainOf(m_).AllfunctionsDone(client());
    return {};
  }
  Value lyr1AllfunctionsDone(CallArgs&) {
    mainOf(m_).Lyr1AllfunctionsDone(client());
    return {};
  }

 private:
  Malvor* m_;
};

class C_VorDetail : public bus::Dispatch<C_VorDetail> {
 public:
  explicit C_VorDetail(Malvor* m) : m_(m) {}
  static std::span<const Method<C_VorDetail>> methods() {
    static const Method<C_VorDetail> table[] = {
        {"ViewScheduleInformation", 0x60030000, &C_VorDetail::viewScheduleInformation, 2, 2},
        {"ViewFTFinalDetail", 0x60030001, &C_VorDetail::viewFTFinalDetail, 0, 0},
        {"GetFTDetailForEditing", 0x60030002, &C_VorDetail::getFTDetailForEditing, 2, 2},
    };
    return table;
  }
  Value viewScheduleInformation(CallArgs& a) {
    // Reads two arguments, a text and then a number, in line with the 2, 2 in the table.
    mainOf(m_).ViewScheduleInformation(a.str(0), a.lng(1));
    return {};
  }
  Value viewFTFinalDetail(CallArgs&) {
    mainOf(m_).ViewFTFinalDetail();
    return {};
  }
  Value getFTDetailForEditing(CallArgs& a) {
    mainOf(m_).GetFTDetailForEditing(a.str(0), a.lng(1));
    return {};
  }

 private:
  Malvor* m_;
};

}  // namespace

// The makers capture the pointer itself, so a non-null m must outlive the server and the objects
// it makes.
std::vector<bus::ServedClass> ServedClasses(Malvor* m) {
  return {
      {{std::string(kConfigButtonClassId), {std::string(kConfigButtonProgId)}, {}, {}, "C_VorConfigButton"},
       [m] { return std::make_unique<C_VorConfigButton>(m); }},
      {{std::string(kDetailClassId), {std::string(kDetailProgId)}, {}, {}, "C_VorDetail"},
       [m] { return std::make_unique<C_VorDetail>(m); }},
  };
}

}  // namespace vor::malvor
