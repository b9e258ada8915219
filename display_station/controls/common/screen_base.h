// What the two screen controls keep alike, without their windows: the 80 x
// 48 cursor and the pixel of the cell it stands in, the caret's place, the
// drawing surface's settings they both persist, the error log's form, the
// hooks the windows turn into events and the loading and saving of a table
// of persisted properties. Each control adds its own store, drawing and
// caret shape on top.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "display_station/controls/common/property_bag.h"
#include "display_station/controls/common/screen_shape.h"
#include "platform/values/convert.h"
#include "platform/values/errors.h"
#include "platform/values/variant.h"

namespace vor::controls {

// A property put outside its range.
inline constexpr int kInvalidPropertyValue = 380;
inline constexpr const char* kInvalidPropertyText = "Invalid property value";

// Where the caret stands (the top-left pixel of the cursor cell) and whether
// it shows; each control adds the caret's shape.
struct CaretPlace {
  bool shown = false;
  int x = 0;
  int y = 0;
};

// One persisted property of `Screen`: its entry name, the type it is saved
// as, the value a missing entry takes and, where the property has a range,
// the test of a loaded value.
enum class PersistedKind { Boolean, Integer, Color, Single, Text };

template <class Screen>
struct Persisted {
  const char* name;
  PersistedKind kind;
  values::Variant fallback;
  values::Variant (*get)(const Screen&);
  void (*set)(Screen&, const values::Variant&);
  bool (*valid)(int) = nullptr;
};

// The value as the entry's type; throws RuntimeError for a value that is not one.
values::Variant convertPersisted(PersistedKind kind, const values::Variant& v);

// A number no other screen control of this process has had.
std::int32_t nextControlHandle();

template <class Caret>
class ScreenBase {
 public:
  explicit ScreenBase(float fontSize) : fontSize_(fontSize), handle_(nextControlHandle()) {}
  virtual ~ScreenBase() = default;
  ScreenBase(const ScreenBase&) = delete;
  ScreenBase& operator=(const ScreenBase&) = delete;

  // The control's window handle and the handle of its drawing surface:
  // numbers unique among the screen controls of this process.
  std::int32_t hwnd() const { return handle_; }
  std::int32_t hdc() const { return handle_; }

  const Caret& caret() const { return caret_; }
  std::int32_t CursorLine() const { return cursorLine_; }
  void UserHideCaret() {
    caret_.shown = false;
    onCaretChanged();
  }

  // Colours: 0x00BBGGRR, or 0x800000nn for the system's colour nn.
  std::uint32_t BackColor() const { return backColor_; }
  void setBackColor(std::uint32_t v) { backColor_ = v; }
  std::uint32_t ForeColor() const { return foreColor_; }
  void setForeColor(std::uint32_t v) { foreColor_ = v; }
  // The drawing surface's own settings, persisted with the control.
  bool RightToLeft() const { return rightToLeft_; }
  void setRightToLeft(bool v) { rightToLeft_ = v; }
  std::int16_t DrawWidth() const { return drawWidth_; }
  void setDrawWidth(std::int16_t v) { drawWidth_ = v; }
  std::int16_t DrawStyle() const { return drawStyle_; }
  void setDrawStyle(std::int16_t v) { drawStyle_ = v; }
  std::int16_t DrawMode() const { return drawMode_; }
  void setDrawMode(std::int16_t v) { drawMode_ = v; }
  bool Insert() const { return insert_; }
  void setInsert(bool v) { insert_ = v; }
  // The font object, as its description.
  const std::string& Font() const { return font_; }
  float FontSize() const { return fontSize_; }
  void setFontSize(float v) { fontSize_ = v; }
  bool NoFocus() const { return noFocus_; }
  void setNoFocus(bool v) { noFocus_ = v; }

 protected:
  // What the control tells its window; called on the thread that owns it.
  virtual void onLogError(const std::string& text) { (void)text; }
  virtual void onRefresh() {}
  virtual void onCaretChanged() {}
  virtual void onViewChanged() {}
  virtual void onKeyDown(std::int16_t KeyCode, std::int16_t Shift) { (void)KeyCode, (void)Shift; }
  virtual void onKeyPress(std::int16_t KeyAscii) { (void)KeyAscii; }
  virtual void onKeyUp(std::int16_t KeyCode, std::int16_t Shift) { (void)KeyCode, (void)Shift; }
  virtual void onMouseDown(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    (void)Button, (void)Shift, (void)X, (void)Y;
  }
  virtual void onMouseUp(std::int16_t Button, std::int16_t Shift, float X, float Y) {
    (void)Button, (void)Shift, (void)X, (void)Y;
  }

  // LogError with "<prefix><description>   Number: <number>".
  void logError(const std::string& prefix, const std::string& description, int number) {
    onLogError(prefix + description + "   Number: " + std::to_string(number));
  }

