// Speech outputs: the sound device through pcaudiolib (PulseAudio or ALSA,
// whichever answers), WAV files, and silent outputs.
#include "platform/uAudioOutput.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <pcaudiolib/audio.h>

#include "platform/uPath.h"
#include "platform/uSystemLibrary.h"

namespace {

using TClock = std::chrono::steady_clock;

// When the sound handed on so far ends playing. Write waits until no more
// than Lead of it is still ahead, so that the words reported with the sound
// keep to the playback; after a pause (nothing handed on) it starts again
// from now.
class TPlaybackClock {
 public:
  explicit TPlaybackClock(TClock::duration lead) : FLead(lead) {}
  void Start(int sampleRate) {
    FRate = sampleRate > 0 ? sampleRate : 1;
    FEnd = TClock::now();
  }
  void Played(size_t count) {
    FEnd = std::max(FEnd, TClock::now()) +
           std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(double(count) / FRate));
    std::this_thread::sleep_until(FEnd - FLead);
  }

 private:
  TClock::duration FLead;
  int FRate = 1;
  TClock::time_point FEnd;
};

// Drops samples, at once or when they would have played.
class TSilentOutput final : public TAudioOutput {
 public:
  explicit TSilentOutput(bool realTime) : FRealTime(realTime) {}
  bool Open(int sampleRate) override {
    FClock.Start(sampleRate);
    return true;
  }
  bool Write(const int16_t *, size_t count) override {
    if (FRealTime) {
      FClock.Played(count);
    }
    return true;
  }
  void Drain() override {}
  void Flush() override {}
  bool Close() override { return true; }

 private:
  bool FRealTime;
  TPlaybackClock FClock{TClock::duration::zero()};
};

// The sound library's functions, bound when a device output is first
// opened (the library is not linked: most processes never play sound).
struct TPcaudio {
  decltype(create_audio_device_object) *CreateDevice = nullptr;
  decltype(audio_object_open) *Open = nullptr;
  decltype(audio_object_destroy) *Destroy = nullptr;
  decltype(audio_object_write) *Write = nullptr;
  decltype(audio_object_drain) *Drain = nullptr;
  decltype(audio_object_flush) *Flush = nullptr;
  decltype(audio_object_close) *Close = nullptr;
};

