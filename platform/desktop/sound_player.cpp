/*
 * Reads and writes PCM wave data, synthesises a built-in chime and plays sounds on a background
 * thread. PlayFile and PlayBuiltIn both lead to Start, which ends the previous sound and launches
 * Run; Run opens an output and feeds it short chunks. The mutex guards generation_, playing_ and
 * the thread handle. Raising generation_ is the stop signal: Run compares it with its own number
 * before each chunk and quits when they differ.
 */
#include "arv/platform/desktop/sound_player.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "arv/platform/core/file_io.h"

namespace arv {
namespace {

// The caller must have checked that pos + width lies within bytes; width is at most 4. The bytes
// 44 AC 00 00 give 0xAC44, which is 44100. The step through unsigned char prevents sign extension
// of bytes from 0x80 up.
std::uint32_t ReadLe(std::string_view bytes, std::size_t pos, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
  return value;
}

void WriteLe(std::string& out, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::optional<TWaveData> Refuse(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

// About 50 ms of frames per write, so that a stop is heard at once.
constexpr std::size_t ChunkMilliseconds = 50;

class TAlsaOutput : public TSoundOutput {
 public:
  ~TAlsaOutput() override { Close(false); }

  bool Open(const TWaveFormat& format) override {
    SilenceAlsaMessages();
    bytesPerFrame_ = format.FrameBytes();
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      pcm_ = nullptr;
      return false;
    }
    const snd_pcm_format_t sampleFormat = format.BitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The 1 allows ALSA to resample when the device lacks this rate; 100000 is the wanted latency
    // in microseconds.
    if (snd_pcm_set_params(pcm_, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.Channels, format.SampleRate,
                           1, 100000) < 0) {
      Close(false);
      return false;
    }
    return true;
  }

  bool Write(const std::uint8_t* frames, std::size_t frameCount) override {
    while (pcm_ && frameCount > 0) {
      // ALSA may accept fewer frames than offered. If it takes 100 of 1102 frames of 4 bytes, the
      // pointer moves on 400 bytes and 1002 frames remain.
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, frameCount);
      if (written < 0) {
        // Recovers from an underrun, a suspend or an interrupted call, after which the same frames
        // are offered again. Other errors end the write.
        if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) return false;
        continue;
      }
      const auto count = static_cast<std::size_t>(written);
      frames += count * bytesPerFrame_;
      frameCount -= count;
    }
    return pcm_ != nullptr;
  }

  void Close(bool drain) override {
    if (!pcm_) return;
    // Draining waits until the queued frames have been heard; dropping discards them at once.
    if (drain) snd_pcm_drain(pcm_);
    else snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  static void Quiet(const char*, int, const char*, int, const char*, ...) {}
  static void SilenceAlsaMessages() {
    // ALSA's error handler is global to the process, so it is set once, however many outputs are
    // opened.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&TAlsaOutput::Quiet); });
  }

  snd_pcm_t* pcm_ = nullptr;
  unsigned bytesPerFrame_ = 2;
};

TWaveData MakeChime() {
  TWaveData wave;
  wave.Format = {1, 22050, 16};
  const double rate = wave.Format.SampleRate;
  struct Tone {
    double start, length, frequency;
  };
  // A falling major third, the second tone ringing longer.
  const Tone tones[] = {{0.0, 0.55, 659.25}, {0.38, 0.95, 523.25}};
  // 1.33 s at 22050 Hz gives 29326 whole frames, or 58652 bytes of 16-bit mono.
  const double total = 0.38 + 0.95;
  const auto frames = static_cast<std::size_t>(total * rate);
  std::vector<double> mix(frames, 0.0);
  for (const Tone& tone : tones) {
    const auto first = static_cast<std::size_t>(tone.start * rate);
    const auto count = static_cast<std::size_t>(tone.length * rate);
    for (std::size_t i = 0; i < count && first + i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      // Rising from zero over 5 ms avoids a click at the start of each tone.
      const double attack = std::min(1.0, t / 0.005);
      // The linear factor brings the tone to zero at its end. The exponential alone would still be
      // at about 0.08 after 0.55 s and would break off audibly.
      const double decay = std::exp(-t * 4.5) * (1.0 - t / tone.length);
      const double w = 2.0 * std::numbers::pi * tone.frequency * t;
      const double bell = std::sin(w) + 0.35 * std::sin(2.0 * w) * std::exp(-t * 6.0) + 0.12 * std::sin(3.0 * w);
      mix[first + i] += 0.3 * attack * decay * bell;
    }
  }
  wave.Samples.reserve(frames * 2);
  for (double sample : mix) {
    const double clipped = std::clamp(sample, -1.0, 1.0);
    const auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0));
    // Going through the unsigned type makes the shift well defined for negative samples: -2
    // becomes 0xFFFE and is stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    wave.Samples.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    wave.Samples.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return wave;
}

}  // namespace

