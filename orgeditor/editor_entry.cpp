/*
 * Writes the editor's menu entry and works out the path of its .desktop file; both use
 * EditorEntryId, which keeps them on the same entry.
 */
#include "arv/orgeditor/editor_entry.h"

#include "arv/orgeditor/editor_texts.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/product/installed_tree.h"

namespace arv {

bool WriteEditorEntry(std::string_view productTitle, const std::filesystem::path& rootPath, std::string* error) {
  return WriteApplicationEntry(productTitle, EditorEntryId, orgtexts::Caption, orgtexts::Caption,
                               TInstalledTree(rootPath).BinDir() / std::string(EditorProgramName), error);
}

std::filesystem::path EditorEntryPath(std::string_view productTitle) {
  const std::filesystem::path group = ApplicationGroupFolder(productTitle);
  // An empty group folder is handed back as an empty path; appending to it would give a bare
  // relative file name.
  return group.empty() ? group : group / (std::string(EditorEntryId) + ".desktop");
}

}  // namespace arv
