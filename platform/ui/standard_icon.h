// A style's standard icon that reads only the images it paints.
//
// QStyle::standardIcon decodes every size the style ships for a picture
// (for most pictures 16, 32 and 128 pixels) when the icon is made, although
// a tool button or a tab paints it at 16 pixels or less. The icon made here
// starts from the style's standard pixmap, the smallest of those sizes, and
// answers from it every request that the standard icon would answer from
// that same image; the first request for more pixels (a larger icon size, a
// screen scaled above 1) makes the full standard icon and is answered from
// it. Every pixmap, size and painting equals the standard icon's. Pictures
// whose pixmap is drawn apart from their icon's images, and every picture
// under an icon theme, are the standard icon itself.
#pragma once

#include <QIcon>
#include <QStyle>

namespace vor::ui {

QIcon standardIcon(const QStyle& style, QStyle::StandardPixmap picture);

}  // namespace vor::ui