// Walks the chunks in file order, skipping unknown ones, and returns at the first data chunk. The
// format chunk must come earlier, since frame size and validity depend on it.
std::optional<TWaveData> ParseWave(std::string_view bytes, std::string* error) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
    return Refuse(error, "not a RIFF/WAVE file");
  std::optional<TWaveFormat> format;
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(pos, 4);
    const std::size_t size = ReadLe(bytes, pos + 4, 4);
    const std::size_t body = pos + 8;
    const std::size_t available = std::min(size, bytes.size() - body);
    if (id == "fmt ") {
      if (available < 16) return Refuse(error, "short format chunk");
      std::uint32_t tag = ReadLe(bytes, body, 2);
      // An extensible header keeps the real format tag in the first two bytes of its sub-format
      // field, at offset 24.
      if (tag == FormatExtensible && available >= 26) tag = ReadLe(bytes, body + 24, 2);  // sub-format
      if (tag != FormatPcm) return Refuse(error, "not PCM");
      TWaveFormat f;
      f.Channels = ReadLe(bytes, body + 2, 2);
      f.SampleRate = ReadLe(bytes, body + 4, 4);
      f.BitsPerSample = ReadLe(bytes, body + 14, 2);
      const std::uint32_t blockAlign = ReadLe(bytes, body + 12, 2);
      if (f.Channels < 1 || f.Channels > 2) return Refuse(error, "unsupported channel count");
      if (f.BitsPerSample != 8 && f.BitsPerSample != 16) return Refuse(error, "unsupported sample size");
      if (f.SampleRate < 1000 || f.SampleRate > 192000) return Refuse(error, "unsupported sample rate");
      if (blockAlign != f.FrameBytes()) return Refuse(error, "inconsistent block size");
      format = f;
    } else if (id == "data") {
      if (!format) return Refuse(error, "data before format");
      TWaveData wave;
      wave.Format = *format;
      // A file cut short keeps the whole frames it has.
      const std::size_t usable = available - available % format->FrameBytes();
      const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + body);
      wave.Samples.assign(first, first + usable);
      return wave;
    }
    if (size > bytes.size() - body) break;
    // Chunks are padded to an even length that their size field does not count: a body at 100 with
    // size 3 puts the next header at 104.
    pos = body + size + (size & 1);
  }
  return Refuse(error, format ? "no data chunk" : "no format chunk");
}

std::optional<TWaveData> LoadWaveFile(const std::filesystem::path& file, std::string* error) {
  std::string bytes;
  if (ReadWholeFile(file, bytes) != TReadStatus::Ok) return Refuse(error, "cannot open " + file.string());
  return ParseWave(bytes, error);
}

std::string EncodeWave(const TWaveData& wave) {
  const TWaveFormat& f = wave.Format;
  const auto dataSize = static_cast<std::uint32_t>(wave.Samples.size());
  std::string out;
  out.reserve(44 + wave.Samples.size() + 1);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes but counts the pad byte: 3 data bytes give 40
  // in a file of 48.
  WriteLe(out, 36 + dataSize + (dataSize & 1), 4);
  out += "WAVEfmt ";
  WriteLe(out, 16, 4);
  WriteLe(out, FormatPcm, 2);
  WriteLe(out, f.Channels, 2);
  WriteLe(out, f.SampleRate, 4);
  WriteLe(out, f.SampleRate * f.FrameBytes(), 4);
  WriteLe(out, f.FrameBytes(), 2);
  WriteLe(out, f.BitsPerSample, 2);
  out += "data";
  WriteLe(out, dataSize, 4);
  out.append(reinterpret_cast<const char*>(wave.Samples.data()), wave.Samples.size());
  if (dataSize & 1) out.push_back('\0');
  return out;
}

