/*
 * Holds both ends of the updater's message format, one command letter, then the argument, then a
 * NUL, and splits a stored command line into program and arguments. Argument bytes pass through
 * unconverted, in the encoding the sender used.
 */
#include "arv/updater/updater_commands.h"

namespace arv {

TUpdaterCommand ApplyUpdaterCommand(std::string_view message, TUpdaterTexts& texts) {
  // Bytes from the first NUL on are ignored; without a NUL, find gives npos and the whole message
  // counts.
  const std::string_view text = message.substr(0, message.find('\0'));
  if (text.empty()) return TUpdaterCommand::None;
  const std::string argument(text.substr(1));
  switch (text.front()) {
    case UpdaterOldProgram:
      texts.OldProgram = argument;
      return TUpdaterCommand::OldProgram;
    case UpdaterCommandLine:
      texts.CommandLine = argument;
      return TUpdaterCommand::CommandLine;
    case UpdaterDownloaded:
      texts.Downloaded = argument;
      return TUpdaterCommand::Downloaded;
    case UpdaterBegin:
      return TUpdaterCommand::Begin;
    default:
      return TUpdaterCommand::None;
  }
}

std::string EncodeUpdaterCommand(char letter, std::string_view gbkArgument) {
  std::string message(1, letter);
  message += gbkArgument;
  message.push_back('\0');
  return message;
}

// Quotes group blanks and are dropped themselves: "/opt/my app/run" -x "" gives the program
// /opt/my app/run and two arguments, -x and an empty one. An unclosed quote runs to the end. A
// relative program path is refused.
std::optional<TCommandLine> ParseCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // Marks a word as begun even if nothing follows inside the quotes, which is how an empty
      // argument survives.
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty() || words.front().empty()) return std::nullopt;
  TCommandLine command;
  command.Program = words.front();
  if (!command.Program.is_absolute()) return std::nullopt;
  command.Arguments.assign(words.begin() + 1, words.end());
  return command;
}

}  // namespace arv
