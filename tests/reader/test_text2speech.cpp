// Reading aloud without a sound device: the voice's state and change event,
// Chinese and English word events with their positions, stop and pause,
// rate and volume, speech written to WAV files, and reading a page.
#include <sys/resource.h>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "reader/uText2Speech.h"
#include "support/qdTestSupport.h"

namespace {

using namespace std::chrono_literals;

const QString ChineseVoice = QStringLiteral("sit/cmn");
const QString EnglishVoice = QStringLiteral("gmw/en-US");
const QString EnglishText = QStringLiteral("Reading books aloud helps tired eyes.");

// Plays the main window: every notification lets ProcessEvents run on this
// thread.
class TPump {
 public:
  TText2Speech::TNotify Notify() {
    return [this] {
      std::lock_guard<std::mutex> lock(FLock);
      ++FPending;
      FSignal.notify_all();
    };
  }
  // Processes events until done() holds; false after ten seconds without it.
  bool Until(TText2Speech &speech, const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      std::unique_lock<std::mutex> lock(FLock);
      if (!FSignal.wait_until(lock, deadline, [this] { return FPending > 0; })) {
        return false;
      }
      FPending = 0;
      lock.unlock();
      speech.ProcessEvents();
    }
    return true;
  }
  bool UntilEnd(TText2Speech &speech) {
    return Until(speech, [&speech] { return speech.State() != ssSpeaking; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FSignal;
  int FPending = 0;
};

struct TWord {
  int Position, Length;
  QString Text;
  bool operator==(const TWord &o) const { return Position == o.Position && Length == o.Length && Text == o.Text; }
};
void PrintTo(const TWord &w, std::ostream *os) {
  *os << w.Position << "+" << w.Length << " " << w.Text.toStdString();
}

// A voice that keeps the words it reaches and counts its change events.
class TRecordingSpeech : public TText2Speech {
 public:
  TRecordingSpeech() {
    SetOnChange([this](TText2Speech &sender) { Changes.push_back(sender.State()); });
  }
  std::vector<TWord> Words;
  std::vector<int> Changes;  // the state at each change event

 protected:
  void SpokenWord(int Position, int Length) override {
    Words.push_back({Position, Length, Text().mid(Position, Length)});
  }
};

// An output that holds the speech thread at its first block until the test
// opens it, and records what reached it.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Writes = 0;
  long long Samples = 0;
  bool Drained = false, Flushed = false;

  void Release() {
    std::lock_guard<std::mutex> lock(Lock);
    Open = true;
    Changed.notify_all();
  }
  bool WaitWrites(int count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(Lock);
    return Changed.wait_for(lock, timeout, [&] { return Writes >= count; });
  }
};

class TGateOutput : public TAudioOutput {
 public:
  explicit TGateOutput(std::shared_ptr<TGate> gate) : FGate(std::move(gate)) {}
  bool Open(int) override { return true; }
  bool Write(const int16_t *, size_t count) override {
    std::unique_lock<std::mutex> lock(FGate->Lock);
    ++FGate->Writes;
    FGate->Samples += static_cast<long long>(count);
    FGate->Changed.notify_all();
    FGate->Changed.wait(lock, [this] { return FGate->Open; });
    return true;
  }
  void Drain() override {
    std::lock_guard<std::mutex> lock(FGate->Lock);
    FGate->Drained = true;
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(FGate->Lock);
    FGate->Flushed = true;
  }
  bool Close() override { return true; }

 private:
  std::shared_ptr<TGate> FGate;
};

void Silent(TText2Speech &speech) {
  speech.Voice()->SetOutput([] { return CreateSilentAudioOutput(false); });
}

void ToGate(TText2Speech &speech, const std::shared_ptr<TGate> &gate) {
  speech.Voice()->SetOutput([gate] { return std::make_unique<TGateOutput>(gate); });
}

// The samples of a WAV file that our writer made (44-byte header, mono,
// 16 bits), checked against its header.
std::vector<int16_t> ReadWav(const QString &path, int *rate) {
  const QByteArray bytes = qdtest::ReadBytes(path);
  std::vector<int16_t> samples;
  if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ") {
    ADD_FAILURE() << "not a WAV file: " << path.toStdString();
    return samples;
  }
  const char *h = bytes.constData();
  EXPECT_EQ(qFromLittleEndian<quint32>(h + 4), quint32(bytes.size() - 8));
  EXPECT_EQ(qFromLittleEndian<quint16>(h + 20), 1);   // PCM
  EXPECT_EQ(qFromLittleEndian<quint16>(h + 22), 1);   // mono
  EXPECT_EQ(qFromLittleEndian<quint16>(h + 34), 16);  // bits
  EXPECT_EQ(bytes.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(qFromLittleEndian<quint32>(h + 40), quint32(bytes.size() - 44));
  *rate = int(qFromLittleEndian<quint32>(h + 24));
  for (qsizetype i = 44; i + 1 < bytes.size(); i += 2) {
    samples.push_back(qFromLittleEndian<qint16>(h + i));
  }
  return samples;
}

double Rms(const std::vector<int16_t> &samples) {
  double sum = 0;
  for (int16_t s : samples) {
    sum += double(s) * s;
  }
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// Speaks text into a WAV file and waits for the end.
std::vector<int16_t> SpeakToWav(TText2Speech &speech, TPump &pump, const QString &text, const QString &name,
                                int *rate) {
  const QString path = qdtest::FreshDir(QStringLiteral("speech-") + name) + QStringLiteral("/speech.wav");
  speech.Voice()->SetOutput([path] { return CreateWavFileAudioOutput(path); });
  speech.Init(pump.Notify());
  EXPECT_TRUE(speech.Speak(text, SPF_ASYNC));
  EXPECT_TRUE(pump.UntilEnd(speech));
  return ReadWav(path, rate);
}

}  // namespace

// First, while this process has not opened the speech engine yet.
TEST(Text2Speech, InitFailsWithoutSpeechData) {
  const QString empty = qdtest::FreshDir(QStringLiteral("no-espeak-data"));
  QDir().mkpath(empty + QStringLiteral("/espeak-ng-data"));
  const QByteArray old = qgetenv("ESPEAK_DATA_PATH");
  qputenv("ESPEAK_DATA_PATH", empty.toLocal8Bit());
  auto restore = [&old] {
    if (old.isNull()) {
      qunsetenv("ESPEAK_DATA_PATH");
    } else {
      qputenv("ESPEAK_DATA_PATH", old);
    }
  };
  TText2Speech speech;
  if (speech.Init()) {
    restore();
    GTEST_SKIP() << "the speech engine was opened by an earlier test of this process";
  }
  EXPECT_EQ(speech.ErrorText(), QStringLiteral("Error creating voice comobject!"));
  EXPECT_EQ(speech.Voice(), nullptr);
  EXPECT_FALSE(speech.Speak(QStringLiteral("x"), SPF_ASYNC));
  std::vector<TSpeechVoiceInfo> voices;
  EXPECT_FALSE(speech.GetVoices(voices));
  EXPECT_TRUE(voices.empty());
  restore();
  // A later try finds the data.
  EXPECT_TRUE(speech.Init());
  EXPECT_NE(speech.Voice(), nullptr);
}

TEST(Text2Speech, RateAndVolumeAreClamped) {
  TText2Speech speech;
  EXPECT_EQ(speech.GetRate(), 45);
  EXPECT_EQ(speech.GetVolume(), 50);
  EXPECT_EQ(speech.State(), ssIdle);
  // Values set before the voice exists are kept and applied by Init.
  speech.SetRate(100);
  speech.SetVolume(80);
  ASSERT_TRUE(speech.Init());
  EXPECT_EQ(speech.Voice()->Rate(), 10);
  EXPECT_EQ(speech.Voice()->Volume(), 80);
  const struct {
    int Value, Stored, VoiceRate;
  } rates[] = {{45, 45, -1}, {0, 0, -10}, {50, 50, 0}, {100, 100, 10}, {150, 100, 10}, {-5, 0, -10}, {99, 99, 9}};
  for (const auto &r : rates) {
    speech.SetRate(r.Value);
    EXPECT_EQ(speech.GetRate(), r.Stored) << r.Value;
    EXPECT_EQ(speech.Voice()->Rate(), r.VoiceRate) << r.Value;
  }
  const struct { int Value, Stored; } volumes[] = {{50, 50}, {0, 0}, {100, 100}, {150, 100}, {-1, 0}};
  for (const auto &v : volumes) {
    speech.SetVolume(v.Value);
    EXPECT_EQ(speech.GetVolume(), v.Stored) << v.Value;
    EXPECT_EQ(speech.Voice()->Volume(), v.Stored) << v.Value;
  }
}

TEST(Text2Speech, VoicesAndAttributes) {
  TWeb2Speech speech;
  const std::vector<TSpeechVoiceInfo> &voices = speech.GetVoices();
  ASSERT_FALSE(voices.empty());
  const size_t count = voices.size();
  EXPECT_EQ(speech.GetVoices().size(), count);  // refilled, not added to
  std::vector<TSpeechVoiceInfo> more;
  ASSERT_TRUE(speech.GetVoices(more));
  EXPECT_EQ(more.size(), count);
  const auto chinese =
      std::find_if(voices.begin(), voices.end(), [](const TSpeechVoiceInfo &v) { return v.Id == ChineseVoice; });
  ASSERT_NE(chinese, voices.end());
  const struct {
    const char *Name;
    QString Value;
  } attributes[] = {{"id", ChineseVoice},
                    {"ID", ChineseVoice},
                    {"Id", ChineseVoice},
                    {"language", QStringLiteral("cmn")},
                    {"Gender", QStringLiteral("Male")},
                    {"name", chinese->Name},
                    {"Age", QString()},
                    {"Vendor", QString()}};
  for (const auto &a : attributes) {
    EXPECT_EQ(TText2Speech::GetVoiceAttribute(&*chinese, QLatin1String(a.Name)), a.Value) << a.Name;
  }
  EXPECT_EQ(TText2Speech::GetVoiceAttribute(nullptr, QStringLiteral("id")), QString());
}

TEST(Text2Speech, ChineseWordsInOrder) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  EXPECT_EQ(speech.Voice()->Voice(), ChineseVoice);  // the system is Chinese
  // U+20000 takes two UTF-16 units: the words after it move by one.
  const QString ext = QString::fromUcs4(U"\U00020000");
  const QString text = QStringLiteral("你好") + ext + QStringLiteral("世界。我们读书。");
  ASSERT_TRUE(speech.Speak(text, SPF_ASYNC));
  EXPECT_EQ(speech.State(), ssSpeaking);
  ASSERT_TRUE(pump.UntilEnd(speech));
  const std::vector<TWord> expected = {
      {0, 1, QStringLiteral("你")}, {1, 1, QStringLiteral("好")}, {2, 2, ext},
      {4, 1, QStringLiteral("世")}, {5, 1, QStringLiteral("界")}, {7, 1, QStringLiteral("我")},
      {8, 1, QStringLiteral("们")}, {9, 1, QStringLiteral("读")}, {10, 1, QStringLiteral("书")}};
  EXPECT_EQ(speech.Words, expected);
  EXPECT_EQ(speech.State(), ssIdle);
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssIdle}));
}

