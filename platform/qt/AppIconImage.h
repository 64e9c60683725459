// Icon 152 as a Qt image: the window icon and the icon file installed for the desktop.
#pragma once

#include <QImage>

namespace brivon::qtui {

QImage AppIconImage();

}  // namespace brivon::qtui
