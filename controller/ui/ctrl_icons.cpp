/*
 * Paints the controller's tray and button pictures with QPainter, so no image files are needed.
 * CtrlIconList turns a state into one icon or, for the cycling states, two frames, while the
 * button functions give bare pixmaps. Every picture is drawn anew on its own transparent pixmap,
 * and nothing is cached between calls.
 */
#include "arv/controller/ctrl_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace arv {

namespace {

// A server box with a lamp: the box's colour tells the state.
QIcon Server(const QColor& body, const QColor& lamp, bool cross = false) {
  QPixmap pixmap(32, 32);
  // A new pixmap holds undefined pixels; without the fill, garbage would show round the box.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(body.darker(160), 2));
  painter.setBrush(body);
  painter.drawRoundedRect(5, 3, 22, 26, 3, 3);
  painter.setPen(QPen(body.darker(200), 2));
  painter.drawLine(9, 11, 23, 11);
  painter.drawLine(9, 17, 23, 17);
  painter.setPen(Qt::NoPen);
  painter.setBrush(lamp);
  painter.drawEllipse(19, 21, 5, 5);
  // Drawn last, so that the cross lies over the box's lower right corner and the lamp.
  if (cross) {
    painter.setPen(QPen(QColor(0xb7, 0x1c, 0x1c), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(18, 18, 29, 29);
    painter.drawLine(29, 18, 18, 29);
  }
  return QIcon(pixmap);
}

QIcon Warning() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath triangle;
  triangle.moveTo(16, 2);
  triangle.lineTo(30, 29);
  triangle.lineTo(2, 29);
  triangle.closeSubpath();
  painter.setPen(QPen(QColor(0xe6, 0x51, 0x00), 2));
  painter.setBrush(QColor(0xff, 0xa7, 0x26));
  painter.drawPath(triangle);
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(16, 11, 16, 19);
  // The round cap turns this single point into a dot four pixels wide, the foot of the exclamation
  // mark.
  painter.drawPoint(16, 25);
  return QIcon(pixmap);
}

// A disk with an arrow into it; the arrow's place moves between the two pictures.
QIcon Backup(int arrowTop) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x0d, 0x47, 0xa1), 2));
  painter.setBrush(QColor(0x42, 0xa5, 0xf5));
  painter.drawRoundedRect(4, 18, 24, 11, 3, 3);
  painter.setPen(QPen(QColor(0x1b, 0x5e, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
  // The head strokes meet one pixel below the shaft's end. With arrowTop 2 the shaft runs from y 2
  // to 11 and the tip is at 12; with 6 the tip is at 16, still above the disk's edge at 18.
  painter.drawLine(16, arrowTop, 16, arrowTop + 9);
  painter.drawLine(11, arrowTop + 5, 16, arrowTop + 10);
  painter.drawLine(21, arrowTop + 5, 16, arrowTop + 10);
  return QIcon(pixmap);
}

}  // namespace

QList<QIcon> CtrlIconList(TTrayIcon icon) {
  const QColor green(0x43, 0xa0, 0x47), grey(0x9e, 0x9e, 0x9e), lampOn(0xc6, 0xff, 0x00), lampOff(0x42, 0x42, 0x42);
  switch (icon) {
    case TTrayIcon::Running:
      return {Server(green, lampOn)};
    case TTrayIcon::Stopped:
      return {Server(grey, lampOff, true)};
    case TTrayIcon::BackupFailed:
      return {Warning()};
    case TTrayIcon::ServiceCycle:
      // The second frame has no cross, which keeps it apart from the Stopped picture.
      return {Server(green, lampOn), Server(grey, lampOff)};
    case TTrayIcon::BackupCycle:
      return {Backup(2), Backup(6)};
  }
  // A value without a case gives an empty list, so a caller must not count on a first icon.
  return {};
}

// 4 is midway between the two BackupCycle frames, 2 and 6.
QPixmap SaveNowPicture() { return Backup(4).pixmap(32, 32); }

QPixmap FolderPicture() {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0xbf, 0x8f, 0x00), 1.5));
  painter.setBrush(QColor(0xff, 0xd5, 0x4f));
  painter.drawRect(2, 6, 16, 11);
  // The tab, y 4 to 7, overlaps the body's top edge at 6, so the two read as one folder.
  painter.drawRect(2, 4, 7, 3);
  return pixmap;
}

}  // namespace arv
