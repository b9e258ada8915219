// The Lyr1 screen's persistent image: a QImage the screen draws its runs
// into with DejaVu Sans Mono at the view's size, each character placed in
// its cell by the fixed advance.
#pragma once

#include <QFont>
#include <QImage>

#include <map>
#include <utility>

#include "display_station/controls/yarrickview/ly1_screen.h"

namespace vor::yarrickview {

class Ly1Image : public Ly1Canvas {
 public:
  static constexpr const char* kFontFamily = "DejaVu Sans Mono";

  const QImage& image() const { return image_; }
  // Text output calls made so far.
  long runs() const { return runs_; }

  void resize(int width, int height) override;
  void clear(std::uint32_t background) override;
  void drawRun(int left, int top, int right, int height, std::string_view text, int advance, std::uint32_t colour,
               std::uint32_t background, int fontSize) override;
  void invert(int left, int top, int right, int bottom) override;

 private:
  struct Face {
    QFont font;
    int ascent = 0;
    int height = 0;
  };
  const Face& face(int fontSize, int advance);

  QImage image_{1, 1, QImage::Format_RGB32};
  std::map<std::pair<int, int>, Face> faces_;
  long runs_ = 0;
};

}  // namespace vor::yarrickview
