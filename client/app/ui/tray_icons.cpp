/*
 * Draws the client's pictures in code, so no image files are needed. TrayIconList turns a tray
 * state into a list of frames built by Disc: one frame for a steady state, two or three for a
 * changing one. BannerPicture paints a gradient at any requested size, and AboutPicture is that
 * banner at a fixed size.
 */
#include "arv/client/app/tray_icons.h"

#include <QLinearGradient>
#include <QPainter>

namespace arv {

namespace {

QIcon Disc(const QColor& fill, const QColor& ring) {
  QPixmap pixmap(32, 32);
  // A new QPixmap has undefined content, so the corners outside the disc must be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, 3));
  painter.setBrush(fill);
  // The 3 wide pen reaches 1.5 beyond the ellipse, so the ring spans 1.5 to 30.5 and stays inside
  // the 32 pixels.
  painter.drawEllipse(3, 3, 26, 26);
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(11, 16, 21, 16);
  painter.drawLine(16, 11, 16, 21);
  return QIcon(pixmap);
}

}  // namespace

QList<QIcon> TrayIconList(TTrayIcons list) {
  switch (list) {
    case TTrayIcons::Online: return {Disc(QColor(0x2e, 0x7d, 0x32), QColor(0x1b, 0x5e, 0x20))};
    case TTrayIcons::NewNotices:
      return {Disc(QColor(0xef, 0x6c, 0x00), QColor(0xbf, 0x36, 0x0c)), Disc(Qt::white, QColor(0xbf, 0x36, 0x0c))};
    case TTrayIcons::Connecting:
      return {Disc(QColor(0xf9, 0xa8, 0x25), QColor(0xf5, 0x7f, 0x17)), Disc(QColor(0xff, 0xee, 0x58), QColor(0xf5, 0x7f, 0x17)),
              Disc(QColor(0xff, 0xf9, 0xc4), QColor(0xf5, 0x7f, 0x17))};
    case TTrayIcons::Offline: return {Disc(QColor(0x9e, 0x9e, 0x9e), QColor(0x61, 0x61, 0x61))};
  }
  // Reached only by a value outside the four cases; the caller then gets no frames.
  return {};
}

QPixmap BannerPicture(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor(0x0d, 0x47, 0xa1));
  gradient.setColorAt(1, QColor(0x64, 0xb5, 0xf6));
  painter.fillRect(pixmap.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 40));
  // At 360 by 200 the centres lie at x 320, 265, 210 and 155 with radii 30, 36, 42 and 48.
  for (int i = 0; i < 4; ++i) painter.drawEllipse(QPoint(width - 40 - i * 55, height / 2), 30 + i * 6, 30 + i * 6);
  return pixmap;
}

QPixmap AboutPicture() { return BannerPicture(360, 200); }

}  // namespace arv