  // Runs `step`; a failure in it becomes LogError with `prefix`, and the
  // caller goes on.
  template <class F>
  void trapped(const char* prefix, F&& step) {
    try {
      step();
    } catch (const values::RuntimeError& e) {
      logError(prefix, e.description(), e.number());
    } catch (const std::exception& e) {
      const Failure failure = failureOf(e);
      logError(prefix, failure.description, failure.number);
    }
  }
  // What LogError tells of a failure other than a runtime error: its text,
  // as an invalid procedure call, unless the control knows it better.
  struct Failure {
    std::string description;
    int number;
  };
  virtual Failure failureOf(const std::exception& e) const { return {e.what(), values::err::InvalidProcedureCall}; }

  // A column or line outside the screen stands for the cursor's.
  void DefaultToCursor(std::int32_t& col, std::int32_t& line) const {
    if (col < 0 || col >= kColumns) col = cursorCol_;
    if (line < 0 || line >= kLines) line = cursorLine_;
  }
  // The cursor to (X, Y), either defaulted to the cursor's own.
  void cursorTo(std::int32_t& X, std::int32_t& Y) {
    DefaultToCursor(X, Y);
    cursorCol_ = X;
    cursorLine_ = Y;
  }
  // The cursor one cell on by an arrow key's code (37 left, 38 up, 39 right,
  // 40 down), wrapping round the screen's edges; false for any other key.
  bool stepCursor(int keyCode) {
    auto back = [](std::int32_t& v, int size) { v = v == 0 ? size - 1 : v - 1; };
    auto on = [](std::int32_t& v, int size) { v = v == size - 1 ? 0 : v + 1; };
    switch (keyCode) {
      case 37:
        if (cursorCol_ == 0) back(cursorLine_, kLines);
        back(cursorCol_, kColumns);
        return true;
      case 38: back(cursorLine_, kLines); return true;
      case 39:
        if (cursorCol_ == kColumns - 1) on(cursorLine_, kLines);
        on(cursorCol_, kColumns);
        return true;
      case 40: on(cursorLine_, kLines); return true;
      default: return false;
    }
  }
  // The top-left pixel of cell (column, line) into cellX_ and cellY_, for
  // cells `width` x `height` pixels behind margins `left` and `top`; a
  // column past the last is the last.
  void placeCell(std::int32_t column, std::int32_t line, int width, int height, int left, int top) {
    cellY_ = height * line + top;
    cellX_ = width * std::min(column, kColumns - 1) + left;
  }
  // The caret to the cell placed last, shown or not.
  void caretToCell(bool shown) {
    caret_.x = cellX_;
    caret_.y = cellY_;
    caret_.shown = shown;
    onCaretChanged();
  }

  // Loads the entries of `before`, the font (the bag's "Font", else
  // `ambientFont`) and those of `after`, each through `trap` so that one
  // failing entry is logged and the next still loads. A missing entry takes
  // its fallback; a value outside an entry's range throws.
  template <class Screen, class Trap>
  void readPersisted(const PropertyBag& bag, std::span<const Persisted<Screen>> before,
                     std::span<const Persisted<Screen>> after, const std::string& ambientFont, Trap&& trap) {
    auto& self = static_cast<Screen&>(*this);
    auto load = [&](const Persisted<Screen>& entry) {
      trap([&] {
        const values::Variant value = convertPersisted(entry.kind, bag.ReadProperty(entry.name).value_or(entry.fallback));
        if (entry.valid && !entry.valid(value.get<std::int16_t>()))
          throw values::RuntimeError(kInvalidPropertyValue, std::string(kInvalidPropertyText) + " (" + entry.name + ")");
        entry.set(self, value);
      });
    };
    for (const auto& entry : before) load(entry);
    trap([&] {
      const auto saved = bag.ReadProperty("Font");
      font_ = saved ? values::toText(*saved) : ambientFont;
    });
    for (const auto& entry : after) load(entry);
  }
  // Saves the entries of `before` and `after` (never the font), each through `trap`.
  template <class Screen, class Trap>
  void writePersisted(PropertyBag& bag, std::span<const Persisted<Screen>> before,
                      std::span<const Persisted<Screen>> after, Trap&& trap) const {
    const auto& self = static_cast<const Screen&>(*this);
    for (const auto& table : {before, after})
      for (const auto& entry : table) trap([&] { bag.WriteProperty(entry.name, entry.get(self)); });
  }

  std::int32_t cursorCol_ = 0;
  std::int32_t cursorLine_ = 0;
  std::int32_t cellX_ = 0;  // top-left pixel of the cell placed last
  std::int32_t cellY_ = 0;
  Caret caret_;

  std::uint32_t backColor_ = 0x000000;
  std::uint32_t foreColor_ = 0x80000012u;
  bool rightToLeft_ = false;
  std::int16_t drawWidth_ = 1;
  std::int16_t drawStyle_ = 0;
  std::int16_t drawMode_ = 13;
  bool insert_ = false;
  std::string font_;
  float fontSize_;
  bool noFocus_ = false;
  std::int32_t handle_;
};

}  // namespace vor::controls