TEST(Text2Speech, CharactersTheSynthesizerCannotTakeAreSkipped) {
  // U+0D00, unassigned characters in a row, and pairs of Georgian, Armenian,
  // Glagolitic or private-use characters make the synthesizer read freed
  // memory: it hears blanks there, and the words after keep their places.
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  const QString text = QStringLiteral("你好") + QChar(0x0D00) + QStringLiteral("世界") + QChar(0x0CFA) + QChar(0x0EFF) +
                       QStringLiteral("。读书") + QChar(0x1C9C) + QChar(0x1C9C) + QChar(0x10DC) + QChar(0x10DC) +
                       QChar(0x058D) + QChar(0xFF20) + QChar(0x2C2E) + QChar(0x0573) + QChar(0xE8E8) + QChar(0xE8A8);
  ASSERT_TRUE(speech.Speak(text, SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  const std::vector<TWord> expected = {{0, 1, QStringLiteral("你")}, {1, 1, QStringLiteral("好")},
                                       {3, 1, QStringLiteral("世")}, {4, 1, QStringLiteral("界")},
                                       {8, 1, QStringLiteral("读")}, {9, 1, QStringLiteral("书")}};
  EXPECT_EQ(speech.Words, expected);
}

TEST(Text2Speech, EnglishWordsInOrder) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  ASSERT_TRUE(speech.Speak(EnglishText + QStringLiteral(" Quiet rooms welcome patient readers."), SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  const std::vector<TWord> expected = {
      {0, 7, QStringLiteral("Reading")},  {8, 5, QStringLiteral("books")},   {14, 5, QStringLiteral("aloud")},
      {20, 5, QStringLiteral("helps")},   {26, 5, QStringLiteral("tired")},  {32, 4, QStringLiteral("eyes")},
      {38, 5, QStringLiteral("Quiet")},   {44, 5, QStringLiteral("rooms")},  {50, 7, QStringLiteral("welcome")},
      {58, 7, QStringLiteral("patient")}, {66, 7, QStringLiteral("readers")}};
  EXPECT_EQ(speech.Words, expected);
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssIdle}));
}