const TWaveData& BuiltInNoticeSound() {
  static const TWaveData chime = MakeChime();
  return chime;
}

std::unique_ptr<TSoundOutput> MakeAlsaOutput() { return std::make_unique<TAlsaOutput>(); }

// ---------------------------------------------------------------------------------------------

TThreadedSoundPlayer::TThreadedSoundPlayer(TSoundOutputFactory outputs) : outputs_(std::move(outputs)) {}

TThreadedSoundPlayer::~TThreadedSoundPlayer() { Stop(); }

void TThreadedSoundPlayer::PlayFile(const std::filesystem::path& file, bool loop) {
  auto wave = LoadWaveFile(file);
  if (!wave) {
    Stop();  // the new sound replaces the old one even when it cannot be played
    return;
  }
  Start(std::make_shared<const TWaveData>(std::move(*wave)), loop);
}

void TThreadedSoundPlayer::PlayBuiltIn(bool loop) {
  // The chime is a static object, so the pointer gets a deleter that does nothing.
  Start(std::shared_ptr<const TWaveData>(&BuiltInNoticeSound(), [](const TWaveData*) {}), loop);
}

void TThreadedSoundPlayer::Stop() {
  std::unique_lock lock(mutex_);
  StopLocked(lock);
}

bool TThreadedSoundPlayer::IsPlaying() const {
  std::scoped_lock lock(mutex_);
  return playing_;
}

// Expects the lock held and returns with it held, but lets go of it during the join. It must not
// be called from the playing thread, which would then wait for itself.
void TThreadedSoundPlayer::StopLocked(std::unique_lock<std::mutex>& lock) {
  ++generation_;
  playing_ = false;
  std::thread running = std::move(thread_);
  if (running.joinable()) {
    // The playing thread takes the lock to test its generation; it must be free while we wait.
    lock.unlock();
    running.join();
    lock.lock();
  }
}

void TThreadedSoundPlayer::Start(std::shared_ptr<const TWaveData> wave, bool loop) {
  std::unique_lock lock(mutex_);
  StopLocked(lock);
  // Checked after the old sound has ended, so an empty wave still silences it. With no frames, a
  // looping Run would spin without ever testing its generation.
  if (wave->FrameCount() == 0) return;
  // StopLocked has already raised the number once to retire the old thread; this second step gives
  // the new one its own. From 4, the stop makes 5 and the new run gets 6.
  const std::uint64_t generation = ++generation_;
  playing_ = true;
  thread_ = std::thread([this, wave = std::move(wave), loop, generation] { Run(wave, loop, generation); });
}

void TThreadedSoundPlayer::Run(std::shared_ptr<const TWaveData> wave, bool loop, std::uint64_t generation) {
  const auto current = [&] {
    std::scoped_lock lock(mutex_);
    return generation_ == generation;
  };
  std::unique_ptr<TSoundOutput> output = outputs_ ? outputs_() : nullptr;
  bool stopped = false;
  if (output && output->Open(wave->Format)) {
    const std::size_t frameBytes = wave->Format.FrameBytes();
    // At 22050 Hz this is 1102 frames. The minimum of 1 keeps the loop below moving forward at
    // very low rates.
    const std::size_t chunk = std::max<std::size_t>(1, wave->Format.SampleRate * ChunkMilliseconds / 1000);
    const std::size_t frames = wave->FrameCount();
    do {
      for (std::size_t at = 0; at < frames; at += chunk) {
        if (!current()) {
          stopped = true;
          break;
        }
        if (!output->Write(wave->Samples.data() + at * frameBytes, std::min(chunk, frames - at))) {
          // A failed write also counts as stopped, so a loop does not go on without a working
          // device.
          stopped = true;
          break;
        }
      }
    } while (loop && !stopped);
    output->Close(!stopped);
  }
  std::scoped_lock lock(mutex_);
  // A run that has been replaced leaves playing_ alone, as StopLocked has already cleared it.
  if (generation_ == generation) playing_ = false;
}

}  // namespace arv
