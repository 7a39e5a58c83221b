/*
 * Builds the window for one notice and ties it to its controller in both directions. Button clicks
 * go to the controller, which decides what they do; the controller shows, hides and fills the
 * window through the TMessageViewWindow overrides.
 */
#include "arv/client/notices/message_view_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "arv/client/notices/qt_poll_timer.h"

namespace arv {

// The controller is constructed before the body creates the widgets, so its constructor must not
// call SetViewText or SetReplyEnabled: the pointers are not set yet.
TFormMessageView::TFormMessageView(TMessageViewDeps deps, TNoticePoller& poller, QWidget* parent)
    : QDialog(parent), controller_(std::move(deps), poller, *this) {
  setWindowTitle(QStringLiteral("信息查看"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  resize(460, 340);

  Memo_Text = new QPlainTextEdit;
  Memo_Text->setReadOnly(true);
  Memo_Text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Button_reply = new QPushButton(QStringLiteral("回复"));
  Button_close = new QPushButton(QStringLiteral("关闭"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_reply);
  buttons->addWidget(Button_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo_Text, 1);
  layout->addLayout(buttons);

  connect(Button_reply, &QPushButton::clicked, this, [this] { controller_.ReplyClick(); });
  connect(Button_close, &QPushButton::clicked, this, [this] { controller_.CloseClick(); });
}

void TFormMessageView::ShowWindow() {
  if (!placed_) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
    placed_ = true;
  }
  // For a window that is already visible show() changes nothing; raise() and activateWindow()
  // bring it forward.
  show();
  raise();
  activateWindow();
}

void TFormMessageView::SetViewText(const std::string& gbk) { Memo_Text->setPlainText(NoticeUiText(gbk)); }

}  // namespace arv