TEST(Text2Speech, StopEndsTheSpeechOnce) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  // Stop when idle does nothing.
  speech.Stop();
  EXPECT_EQ(speech.State(), ssIdle);
  EXPECT_TRUE(speech.Changes.empty());

  auto gate = std::make_shared<TGate>();
  ToGate(speech, gate);
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  ASSERT_TRUE(speech.Speak(EnglishText, SPF_ASYNC));
  ASSERT_TRUE(gate->WaitWrites(1, 10s));  // the first block is being played
  speech.Stop();
  EXPECT_EQ(speech.State(), ssStopped);
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssStopped}));
  gate->Release();
  speech.Voice()->Wait();  // the end of the stopped speech has been queued
  speech.ProcessEvents();
  EXPECT_EQ(speech.State(), ssStopped);  // and fired no second change
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssStopped}));
  EXPECT_EQ(gate->Writes, 1);
  EXPECT_TRUE(gate->Flushed);
  EXPECT_FALSE(gate->Drained);
  EXPECT_LE(speech.Words.size(), 1u);

  // The voice speaks again afterwards.
  Silent(speech);
  speech.Words.clear();
  ASSERT_TRUE(speech.Speak(QStringLiteral("Quiet rooms."), SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(speech.Words.size(), 2u);
  EXPECT_EQ(speech.State(), ssIdle);
}

TEST(Text2Speech, PauseHoldsAndResumeGoesOn) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  // The whole speech without pausing, for comparison.
  auto whole = std::make_shared<TGate>();
  whole->Release();
  ToGate(speech, whole);
  ASSERT_TRUE(speech.Speak(EnglishText, SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  const std::vector<TWord> words = speech.Words;
  ASSERT_EQ(words.size(), 6u);

  speech.Words.clear();
  auto gate = std::make_shared<TGate>();
  ToGate(speech, gate);
  ASSERT_TRUE(speech.Speak(EnglishText, SPF_ASYNC));
  ASSERT_TRUE(gate->WaitWrites(1, 10s));
  speech.Pause();
  EXPECT_TRUE(speech.Paused());
  gate->Release();
  // Held: no further block reaches the output.
  EXPECT_FALSE(gate->WaitWrites(2, 150ms));
  EXPECT_EQ(speech.State(), ssSpeaking);
  speech.Resume();
  EXPECT_FALSE(speech.Paused());
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(speech.Words, words);
  // The synthesizer's output varies by a few samples from run to run.
  EXPECT_NEAR(double(gate->Samples), double(whole->Samples), whole->Samples * 0.01);
  EXPECT_TRUE(gate->Drained);
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssIdle, ssSpeaking, ssIdle}));
}

