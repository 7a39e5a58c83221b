/*
 * Builds a frameless splash window that takes the size of its picture and sits in the middle of
 * the screen.
 */
#include "arv/installer/flash_form.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace arv {

TFormFlash::TFormFlash(const std::filesystem::path& picture, QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  Image1 = new QLabel(this);
  const QPixmap pixmap(QString::fromStdString(picture.string()));
  Image1->setPixmap(pixmap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Image1);
  // A picture that cannot be loaded gives a null pixmap; the window then gets a fixed 400 by 260.
  if (!pixmap.isNull()) setFixedSize(pixmap.size());
  else setFixedSize(400, 260);
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

}  // namespace arv