// The bound functions, or nullptr where the library cannot be loaded.
const TPcaudio *Pcaudio() {
  static const TPcaudio *const bound = []() -> const TPcaudio * {
    static constexpr char Soname[] = "libpcaudio.so.0";
    static TPcaudio functions;
    void *library = OpenSystemLibrary(Soname, nullptr);
    const bool ok =
        library != nullptr &&
        BindSystemFunction(library, Soname, "create_audio_device_object", &functions.CreateDevice, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_open", &functions.Open, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_destroy", &functions.Destroy, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_write", &functions.Write, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_drain", &functions.Drain, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_flush", &functions.Flush, nullptr) &&
        BindSystemFunction(library, Soname, "audio_object_close", &functions.Close, nullptr);
    return ok ? &functions : nullptr;
  }();
  return bound;
}

// The sound device; when none can be opened (or the sound library is
// missing), a silent output in real time.
// The device is kept a little ahead of playback, never its whole buffer:
// words are reported about that much before they are heard, and a pause
// lets about that much play out.
class TDefaultOutput final : public TAudioOutput {
 public:
  ~TDefaultOutput() override { Close(); }
  bool Open(int sampleRate) override {
    Close();
    FPcaudio = Pcaudio();
    FDevice = FPcaudio != nullptr ? FPcaudio->CreateDevice(nullptr, "Quenda", "Text to speech") : nullptr;
    if (FDevice != nullptr && FPcaudio->Open(FDevice, AUDIO_OBJECT_FORMAT_S16LE, uint32_t(sampleRate), 1) == 0) {
      FClock.Start(sampleRate);
      return true;
    }
    if (FDevice != nullptr) {
      FPcaudio->Destroy(FDevice);
      FDevice = nullptr;
    }
    FSilent = std::make_unique<TSilentOutput>(true);
    return FSilent->Open(sampleRate);
  }
  bool Write(const int16_t *samples, size_t count) override {
    if (FSilent) {
      return FSilent->Write(samples, count);
    }
    if (FDevice == nullptr || FPcaudio->Write(FDevice, samples, count * sizeof(int16_t)) != 0) {
      return false;
    }
    FClock.Played(count);
    return true;
  }
  void Drain() override {
    if (FDevice != nullptr) {
      FPcaudio->Drain(FDevice);
    }
  }
  void Flush() override {
    if (FDevice != nullptr) {
      FPcaudio->Flush(FDevice);
    }
  }
  bool Close() override {
    if (FDevice != nullptr) {
      FPcaudio->Close(FDevice);
      FPcaudio->Destroy(FDevice);
      FDevice = nullptr;
    }
    FSilent.reset();
    return true;
  }

 private:
  const TPcaudio *FPcaudio = nullptr;  // set while FDevice is
  audio_object *FDevice = nullptr;
  std::unique_ptr<TSilentOutput> FSilent;
  TPlaybackClock FClock{std::chrono::milliseconds(150)};
};

// RIFF WAV: written beside the target through the save primitive (a FIFO,
// device or symbolic link in the way is refused, never written through), the
// header's two sizes patched at the end, then renamed over the target; a
// speech that cannot be written whole leaves the old file as it was.
class TWavFileOutput final : public TAudioOutput {
 public:
  explicit TWavFileOutput(const QString &path) : FSaver(path, SaveOptions()) {}
  bool Open(int sampleRate) override {
    FRate = sampleRate;
    FOk = FSaver.Open() && FSaver.Write(Header());
    return FOk;
  }
  bool Write(const int16_t *samples, size_t count) override {
    // A RIFF file counts its bytes in 32 bits.
    if (!FOk || count > (0xFFFFFFFFu - 36 - FDataBytes) / 2) {
      FOk = false;
      return false;
    }
    QByteArray bytes(qsizetype(count * 2), Qt::Uninitialized);
    for (size_t i = 0; i < count; ++i) {
      qToLittleEndian<int16_t>(samples[i], bytes.data() + 2 * i);
    }
    FOk = FSaver.Write(bytes);
    if (FOk) {
      FDataBytes += quint32(bytes.size());
    }
    return FOk;
  }
  void Drain() override {}
  void Flush() override {}
  bool Close() override {
    if (FClosed) {
      return FOk;
    }
    FClosed = true;
    FOk = FOk && FSaver.WriteAt(0, Header()) && FSaver.Commit();
    if (!FOk) {
      FSaver.Discard();
    }
    return FOk;
  }

 private:
  static Path::TSaveOptions SaveOptions() {
    Path::TSaveOptions options;
    options.SpecialFiles = false;
    options.FollowLink = false;
    return options;
  }
  QByteArray Header() const {
    char h[44];
    auto put32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    auto put16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    memcpy(h, "RIFF", 4);
    put32(4, 36 + FDataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);  // size of the format block
    put16(20, 1);   // PCM
    put16(22, 1);   // one channel
    put32(24, quint32(FRate));
    put32(28, quint32(FRate) * 2);  // bytes per second
    put16(32, 2);                   // bytes per frame
    put16(34, 16);                  // bits per sample
    memcpy(h + 36, "data", 4);
    put32(40, FDataBytes);
    return QByteArray(h, sizeof h);
  }

  Path::TFileSaver FSaver;
  int FRate = 0;
  quint32 FDataBytes = 0;
  bool FOk = false;
  bool FClosed = false;
};

}  // namespace

std::unique_ptr<TAudioOutput> CreateDefaultAudioOutput() {
  return std::make_unique<TDefaultOutput>();
}

std::unique_ptr<TAudioOutput> CreateWavFileAudioOutput(const QString &path) {
  return std::make_unique<TWavFileOutput>(path);
}

std::unique_ptr<TAudioOutput> CreateSilentAudioOutput(bool realTime) {
  return std::make_unique<TSilentOutput>(realTime);
}