TEST(Text2Speech, ANewSpeechDropsTheEventsOfTheOldOne) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  ASSERT_TRUE(speech.Speak(EnglishText, SPF_ASYNC));
  speech.Voice()->Wait();  // all its events wait, unprocessed
  ASSERT_TRUE(speech.Speak(QStringLiteral("Quiet rooms."), SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(speech.Words, (std::vector<TWord>{{0, 5, QStringLiteral("Quiet")}, {6, 5, QStringLiteral("rooms")}}));
  EXPECT_EQ(speech.Changes, (std::vector<int>{ssSpeaking, ssSpeaking, ssIdle}));
}

TEST(Text2Speech, SpeakWithoutAsyncWaitsForTheEnd) {
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init());  // no notification
  Silent(speech);
  ASSERT_TRUE(speech.Speak(QStringLiteral("你好"), 0));
  EXPECT_EQ(speech.State(), ssSpeaking);  // until its events are processed
  speech.ProcessEvents();
  EXPECT_EQ(speech.Words.size(), 2u);
  EXPECT_EQ(speech.State(), ssIdle);
}

TEST(Text2Speech, RaisingCallbacks) {
  // A notification that raises loses nothing: the events are queued first.
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init([] { throw std::runtime_error("notify"); }));
  Silent(speech);
  ASSERT_TRUE(speech.Speak(QStringLiteral("你好"), 0));
  // A change event that raises leaves the state changed and the rest queued.
  speech.SetOnChange([](TText2Speech &sender) {
    if (sender.State() == ssIdle) {
      throw std::runtime_error("change");
    }
  });
  EXPECT_THROW(speech.ProcessEvents(), std::runtime_error);
  EXPECT_EQ(speech.State(), ssIdle);
  EXPECT_EQ(speech.Words.size(), 2u);
  speech.ProcessEvents();
}

