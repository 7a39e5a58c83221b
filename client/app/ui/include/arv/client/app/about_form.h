// TFormAbout: the about box, one fixed picture.
#pragma once

#include <QDialog>

namespace arv {

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
};

}  // namespace arv
