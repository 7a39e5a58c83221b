// The transfer meter of the client's transfer windows (sending files, receiving files, net-disk
// uploads): bytes done, speed, time left and the gauge, fed once per timer tick from a connection's
// byte counters. The meter owns no timer; its owner calls Tick() every Interval() (the windows do
// that from a 1 s timer, tests call it directly).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace arv {

class TWorkSocket;

// The two counters of a transfer connection: the bytes of its finished transfers and the bytes of
// the running one.
struct TTransferCounters {
  std::int64_t finished = 0;
  std::int64_t running = 0;
};

// Reads the counters of the transfer the meter follows. Called twice per tick.
using TTransferCounterSource = std::function<TTransferCounters()>;

// A source that reads TotalBytes and Progress of a connection. The connection is not kept alive:
// once it is gone the source reads zeros.
TTransferCounterSource WorkSocketCounters(std::weak_ptr<const TWorkSocket> socket);

// Bytes as whole kilobytes: bytes / 1024 rounded to the nearest whole number, halves to even
// (1536 and 2560 both give 2). Negative counts give 0.
std::int64_t RoundKiloBytes(std::int64_t bytes);

// The size column of a file list: the rounded kilobytes followed by " KB".
std::string FileSizeText(std::int64_t bytes);

// The size label of a list total: the rounded kilobytes followed by "KB".
std::string TotalSizeText(std::int64_t bytes);

// The meter width that goes with a total: the number of characters of its rounded kilobytes.
int MeterWidthOf(std::int64_t totalBytes);

// The done label: the rounded kilobytes of `bytes` right-aligned in `width` characters, then "KB".
std::string DoneText(std::int64_t bytes, int width);

// The speed label of a speed in bytes per second: kilobytes per second capped at 9999.9 (and not
// below 0), formatted "%6.1fKB/S".
std::string SpeedText(double bytesPerSecond);

// The time-left label: whole seconds as "hh:mm:ss", hours of one day (they wrap at 24); negative
// values show as "00:00:00".
std::string TimeLeftText(double seconds);

class TTransferMeter {
 public:
  static constexpr std::chrono::milliseconds DefaultInterval{1000};
  static constexpr int SamplesPerAverage = 5;

  explicit TTransferMeter(std::chrono::milliseconds interval = DefaultInterval);

  // The interval between two ticks, the time base of the speed.
  std::chrono::milliseconds Interval() const { return interval_; }

  // The counters to follow; without a source every tick reads zeros.
  void SetSource(TTransferCounterSource source);

  // The total T of the run and the label width W that goes with it (MeterWidthOf(total)).
  void SetTotal(std::int64_t totalBytes);
  std::int64_t Total() const { return total_; }
  int Width() const { return width_; }

  // At the start and at the end of every run: done count, samples and average back to 0 and the
  // labels to their idle texts. The total and the width stay.
  void Reset();

  // One timer tick: reads the counters, updates the speed, the average, the time left, the done
  // label and the gauge.
  void Tick();

  // Bytes done at the last tick (L), the last speed (V) and the average speed (A), bytes per second.
  std::int64_t Done() const { return done_; }
  double Speed() const { return speed_; }
  double AverageSpeed() const { return average_; }

  // The labels and the gauge (0 to 100).
  const std::string& DoneLabel() const { return doneLabel_; }
  const std::string& SpeedLabel() const { return speedLabel_; }
  const std::string& TimeLeftLabel() const { return timeLeftLabel_; }
  int Gauge() const { return gauge_; }

 private:
  TTransferCounters Read() const;

  std::chrono::milliseconds interval_;
  TTransferCounterSource source_;
  std::int64_t total_ = 0;
  int width_ = 1;
  std::int64_t done_ = 0;
  double sampleSum_ = 0;
  int sampleCount_ = 0;
  double speed_ = 0;
  double average_ = 0;
  std::string doneLabel_;
  std::string speedLabel_;
  std::string timeLeftLabel_;
  int gauge_ = 0;
};

}  // namespace arv