TEST(Text2Speech, SpeechWrittenToWav) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TText2Speech speech;
  ASSERT_TRUE(speech.Init());
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  int rate = 0;
  const std::vector<int16_t> normal = SpeakToWav(speech, pump, EnglishText, QStringLiteral("normal"), &rate);
  EXPECT_EQ(rate, 22050);
  // Six words at the default rate: between one and six seconds, and loud.
  EXPECT_GT(normal.size(), size_t(rate));
  EXPECT_LT(normal.size(), size_t(6 * rate));
  const int peak = std::abs(*std::max_element(
      normal.begin(), normal.end(), [](int16_t a, int16_t b) { return std::abs(int(a)) < std::abs(int(b)); }));
  EXPECT_GT(peak, 3000);
  EXPECT_GT(Rms(normal), 300.0);

  // The fastest rate is shorter; volume 0 is silent.
  speech.SetRate(100);
  const std::vector<int16_t> fast = SpeakToWav(speech, pump, EnglishText, QStringLiteral("fast"), &rate);
  EXPECT_LT(fast.size() * 3, normal.size() * 2);
  speech.SetRate(45);
  speech.SetVolume(0);
  const std::vector<int16_t> silent = SpeakToWav(speech, pump, EnglishText, QStringLiteral("silent"), &rate);
  EXPECT_NEAR(double(silent.size()), double(normal.size()), normal.size() * 0.01);
  EXPECT_EQ(Rms(silent), 0.0);
  // Half the volume (25 against the default 50) is half the loudness.
  speech.SetVolume(25);
  const std::vector<int16_t> quarter = SpeakToWav(speech, pump, EnglishText, QStringLiteral("quarter"), &rate);
  EXPECT_NEAR(Rms(quarter) * 2, Rms(normal), Rms(normal) * 0.02);
}

TEST(Text2Speech, WavFileThatCannotBeWrittenEndsTheSpeech) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TRecordingSpeech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  speech.Voice()->SetOutput([] { return CreateWavFileAudioOutput(QStringLiteral("/dev/full")); });
  ASSERT_TRUE(speech.Speak(EnglishText, SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_TRUE(speech.Words.empty());
  EXPECT_EQ(speech.State(), ssIdle);

  // A disk that fills up during the speech: it ends where the file stopped
  // growing, and the file spoken earlier stays whole.
  const QString path = qdtest::FreshDir(QStringLiteral("speech-full")) + QStringLiteral("/speech.wav");
  const QByteArray earlier(50000, 'e');
  qdtest::WriteBytes(path, earlier);
  speech.Voice()->SetOutput([path] { return CreateWavFileAudioOutput(path); });
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 16384;  // about a third of a second
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool spoken = speech.Speak(EnglishText, 0);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(spoken);
  speech.ProcessEvents();
  EXPECT_EQ(speech.State(), ssIdle);
  EXPECT_GE(speech.Words.size(), 1u);
  EXPECT_LT(speech.Words.size(), 3u);
  EXPECT_EQ(qdtest::ReadBytes(path), earlier);
  EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"speech.wav"});
}

