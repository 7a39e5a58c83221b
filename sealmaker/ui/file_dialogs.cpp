/*
 * Builds a Qt file dialog from a request, runs it modally and returns the one chosen path,
 * carrying that file's folder over to the next dialog.
 */
#include "arv/sealmaker/file_dialogs.h"

#include <QFileInfo>

namespace arv {

std::unique_ptr<QFileDialog> PrepareFileDialog(const TFileDialogRequest& request, QWidget* owner,
                                               const QString& folder) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  const bool save = request.kind == TFileDialogRequest::TKind::Save;
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The list shows the filter's own name; the patterns behind it stay out of sight.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  // Qt reads the patterns out of the closing parentheses, separated by spaces: the name "Seals"
  // with the pattern *.esp gives "Seals (*.esp)".
  dialog->setNameFilter(request.filterName + " (" + request.patterns.join(' ') + ")");
  if (save) dialog->setDefaultSuffix(request.defaultSuffix);
  if (!folder.isEmpty()) dialog->setDirectory(folder);
  if (!request.initialName.isEmpty()) dialog->selectFile(request.initialName);
  return dialog;
}

std::optional<QString> TQtFileDialogs::Ask(const TFileDialogRequest& request, QWidget* owner) {
  const std::unique_ptr<QFileDialog> dialog = PrepareFileDialog(request, owner, lastFolder_);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // Reached only after a choice, so a cancelled dialog leaves the remembered folder as it was.
  lastFolder_ = QFileInfo(files.front()).absolutePath();
  return files.front();
}

}  // namespace arv
