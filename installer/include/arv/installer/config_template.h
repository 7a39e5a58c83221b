// The live configuration files of an installation, made from the templates in its config folder.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "arv/platform/core/key_store.h"

namespace arv {

// The templates' placeholders.
inline constexpr std::string_view TreePlaceholder = "C:\\lumOA";
inline constexpr std::string_view ZendPlaceholder = "ZendOptimizer.dll";

struct TConfigTemplate {
  std::string_view templateName;      // in config/ of the tree
  std::string_view liveFile;          // relative to the tree
};

// mymy.cnf, php.ini, httpd.conf, system.ini: the order of the rewrite.
std::span<const TConfigTemplate> ConfigTemplates();

struct TReplacement {
  std::string liveFile;  // relative to the tree
  std::string oldText;
  std::string newText;
};

// The eight replacements in their order, for a tree and its two ports.
std::vector<TReplacement> ServerConfigReplacements(const std::filesystem::path& tree,
                                                   std::string_view mysqlPort, std::string_view webPort);

// Reads CopyPath, MySQLPort and Port from the product key, copies the four templates of
// CopyPath/lumOA over their live files and makes the eight replacements in order. Fails, with a
// message, when a value is empty (nothing copied), when a template cannot be copied, or when a live
// file is missing or lacks its placeholder at its replacement (the later ones are not made; files
// already rewritten stay so). The templates are never changed, so a second rewrite with other ports
// starts again from them. What an installation wrote into its live system.ini after the template
// (the database account, the server's port) is kept.
bool RewriteServerConfig(const TKeyStore& store, std::string* error = nullptr);

}  // namespace arv
