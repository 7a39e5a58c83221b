// The real message box behind ShowMessageBox: a QMessageBox laid out as the Windows style bits
// ask (buttons, icon, default button, whether Esc and the close button answer, always on top for
// a system-modal box), answering with the Windows button ids.
#pragma once

#include <QMessageBox>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "arv/platform/core/message_box.h"

class QWidget;
class QAbstractButton;

namespace arv {

// A box ready to run: buttons maps each button to the id it answers; escapeId is what Esc and the
// close button answer (0: they do nothing, as with Yes/No).
struct TPreparedMessageBox {
  std::unique_ptr<QMessageBox> box;
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  int escapeId = 0;
  int defaultId = 0;

  // The id of the button the box was closed with, after exec().
  int Answer() const;
};

// Texts are GBK. A text that is not valid GBK is shown with the bad bytes replaced.
TPreparedMessageBox PrepareMessageBox(std::string_view text, std::string_view caption, unsigned flags,
                                     QWidget* parent = nullptr);

class QtMessageBoxPresenter : public TMessageBoxPresenter {
 public:
  // parent owns the boxes (centres them and stays blocked while they run); may be null.
  explicit QtMessageBoxPresenter(QWidget* parent = nullptr) : parent_(parent) {}
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;

 private:
  QWidget* parent_;
};

}  // namespace arv
