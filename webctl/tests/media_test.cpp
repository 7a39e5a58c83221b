// An installation laid out from the install media that the build made, brought up by its own
// Vigil_oa: the media's database folder, programs, templates and web page work together.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "arv/installer/layout.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/web_probes.h"
#include "arv/webctl/vigil.h"
#include "arv/webctl/web_stack.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

TEST(InstallMedia, LaysOutAndComesUp) {
  const fs::path media = ARVONA_MEDIA;
  ASSERT_TRUE(fs::is_directory(media / "data" / "mysql")) << "the media carries its database folder";
  EXPECT_TRUE(fs::exists(media / "bin" / "Vigil_oa"));
  EXPECT_TRUE(fs::exists(media / "oa" / "index.php"));
  EXPECT_TRUE(fs::is_directory(media / "oa" / "datafile" / "mail" / "tempfile")) << "empty folders are made";

  TTempFolder folder;
  const fs::path base = folder.Path();
  ::chmod(base.c_str(), 0755);  // the web server's workers may run as another account
  fs::create_directories(base / "sysroot" / "registry");
  TFileKeyStore store(base / "sysroot" / "registry");

  TLayoutOptions o;
  o.media = media;
  o.copyPath = (base / "inst").string();
  o.webHost = "localhost";
  o.mysqlPort = FreeTcpPort();
  o.webPort = FreeTcpPort();
  std::string error;
  ASSERT_TRUE(LayOutInstallation(o, store, &error)) << error << " (no schema given: the media's folder is used)";
  const TInstalledTree tree(ReadRootPath(store));

  // The installed tool, run as the server runs it.
  const std::string env = "ARVONA_SYSTEM_ROOT='" + (base / "sysroot").string() + "' ";
  EXPECT_EQ(std::system((env + "'" + (tree.BinDir() / "Vigil_oa").string() + "'").c_str()), 0);
  const TWebStack stack(tree);
  EXPECT_TRUE(stack.RunningDatabase());
  EXPECT_TRUE(stack.RunningWebServer()) << ReadFileBytes(tree.ApacheLogDir() / "error_log");

  const TIniFile ini(tree.SystemIni());
  TMysqlPtr m = ConnectMysql(o.mysqlPort, ReadSystemIni(ini, TSystemIniKey::User),
                              ReadSystemIni(ini, TSystemIniKey::Password), &error);
  ASSERT_TRUE(m) << error;
  const auto tables = Column(m.get(), "SHOW TABLES FROM arvona");
  EXPECT_NE(std::find(tables.begin(), tables.end(), "MKNOWN"), tables.end()) << "the schema is in the media";
  const std::string page = HttpGet(o.webPort, "/");
  EXPECT_NE(page.find("\r\n\r\nOA\n"), std::string::npos) << "index.php through the scripting engine\n" << page;

  EXPECT_EQ(std::system((env + "'" + (tree.BinDir() / "Vigil_oa").string() + "' shutdown").c_str()), 0);
  EXPECT_FALSE(stack.RunningDatabase());
  EXPECT_FALSE(stack.RunningWebServer());
  RunVigil(TVigilCommand::Shutdown, store, base / "oainfo.ini");  // in case the program failed
}

}  // namespace
}  // namespace arv::test
