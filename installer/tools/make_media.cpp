// Build steps of the install media:
//   arv_makemedia folders MEDIA            every folder of the tree, empty where nothing goes
//   arv_makemedia database MEDIA SCHEMA    MEDIA/data with the database that config/system.ini names
// The database folder is made beside its place and renamed in only when complete.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "arv/installer/database_folder.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"

namespace {

namespace fs = std::filesystem;

int Folders(const fs::path& media) {
  for (std::string_view folder : arv::InstalledTreeFolders()) {
    std::error_code ec;
    fs::create_directories(media / folder, ec);
    if (ec) {
      std::fprintf(stderr, "cannot create %s: %s\n", (media / folder).c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}

int Database(const fs::path& media, const fs::path& schema) {
  const arv::TInstalledTree tree(media);
  const arv::TIniFile systemIni(tree.ConfigDir() / "system.ini");
  const std::string db = arv::ReadSystemIni(systemIni, arv::TSystemIniKey::Db);
  if (db.empty()) {
    std::fprintf(stderr, "%s names no database\n", systemIni.Path().c_str());
    return 1;
  }
  const fs::path target = tree.DataDir();
  const fs::path temp = target.string() + ".new";
  std::error_code ec;
  fs::remove_all(temp, ec);
  std::string error;
  if (!arv::InitialiseDatabaseFolder(temp, db, schema, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  fs::remove_all(target, ec);
  fs::rename(temp, target, ec);
  if (ec) {
    std::fprintf(stderr, "cannot rename %s: %s\n", temp.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "folders") == 0) return Folders(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "database") == 0) return Database(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s folders MEDIA | database MEDIA SCHEMA\n", argv[0]);
  return 2;
}
