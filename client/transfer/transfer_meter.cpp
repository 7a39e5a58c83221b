/*
 * Turns the byte counters of a running transfer into label texts and a gauge value. A tick reads
 * the source twice: the first read gives the speed against the done count of the tick before, the
 * second becomes the new done count, from which time left, done label and gauge follow. The text
 * functions keep no state and share one rounding rule. SetTotal comes before Reset in a new run,
 * because the idle done label is padded to the width of the total.
 */
#include "arv/client/transfer/transfer_meter.h"

#include "arv/client/worksocket/work_socket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace arv {

TTransferCounterSource WorkSocketCounters(std::weak_ptr<const TWorkSocket> socket) {
  return [socket = std::move(socket)]() {
    TTransferCounters counters;
    // The lock keeps the connection alive across both reads.
    if (auto s = socket.lock()) {
      counters.finished = s->TotalBytes();
      counters.running = s->Progress();
    }
    return counters;
  };
}

std::int64_t RoundKiloBytes(std::int64_t bytes) {
  if (bytes <= 0) return 0;
  std::int64_t whole = bytes / 1024;
  const std::int64_t rest = bytes % 1024;
  if (rest > 512 || (rest == 512 && whole % 2 != 0)) ++whole;
  return whole;
}

std::string FileSizeText(std::int64_t bytes) { return std::to_string(RoundKiloBytes(bytes)) + " KB"; }

std::string TotalSizeText(std::int64_t bytes) { return std::to_string(RoundKiloBytes(bytes)) + "KB"; }

int MeterWidthOf(std::int64_t totalBytes) {
  return static_cast<int>(std::to_string(RoundKiloBytes(totalBytes)).size());
}

std::string DoneText(std::int64_t bytes, int width) {
  std::string number = std::to_string(RoundKiloBytes(bytes));
  if (width > 0 && number.size() < static_cast<std::size_t>(width)) {
    number.insert(0, static_cast<std::size_t>(width) - number.size(), ' ');
  }
  return number + "KB";
}

std::string SpeedText(double bytesPerSecond) {
  double kilo = bytesPerSecond / 1024.0;
  if (!(kilo > 0)) kilo = 0;  // also NaN
  // 9999.9 fills the six characters of the format exactly, so the label keeps its length.
  kilo = std::min(kilo, 9999.9);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%6.1fKB/S", kilo);
  return buffer;
}

std::string TimeLeftText(double seconds) {
  std::int64_t whole = 0;
  // Infinity and NaN must not reach the cast, where converting them to an integer is undefined.
  if (seconds > 0 && std::isfinite(seconds)) {
    // Beyond a day only the hours of the day are shown anyway.
    whole = static_cast<std::int64_t>(std::fmod(std::floor(seconds), 86400.0));
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(whole / 3600),
                static_cast<int>(whole / 60 % 60), static_cast<int>(whole % 60));
  return buffer;
}

// Tick divides by the interval, so zero or a negative one is replaced by the default.
TTransferMeter::TTransferMeter(std::chrono::milliseconds interval)
    : interval_(interval.count() > 0 ? interval : DefaultInterval) {
  Reset();
}

void TTransferMeter::SetSource(TTransferCounterSource source) { source_ = std::move(source); }

void TTransferMeter::SetTotal(std::int64_t totalBytes) {
  total_ = std::max<std::int64_t>(totalBytes, 0);
  width_ = MeterWidthOf(total_);
}

void TTransferMeter::Reset() {
  done_ = 0;
  sampleSum_ = 0;
  sampleCount_ = 0;
  speed_ = 0;
  average_ = 0;
  gauge_ = 0;
  doneLabel_ = DoneText(0, width_);
  speedLabel_ = SpeedText(0);
  timeLeftLabel_ = TimeLeftText(0);
}

TTransferCounters TTransferMeter::Read() const { return source_ ? source_() : TTransferCounters{}; }

void TTransferMeter::Tick() {
  const TTransferCounters first = Read();
  const std::int64_t current = first.finished + first.running;
  speed_ = static_cast<double>(current - done_) * 1000.0 / static_cast<double>(interval_.count());
  speedLabel_ = SpeedText(speed_);

  const TTransferCounters second = Read();
  done_ = second.finished + second.running;

  sampleSum_ += speed_;
  // The average covers blocks of five samples, not a sliding window: it stays fixed until the next
  // block is full.
  if (++sampleCount_ >= SamplesPerAverage) {
    average_ = sampleSum_ / SamplesPerAverage;
    sampleSum_ = 0;
    sampleCount_ = 0;
  }
  // Until a block gives a positive average, the current speed stands in, so a time can be shown
  // from the first progress on.
  if (average_ <= 0) average_ = speed_;
  if (average_ > 0) timeLeftLabel_ = TimeLeftText(static_cast<double>(total_ - done_) / average_);

  doneLabel_ = DoneText(done_, width_);
  if (total_ == 0) {
    gauge_ = 100;
  } else {
    const long double part = 100.0L * static_cast<long double>(done_) / static_cast<long double>(total_);
    // Rounding down keeps 100 for a complete transfer: 999 of 1000 bytes show 99. Counts beyond
    // the total are held at 100.
    gauge_ = static_cast<int>(std::clamp<long double>(std::floor(part), 0, 100));
  }
}

}  // namespace arv
