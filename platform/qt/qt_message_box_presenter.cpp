#include "arv/platform/qt/qt_message_box_presenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QThread>

#include "arv/platform/qt/qt_gbk.h"

namespace arv {

namespace {

// The Windows style bits and button ids (platform stays free of the common helpers).
constexpr unsigned kTypeMask = 0xF;
constexpr unsigned kIconMask = 0xF0;
constexpr unsigned kIconError = 0x10;
constexpr unsigned kIconQuestion = 0x20;
constexpr unsigned kIconWarning = 0x30;
constexpr unsigned kIconInformation = 0x40;
constexpr unsigned kSystemModal = 0x1000;
constexpr unsigned kTopMost = 0x40000;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

struct TButtonLayout {
  std::vector<int> ids;
  int escapeId;
};

TButtonLayout LayoutFor(unsigned flags) {
  switch (flags & kTypeMask) {
    case 0x1: return {{kIdOk, kIdCancel}, kIdCancel};
    case 0x2: return {{kIdAbort, kIdRetry, kIdIgnore}, 0};
    case 0x3: return {{kIdYes, kIdNo, kIdCancel}, kIdCancel};
    case 0x4: return {{kIdYes, kIdNo}, 0};
    case 0x5: return {{kIdRetry, kIdCancel}, kIdCancel};
    default: return {{kIdOk}, kIdOk};
  }
}

struct TButtonLook {
  const char* utf8Text;
  QMessageBox::ButtonRole role;
};

TButtonLook LookOf(int id) {
  switch (id) {
    case kIdCancel: return {"取消", QMessageBox::RejectRole};
    case kIdAbort: return {"中止(&A)", QMessageBox::RejectRole};
    case kIdRetry: return {"重试(&R)", QMessageBox::AcceptRole};
    case kIdIgnore: return {"忽略(&I)", QMessageBox::AcceptRole};
    case kIdYes: return {"是(&Y)", QMessageBox::YesRole};
    case kIdNo: return {"否(&N)", QMessageBox::NoRole};
    default: return {"确定", QMessageBox::AcceptRole};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & kIconMask) {
    case kIconError: return QMessageBox::Critical;
    case kIconQuestion: return QMessageBox::Question;
    case kIconWarning: return QMessageBox::Warning;
    case kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The texts write their line breaks the Windows way (CR LF, and one text LF CR); a label would draw
// each byte as a break of its own.
QString OneBreakPerLine(QString text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

// Room in the title bar beside the caption: the window's icon and its buttons.
constexpr int kTitleBarRoom = 120;

// A box as wide as its caption needs: QMessageBox sizes itself by its text alone (and on a small
// screen drops the caption from its sum), so a short text cut the caption.
void MakeRoomForCaption(QMessageBox& box, const QString& caption) {
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  const int width = QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarRoom;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// QMessageBox lets Esc and the close button pick a "No" button; a Windows box without Cancel
// cannot be closed that way.
class TBox : public QMessageBox {
 public:
  TBox(QWidget* parent, bool escapable) : QMessageBox(parent), escapable_(escapable) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!escapable_ && event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!escapable_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool escapable_;
};

}  // namespace

int TPreparedMessageBox::Answer() const {
  if (box) {
    for (const auto& [button, id] : buttons)
      if (box->clickedButton() == button) return id;
  }
  return escapeId != 0 ? escapeId : defaultId;
}

TPreparedMessageBox PrepareMessageBox(std::string_view text, std::string_view caption, unsigned flags,
                                     QWidget* parent) {
  const TButtonLayout layout = LayoutFor(flags);
  TPreparedMessageBox prepared;
  prepared.escapeId = layout.escapeId;
  prepared.defaultId = DefaultButtonFor(flags);
  auto box = std::make_unique<TBox>(parent, layout.escapeId != 0);
  const QString shownCaption = FromGbk(caption);
  box->setWindowTitle(shownCaption);
  box->setText(OneBreakPerLine(FromGbk(text)));
  box->setTextFormat(Qt::PlainText);
  box->setIcon(IconOf(flags));
  box->setWindowModality(Qt::ApplicationModal);
  if (flags & (kSystemModal | kTopMost)) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  for (int id : layout.ids) {
    const TButtonLook look = LookOf(id);
    QPushButton* button = box->addButton(QString::fromUtf8(look.utf8Text), look.role);
    prepared.buttons.emplace_back(button, id);
    if (id == prepared.defaultId) box->setDefaultButton(button);
    if (id == layout.escapeId) box->setEscapeButton(button);
  }
  MakeRoomForCaption(*box, shownCaption);
  prepared.box = std::move(box);
  return prepared;
}

namespace {

bool AnOnTopWindowAsks() {
  const auto onTop = [](const QWidget* window) { return (window->windowFlags() & Qt::WindowStaysOnTopHint) != 0; };
  if (const QWidget* active = QApplication::activeWindow()) return onTop(active);
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && onTop(window)) return true;
  return false;
}

}  // namespace

int QtMessageBoxPresenter::Show(std::string_view text, std::string_view caption, unsigned flags) {
  auto run = [&] {
    TPreparedMessageBox prepared = PrepareMessageBox(text, caption, flags, parent_);
    // Asked from a window that stays on top (the installer's pages), the box must not open
    // behind it; also right after another box, before the window manager made that window
    // active again.
    if (AnOnTopWindowAsks()) prepared.box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    prepared.box->exec();
    return prepared.Answer();
  };
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return run();
  // A worker thread may ask too (a Windows box works from any thread); widgets live on the GUI
  // thread, so the box runs there while the worker waits for the answer.
  int answer = 0;
  QMetaObject::invokeMethod(app, [&] { answer = run(); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace arv
