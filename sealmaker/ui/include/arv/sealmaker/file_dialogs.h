// The open and save dialogs behind a seam: the dialog asks TFileDialogs, the program answers with
// the real file dialogs, tests with a fake that hands out the next file name.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace arv {

struct TFileDialogRequest {
  enum class TKind { Open, Save };
  TKind kind = TKind::Open;
  QString filterName;    // what the filter list shows
  QStringList patterns;  // what it lets through
  QString defaultSuffix;  // without the dot; added to a typed name without one (save only)
  QString initialName;
};

class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // The chosen full path, or nothing when the user cancelled.
  virtual std::optional<QString> Ask(const TFileDialogRequest& request, QWidget* owner) = 0;
};

// The dialog a request asks for, opened in folder (empty: the current folder). Open asks for an
// existing file; save asks before it overwrites one.
std::unique_ptr<QFileDialog> PrepareFileDialog(const TFileDialogRequest& request, QWidget* owner,
                                               const QString& folder);

// The real dialogs; each opens in the folder of the last file chosen, as the Windows ones do.
class TQtFileDialogs : public TFileDialogs {
 public:
  std::optional<QString> Ask(const TFileDialogRequest& request, QWidget* owner) override;

 private:
  QString lastFolder_;
};

}  // namespace arv
