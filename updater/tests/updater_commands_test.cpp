// The updater's commands as they arrive, and the command line it runs afterwards.
#include "arv/updater/updater_commands.h"

#include <gtest/gtest.h>

namespace arv::test {
namespace {

using namespace std::string_literals;

TEST(UpdaterCommandsTest, MessagesTable) {
  struct Row {
    const char* name;
    // Needs the s literals of the rows: a string built from a plain literal would stop at the
    // first NUL. "T/a\0/b\0"s really holds 7 bytes, of which only "/a" is stored.
    std::string message;
    TUpdaterCommand command;
    // The texts after the message, with O0, N0 and T0 standing for untouched ones. "O\0" names a
    // command and so empties its text, while a message with no letter leaves all three alone.
    TUpdaterTexts after;
  } rows[] = {
      {"O", "O/opt/oa/Tallyhive\0"s, TUpdaterCommand::OldProgram, {"/opt/oa/Tallyhive", "N0", "T0"}},
      {"N", "N\"/opt/oa/Tally hive\"\0"s, TUpdaterCommand::CommandLine, {"O0", "\"/opt/oa/Tally hive\"", "T0"}},
      {"T", "TTallyhiveClient.tmp\0"s, TUpdaterCommand::Downloaded, {"O0", "N0", "TallyhiveClient.tmp"}},
      {"B", "B\0"s, TUpdaterCommand::Begin, {"O0", "N0", "T0"}},
      {"B with an argument", "Bxyz\0"s, TUpdaterCommand::Begin, {"O0", "N0", "T0"}},
      {"text ends at the first NUL", "T/a\0/b\0"s, TUpdaterCommand::Downloaded, {"O0", "N0", "/a"}},
      {"without a NUL", "O/x"s, TUpdaterCommand::OldProgram, {"/x", "N0", "T0"}},
      {"O without argument empties", "O\0"s, TUpdaterCommand::OldProgram, {"", "N0", "T0"}},
      {"GBK bytes kept", "O/oa/\xC9\xFD\xBC\xB6\0"s, TUpdaterCommand::OldProgram, {"/oa/\xC9\xFD\xBC\xB6", "N0", "T0"}},
      {"lower-case letter", "o/x\0"s, TUpdaterCommand::None, {"O0", "N0", "T0"}},
      {"other letter", "X/x\0"s, TUpdaterCommand::None, {"O0", "N0", "T0"}},
      {"empty text", "\0"s, TUpdaterCommand::None, {"O0", "N0", "T0"}},
      {"no bytes", ""s, TUpdaterCommand::None, {"O0", "N0", "T0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Three different start values, so that a command writing to the wrong text is noticed.
    TUpdaterTexts texts{"O0", "N0", "T0"};
    EXPECT_EQ(ApplyUpdaterCommand(row.message, texts), row.command);
    EXPECT_EQ(texts.OldProgram, row.after.OldProgram);
    EXPECT_EQ(texts.CommandLine, row.after.CommandLine);
    EXPECT_EQ(texts.Downloaded, row.after.Downloaded);
  }
}

TEST(UpdaterCommandsTest, LaterCommandReplacesAndEncodingRoundTrips) {
  TUpdaterTexts texts;
  ApplyUpdaterCommand(EncodeUpdaterCommand('T', "first.tmp"), texts);
  ApplyUpdaterCommand(EncodeUpdaterCommand('T', "second.tmp"), texts);
  EXPECT_EQ(texts.Downloaded, "second.tmp");
  // The NUL is part of the encoded message, hence the s literal: the result is 2 bytes long, not
  // 1.
  EXPECT_EQ(EncodeUpdaterCommand('B'), "B\0"s);
  EXPECT_EQ(EncodeUpdaterCommand('O', "/a b"), "O/a b\0"s);
}

TEST(UpdaterCommandsTest, CommandLineTable) {
  struct Row {
    const char* line;
    // nullopt stands for a line that is rejected. Quotes only group, so "/opt/oa/Tally"hive is one
    // word, and an unclosed quote runs to the end of the line. An empty pair of quotes is a valid
    // empty argument, but as the first word it is a program without an absolute path. Shell signs
    // such as ;rm stay ordinary words.
    std::optional<std::vector<std::string>> words;  // program first
  } rows[] = {
      {"\"/opt/oa/Tallyhive\"", std::vector<std::string>{"/opt/oa/Tallyhive"}},
      {"\"/opt/Kelvaro OA/Tallyhive\"", std::vector<std::string>{"/opt/Kelvaro OA/Tallyhive"}},
      {"/opt/oa/Tallyhive", std::vector<std::string>{"/opt/oa/Tallyhive"}},
      {"  \"/opt/oa/Tallyhive\"  a \"b c\"", std::vector<std::string>{"/opt/oa/Tallyhive", "a", "b c"}},
      {"/opt/oa/Tallyhive ;rm -rf /", std::vector<std::string>{"/opt/oa/Tallyhive", ";rm", "-rf", "/"}},
      {"/opt/oa/Tallyhive \"\"", std::vector<std::string>{"/opt/oa/Tallyhive", ""}},
      {"\"/opt/oa/Tally\"hive", std::vector<std::string>{"/opt/oa/Tallyhive"}},
      {"\"/opt/oa/Tallyhive", std::vector<std::string>{"/opt/oa/Tallyhive"}},
      {"Tallyhive", std::nullopt},
      {"\"Tallyhive\"", std::nullopt},
      {"sh -c \"/opt/oa/Tallyhive\"", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\"\" /opt/oa/Tallyhive", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const auto command = ParseCommandLine(row.line);
    // An ASSERT and not an EXPECT, because the lines below dereference both values and rely on
    // their agreeing.
    ASSERT_EQ(command.has_value(), row.words.has_value());
    if (!command) continue;
    // Puts the program back in front of the arguments, to match the layout of the expected words.
    std::vector<std::string> words{command->Program.string()};
    words.insert(words.end(), command->Arguments.begin(), command->Arguments.end());
    EXPECT_EQ(words, *row.words);
  }
}

}  // namespace
}  // namespace arv::test
