// The updater's commands as the client hands them over its window endpoint: a GBK text ended by a
// NUL byte whose first character is the command letter and whose rest is the argument.
//   O  the program file to replace          N  the command line to run afterwards
//   T  the downloaded new program file      B  begin (the work starts a second later)
// A later command with the same letter replaces the stored text; any other letter, and an empty
// text, change nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

inline constexpr char UpdaterOldProgram = 'O';
inline constexpr char UpdaterCommandLine = 'N';
inline constexpr char UpdaterDownloaded = 'T';
inline constexpr char UpdaterBegin = 'B';

// What the commands left, as GBK texts.
struct TUpdaterTexts {
  std::string OldProgram;
  std::string CommandLine;
  std::string Downloaded;
};

enum class TUpdaterCommand { None, OldProgram, CommandLine, Downloaded, Begin };

// Takes one message (the text up to its first NUL) into texts; says which command it was.
TUpdaterCommand ApplyUpdaterCommand(std::string_view message, TUpdaterTexts& texts);

// One message for the updater: letter, GBK argument, NUL.
std::string EncodeUpdaterCommand(char letter, std::string_view gbkArgument = {});

struct TCommandLine {
  std::filesystem::path Program;
  std::vector<std::string> Arguments;
};

// Splits a command line (UTF-8) into words at blanks; a part between double quotes keeps its
// blanks and loses the quotes. The first word is the program, which must be an absolute path:
// the line is never handed to a shell. nullopt for an empty line or a program that is no absolute
// path.
std::optional<TCommandLine> ParseCommandLine(std::string_view line);

}  // namespace arv
