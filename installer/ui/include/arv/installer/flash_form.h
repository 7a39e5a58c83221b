// TFormFlash: the borderless splash with the media's picture, shown while the wizard prepares.
#pragma once

#include <QWidget>

#include <filesystem>

class QLabel;

namespace arv {

class TFormFlash : public QWidget {
  Q_OBJECT

 public:
  explicit TFormFlash(const std::filesystem::path& picture, QWidget* parent = nullptr);
  QLabel* Image1;
};

}  // namespace arv
