/*
 * Builds the account window and links its two fields to TLoginHandset, which loads and saves the
 * account and handles the registration page. Each opening fills the fields from the store; Button1
 * writes them back, and the window closes only if that worked, while closing by Button3 or Escape
 * saves nothing. The logic reaches the fields through the private TLoginHandsetView overrides,
 * with text as GBK bytes.
 */
#include "arv/client/sms/login_handset_form.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <limits>

#include "arv/client/sms/sms_gateway.h"
#include "arv/client/sms/sms_texts.h"
#include "arv/platform/qt/qt_gbk.h"
#include "sms_edits.h"

namespace arv {
namespace {

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

TFormLoginHandset::TFormLoginHandset(TLoginHandsetDeps deps, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Ui(sms_texts::LoginHandsetCaption));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Must be filled in before deps is moved into the logic below, since the form keeps no copy.
  // StrictMode makes a malformed address an invalid QUrl instead of having Qt mend it.
  if (!deps.OpenPage) {
    deps.OpenPage = [](const std::string& address) {
      QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    };
  }

  Edit_user = new QLineEdit(this);
  Edit_user->setObjectName("Edit_user");
  sms_ui::MakeDigitsEdit(Edit_user, static_cast<int>(HandsetNumberLength));
  Edit_pass = new QLineEdit(this);
  Edit_pass->setObjectName("Edit_pass");
  Edit_pass->setEchoMode(QLineEdit::Password);
  Edit_pass->setStyleSheet("lineedit-password-character: 42;");
  // The maximum means no length limit; the limiter is here to drop characters that GBK cannot
  // hold, which would otherwise make PassText return an empty password. The false keeps &, which a
  // password may contain.
  new sms_ui::TGbkLimiter(Edit_pass, std::numeric_limits<std::size_t>::max(), false);

  auto* fields = new QFormLayout;
  fields->addRow(Ui(sms_texts::AccountLabel), Edit_user);
  fields->addRow(Ui(sms_texts::PasswordLabel), Edit_pass);

  Button1 = new QPushButton(Ui(sms_texts::Ok), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(Ui(sms_texts::Register), this);
  Button2->setObjectName("Button2");
  Button3 = new QPushButton(Ui(sms_texts::Close), this);
  Button3->setObjectName("Button3");
  // Enter in a field confirms; Escape closes without saving.
  Button1->setDefault(true);
  // An auto-default button takes over as default while it has the focus, and Enter would then
  // register or close instead of saving.
  Button2->setAutoDefault(false);
  Button3->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  setMinimumWidth(320);

  // Comes after the fields, because the view functions use their pointers.
  logic_ = std::make_unique<TLoginHandset>(std::move(deps), static_cast<TLoginHandsetView&>(*this));
  connect(Button1, &QPushButton::clicked, this, [this] {
    // A failed save leaves the window open with the input still in it.
    if (logic_->SaveAccount()) accept();
  });
  connect(Button2, &QPushButton::clicked, this, [this] { logic_->RegisterClick(); });
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
}

TFormLoginHandset::~TFormLoginHandset() = default;

void TFormLoginHandset::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Loading again when a minimized window returns would overwrite what the user has typed since.
  if (event->spontaneous()) return;
  logic_->LoadAccount();
  Edit_user->setFocus();
}

// Both readers fall back to an empty string if the text has no GBK form.
std::string TFormLoginHandset::UserText() const { return ToGbk(Edit_user->text()).value_or(""); }
std::string TFormLoginHandset::PassText() const { return ToGbk(Edit_pass->text()).value_or(""); }
void TFormLoginHandset::SetUserText(const std::string& text) { Edit_user->setText(FromGbk(text)); }
void TFormLoginHandset::SetPassText(const std::string& text) { Edit_pass->setText(FromGbk(text)); }

}  // namespace arv