namespace {

// The page being read: its text, and the highlights asked of it.
class TFakePage : public TSpeechPage {
 public:
  struct TLog {
    std::vector<TWord> Highlights;
  };
  TFakePage(QString text, std::shared_ptr<TLog> log, bool readable = true)
      : FText(std::move(text)), FLog(std::move(log)), FReadable(readable) {}
  bool ReadText(QString &Text) override {
    if (FReadable) {
      Text = FText;
    }
    return FReadable;
  }
  void Highlight(int Position, int Length, const QString &Word) override {
    FLog->Highlights.push_back({Position, Length, Word});
  }

 private:
  QString FText;
  std::shared_ptr<TLog> FLog;
  bool FReadable;
};

}  // namespace

TEST(Web2Speech, ReadsAPageAndHighlightsItsWords) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TWeb2Speech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  QObject browser, other;
  auto log = std::make_shared<TFakePage::TLog>();
  // Positions count in the text without CR, LF and TAB.
  ASSERT_TRUE(
      speech.SpeakPage(&browser, std::make_unique<TFakePage>(QStringLiteral("你好\r\n世界\t读书"), log), SPF_ASYNC));
  EXPECT_EQ(speech.PageText(), QStringLiteral("你好世界读书"));
  EXPECT_EQ(speech.Browser(), &browser);
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(log->Highlights, (std::vector<TWord>{{0, 1, QStringLiteral("你")},
                                                 {1, 1, QStringLiteral("好")},
                                                 {2, 1, QStringLiteral("世")},
                                                 {3, 1, QStringLiteral("界")},
                                                 {4, 1, QStringLiteral("读")},
                                                 {5, 1, QStringLiteral("书")}}));

  // An element whose text cannot be read changes nothing.
  EXPECT_FALSE(speech.SpeakElement(&other, std::make_unique<TFakePage>(QString(), log, false), SPF_ASYNC));
  EXPECT_EQ(speech.Browser(), &browser);
  EXPECT_EQ(speech.PageText(), QStringLiteral("你好世界读书"));
  EXPECT_EQ(speech.State(), ssIdle);

  // A word that occurs twice is shown where it is spoken each time; the
  // voice hears a blank between the lines, the page counts none.
  log->Highlights.clear();
  ASSERT_TRUE(speech.Voice()->SetVoice(EnglishVoice));
  ASSERT_TRUE(speech.SpeakElement(&other, std::make_unique<TFakePage>(QStringLiteral("Books help.\nBooks heal."), log),
                                  SPF_ASYNC));
  EXPECT_EQ(speech.Browser(), &other);
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(log->Highlights, (std::vector<TWord>{{0, 5, QStringLiteral("Books")},
                                                 {6, 4, QStringLiteral("help")},
                                                 {11, 5, QStringLiteral("Books")},
                                                 {17, 4, QStringLiteral("heal")}}));
}

TEST(Web2Speech, WithoutABrowserTheSpeechStops) {
  TPump pump;  // outlives the speech, whose thread notifies it
  TWeb2Speech speech;
  ASSERT_TRUE(speech.Init(pump.Notify()));
  Silent(speech);
  // A bare SpeakText reads no browser: its first event stops it.
  ASSERT_TRUE(speech.SpeakText(QStringLiteral("你好世界"), SPF_ASYNC));
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(speech.State(), ssStopped);

  // A browser destroyed while its page is read stops the speech too.
  auto log = std::make_shared<TFakePage::TLog>();
  auto browser = std::make_unique<QObject>();
  auto gate = std::make_shared<TGate>();
  ToGate(speech, gate);
  ASSERT_TRUE(speech.SpeakPage(browser.get(), std::make_unique<TFakePage>(QStringLiteral("你好世界"), log), SPF_ASYNC));
  ASSERT_TRUE(gate->WaitWrites(1, 10s));
  browser.reset();
  EXPECT_EQ(speech.Browser(), nullptr);
  gate->Release();
  ASSERT_TRUE(pump.UntilEnd(speech));
  EXPECT_EQ(speech.State(), ssStopped);
  EXPECT_TRUE(log->Highlights.empty());
}
