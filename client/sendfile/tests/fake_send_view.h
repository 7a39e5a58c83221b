// A recording window and recipient pages for the sender's logic.
#pragma once

#include "arv/client/sendfile/send_file_content.h"
#include "arv/testsupport/gbk_text.h"

#include <functional>
#include <string>
#include <vector>

namespace arv::test {

// Tests set the answers (title, details, receipt, stop answer) before a call and read the recorded
// lists after it. Assigning a fresh object clears all of it while the address a sender holds stays
// valid.
class TFakeSendView : public TSendFileView {
 public:
  std::string Title = "t";
  std::string Details;
  bool Receipt = false;
  bool StopAnswer = true;
  std::vector<std::string> Warnings;
  std::vector<std::string> Infos;
  std::vector<std::string> Questions;
  std::vector<TSendFocus> Focused;
  std::vector<int> FocusedEntries;
  // Ticks and meter resets are not logged here, so the expected sequence does not depend on them.
  std::vector<std::string> Events;  // sending, idle, meter steps
  std::vector<TSendFileEntry> Shown;
  TTransferMeter Meter;
  int Ticks = 0;
  bool Sending = false;
  // Runs at the question, before it is answered (a test's look at the state).
  std::function<void()> OnAsk;

  std::string TitleText() const override { return Title; }
  std::string DetailsText() const override { return Details; }
  bool ReceiptChecked() const override { return Receipt; }
  // Empties the same fields a test filled, so an empty Title after a send shows that the sender
  // cleared the window.
  void ClearTexts() override {
    Title.clear();
    Details.clear();
  }
  void Warn(const std::string& text) override { Warnings.push_back(text); }
  void Inform(const std::string& text) override { Infos.push_back(text); }
  bool Ask(const std::string& text) override {
    Questions.push_back(text);
    // The question is already in Questions when the callback runs, and StopAnswer is read after
    // it, so the callback may still change the answer.
    if (OnAsk) OnAsk();
    return StopAnswer;
  }
  void Focus(TSendFocus control) override { Focused.push_back(control); }
  void SetSending(bool sending) override {
    Sending = sending;
    Events.push_back(sending ? "sending" : "idle");
  }
  void ShowFiles(const std::vector<TSendFileEntry>& entries, int, std::int64_t total) override {
    Shown = entries;
    // The meter follows the total handed over with the list; an emptied list brings it back to 0.
    Meter.SetTotal(total);
    Meter.Reset();
  }
  void FocusEntry(int index) override { FocusedEntries.push_back(index); }
  void MeterReset() override { Meter.Reset(); }
  void MeterStart(TTransferCounterSource source) override {
    Meter.SetSource(std::move(source));
    Events.push_back("meter on");
  }
  void MeterStop() override { Events.push_back("meter off"); }
  void MeterTick() override {
    Meter.Tick();
    ++Ticks;
  }
  void HideGauge() override { Events.push_back("gauge hidden"); }
};

// Starts as page 4 with the one recipient B.
class TFakePages : public TRecipientPages {
 public:
  int Page = 4;
  std::string Codes = ";B;";
  std::string Targets = ";B;";
  int PageListFocus = 0;
  int ActivePage() const override { return Page; }
  std::string CollectRecipients() override { return Codes; }
  // Ignores the codes passed in, so a test can pair any recipients with any targets, such as ";"
  // with an empty string.
  std::string MakeTargets(const std::string&) override { return Targets; }
  void FocusPageList() override { ++PageListFocus; }
};

}  // namespace arv::test
