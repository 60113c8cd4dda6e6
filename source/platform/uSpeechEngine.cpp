// The speech engine over eSpeak NG in its synchronous mode: each speech runs
// espeak_Synth on a thread of its own, and the synthesizer's callback feeds
// the samples to the audio output and reports each word when the samples
// before it have been handed on.
#include "platform/uSpeechEngine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>

#include <espeak-ng/espeak_ng.h>

#include "platform/uCodePage.h"
#include "platform/uSystemLibrary.h"

// The state of one speech. The text and its code-point table are made by the
// owner before the thread starts; Aborted, Paused and Ended are guarded by
// gLock; the rest belongs to the speech thread.
struct TSpeechEngine::TJob {
  std::string Text;        // UTF-8, NUL and unspeakable characters written as blanks
  std::vector<int> Units;  // UTF-16 offset of each code point, then the text's length
  std::string Voice;
  int WordsPerMinute = 175;
  std::unique_ptr<TAudioOutput> Output;
  TEventSink Sink;
  std::atomic<int> Volume{100};
  bool Aborted = false;
  bool Paused = false;
  bool Ended = false;
  long long SamplesDone = 0;  // samples of the callbacks before the current one
  std::vector<int16_t> Scaled;
};

namespace {

// The synthesizer is process-wide. gLock guards the values below and the
// control fields of every job; gChanged wakes whoever waits on any of them.
std::mutex gLock;
std::condition_variable gChanged;
bool gOpened = false;
int gSampleRate = 22050;
std::vector<TSpeechVoiceInfo> gVoices;
bool gBusy = false;                       // a speech owns the synthesizer
TSpeechEngine::TJob *gCurrent = nullptr;  // that speech; read by its own thread only

// The synthesizer's functions, bound from its library when the engine is
// first opened (the library is not linked: most processes never speak).
// Written under gLock before gOpened is set, read-only after.
struct TEspeak {
  decltype(espeak_ng_InitializePath) *InitializePath = nullptr;
  decltype(espeak_ng_Initialize) *Initialize = nullptr;
  decltype(espeak_ng_ClearErrorContext) *ClearErrorContext = nullptr;
  decltype(espeak_ng_InitializeOutput) *InitializeOutput = nullptr;
  decltype(espeak_ng_GetStatusCodeMessage) *GetStatusCodeMessage = nullptr;
  decltype(espeak_ng_GetSampleRate) *GetSampleRate = nullptr;
  decltype(espeak_SetSynthCallback) *SetSynthCallback = nullptr;
  decltype(espeak_ListVoices) *ListVoices = nullptr;
  decltype(espeak_ng_SetVoiceByName) *SetVoiceByName = nullptr;
  decltype(espeak_ng_SetParameter) *SetParameter = nullptr;
  decltype(espeak_ng_Synthesize) *Synthesize = nullptr;
};
TEspeak gEspeak;

bool BindEspeak(QString *error) {
  static constexpr char Soname[] = "libespeak-ng.so.1";
  void *library = OpenSystemLibrary(Soname, error);
  return library != nullptr &&
         BindSystemFunction(library, Soname, "espeak_ng_InitializePath", &gEspeak.InitializePath, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_Initialize", &gEspeak.Initialize, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_ClearErrorContext", &gEspeak.ClearErrorContext, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_InitializeOutput", &gEspeak.InitializeOutput, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_GetStatusCodeMessage", &gEspeak.GetStatusCodeMessage, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_GetSampleRate", &gEspeak.GetSampleRate, error) &&
         BindSystemFunction(library, Soname, "espeak_SetSynthCallback", &gEspeak.SetSynthCallback, error) &&
         BindSystemFunction(library, Soname, "espeak_ListVoices", &gEspeak.ListVoices, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_SetVoiceByName", &gEspeak.SetVoiceByName, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_SetParameter", &gEspeak.SetParameter, error) &&
         BindSystemFunction(library, Soname, "espeak_ng_Synthesize", &gEspeak.Synthesize, error);
}

// The engine's voices for the system languages (primary language of the
// Windows language id).
struct TLanguageVoice {
  unsigned PrimaryLanguage;
  const char *Language;
};
constexpr TLanguageVoice SystemLanguageVoices[] = {
    {0x04, "cmn"}, {0x09, "en-us"}, {0x11, "ja"}, {0x12, "ko"}, {0x19, "ru"},
};

// Characters on which eSpeak NG 1.51 reads memory it has freed (each found
// alone, by scanning the Basic Multilingual Plane and the emoji); unassigned
// characters in a row do it too, and so do pairs of ordinary Armenian and
// Georgian letters, of Glagolitic and of private-use characters (those
// scripts are left out whole). All reach the synthesizer as blanks, which
// keeps every later position. Sorted ranges.
struct TCodePointRange {
  char32_t First, Last;
};
constexpr TCodePointRange UnspeakableCharacters[] = {
    {0x0530, 0x058F}, {0x0970, 0x0970}, {0x09E4, 0x09EF}, {0x09F2, 0x09F3}, {0x09F7, 0x09F9},    {0x09FB, 0x09FB},
    {0x09FD, 0x09FF}, {0x0A64, 0x0A6F}, {0x0A76, 0x0A77}, {0x0A7B, 0x0A7B}, {0x0A7E, 0x0A7F},    {0x0AE4, 0x0AF8},
    {0x0AFD, 0x0AFF}, {0x0B80, 0x0B80}, {0x0B84, 0x0B84}, {0x0B8B, 0x0B8C}, {0x0B96, 0x0B98},    {0x0B9B, 0x0B9B},
    {0x0B9D, 0x0B9D}, {0x0BA0, 0x0BA2}, {0x0BA6, 0x0BA7}, {0x0BAB, 0x0BAD}, {0x0BBA, 0x0BBC},    {0x0BC4, 0x0BC4},
    {0x0BD3, 0x0BD4}, {0x0BDA, 0x0BEF}, {0x0BFB, 0x0BFF}, {0x0C80, 0x0C80}, {0x0C84, 0x0C84},    {0x0CC5, 0x0CC5},
    {0x0CCE, 0x0CD2}, {0x0CE6, 0x0CEF}, {0x0CFD, 0x0D01}, {0x0D04, 0x0D04}, {0x0D0D, 0x0D0D},    {0x0D45, 0x0D45},
    {0x0D49, 0x0D49}, {0x0D52, 0x0D52}, {0x0D55, 0x0D56}, {0x0D5B, 0x0D5B}, {0x0D5E, 0x0D5F},    {0x0D62, 0x0D62},
    {0x0D66, 0x0D6F}, {0x0DC7, 0x0DC9}, {0x0DCB, 0x0DCD}, {0x0DD5, 0x0DD5}, {0x0DD7, 0x0DD7},    {0x0DE2, 0x0DF1},
    {0x0DF5, 0x0DF9}, {0x0DFB, 0x0DFF}, {0x10A0, 0x10FF}, {0x1180, 0x11A7}, {0x11C3, 0x11FF},    {0x1C90, 0x1CBF},
    {0x2C00, 0x2C5F}, {0x2D00, 0x2D2F}, {0xE000, 0xF8FF}, {0xFB13, 0xFB17}, {0xF0000, 0x10FFFF},
};

bool IsUnspeakable(char32_t c) {
  if (QChar::category(c) == QChar::Other_NotAssigned) {
    return true;
  }
  const auto *end = std::end(UnspeakableCharacters);
  const auto *range = std::lower_bound(std::begin(UnspeakableCharacters), end, c,
                                       [](const TCodePointRange &r, char32_t v) { return r.Last < v; });
  return range != end && range->First <= c;
}

constexpr int NormalWordsPerMinute = 175;

// Rate -10..10 to words per minute: every 10 steps three times as fast, as
// the voices of the system speech interface do, within the engine's range.
int WordsPerMinute(int rate) {
  const double wpm = NormalWordsPerMinute * std::pow(3.0, rate / 10.0);
  return std::clamp(int(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

// The UTF-16 offset of each code point of text, then its length; a pair is
// one code point, and so is a lone surrogate. *spoken, when given, gets the
// text as the synthesizer takes it: one code point for each of text's.
std::vector<int> CodePointUnits(const QString &text, QString *spoken = nullptr) {
  std::vector<int> units;
  units.reserve(size_t(text.size()) + 1);
  for (int i = 0; i < text.size(); ++i) {
    units.push_back(i);
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    if (spoken != nullptr) {
      const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
      if (c == 0 || IsUnspeakable(c)) {
        *spoken += QLatin1Char(' ');
      } else {
        *spoken += text[i];
        if (pair) {
          *spoken += text[i + 1];
        }
      }
    }
    if (pair) {
      ++i;
    }
  }
  units.push_back(int(text.size()));
  return units;
}

bool UnitsOfRange(const std::vector<int> &units, int start, int count, int *position, int *length) {
  const int points = int(units.size()) - 1;
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (count <= 0 || start >= points) {
    return false;
  }
  const int end = count > points - start ? points : start + count;
  *position = units[size_t(start)];
  *length = units[size_t(end)] - *position;
  return true;
}

void Deliver(TSpeechEngine::TJob *job, const TSpeechEvent &event) {
  try {
    job->Sink(event);
  } catch (...) {
    // The sink's failure is its own; the speech goes on.
  }
}

// Waits while the speech is held; false once it was stopped.
bool GoOn(TSpeechEngine::TJob *job) {
  std::unique_lock<std::mutex> lock(gLock);
  gChanged.wait(lock, [job] { return !job->Paused || job->Aborted; });
  return !job->Aborted;
}

bool Play(TSpeechEngine::TJob *job, const short *samples, long long count) {
  if (count <= 0) {
    return true;
  }
  if (!GoOn(job)) {
    return false;
  }
  const int volume = job->Volume.load();
  job->Scaled.resize(size_t(count));
  for (long long i = 0; i < count; ++i) {
    job->Scaled[size_t(i)] = int16_t(samples[i] * volume / 100);
  }
  return job->Output->Write(job->Scaled.data(), size_t(count));
}

// Samples arrive in blocks with the events inside them; an event's sample
// number counts from the start of the speech.
int SynthCallback(short *wav, int count, espeak_EVENT *events) {
  TSpeechEngine::TJob *job = gCurrent;
  if (job == nullptr) {
    return 1;
  }
  if (wav == nullptr || count < 0) {
    count = 0;
  }
  long long done = 0;
  for (espeak_EVENT *e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    if (e->type != espeakEVENT_WORD) {
      continue;
    }
    const long long at = std::clamp<long long>(e->sample - job->SamplesDone, done, count);
    if (!Play(job, wav + done, at - done)) {
      return 1;
    }
    done = at;
    TSpeechEvent word;
    word.Kind = TSpeechEvent::Word;
    if (!UnitsOfRange(job->Units, e->text_position - 1, e->length, &word.Position, &word.Length)) {
      continue;
    }
    if (!GoOn(job)) {
      return 1;
    }
    Deliver(job, word);
  }
  if (!Play(job, wav + done, count - done)) {
    return 1;
  }
  job->SamplesDone += count;
  return GoOn(job) ? 0 : 1;
}

void RunSpeech(std::shared_ptr<TSpeechEngine::TJob> job) {
  int sampleRate = 0;
  {
    std::unique_lock<std::mutex> lock(gLock);
    gChanged.wait(lock, [&job] { return !gBusy || job->Aborted; });
    if (!job->Aborted) {
      gBusy = true;
      gCurrent = job.get();
      sampleRate = gSampleRate;
    }
  }
  if (sampleRate > 0) {
    if (job->Output->Open(sampleRate)) {
      gEspeak.SetVoiceByName(job->Voice.c_str());
      gEspeak.SetParameter(espeakRATE, job->WordsPerMinute, 0);
      gEspeak.SetParameter(espeakVOLUME, 100, 0);  // loudness is applied to the samples
      gEspeak.Synthesize(job->Text.c_str(), job->Text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         nullptr);
      bool stopped;
      {
        std::lock_guard<std::mutex> lock(gLock);
        stopped = job->Aborted;
      }
      if (stopped) {
        job->Output->Flush();
      } else {
        job->Output->Drain();
      }
    }
    job->Output->Close();
  }
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gCurrent == job.get()) {
      gBusy = false;
      gCurrent = nullptr;
    }
    job->Paused = false;
    job->Ended = true;
  }
  gChanged.notify_all();
  TSpeechEvent end;
  end.Kind = TSpeechEvent::End;
  Deliver(job.get(), end);
}

}  // namespace

bool CodePointRangeToUtf16(const QString &text, int start, int count, int *position, int *length) {
  return UnitsOfRange(CodePointUnits(text), start, count, position, length);
}

bool TSpeechEngine::Open(QString *error) {
  std::lock_guard<std::mutex> lock(gLock);
  if (gOpened) {
    return true;
  }
  if (!BindEspeak(error)) {
    return false;
  }
  gEspeak.InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = gEspeak.Initialize(&context);
  if (context != nullptr) {
    gEspeak.ClearErrorContext(&context);
  }
  if (status == ENS_OK) {
    status = gEspeak.InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  }
  if (status != ENS_OK) {
    if (error != nullptr) {
      char message[256] = {};
      gEspeak.GetStatusCodeMessage(status, message, sizeof message);
      *error = QString::fromUtf8(message);
    }
    return false;
  }
  gSampleRate = gEspeak.GetSampleRate();
  gEspeak.SetSynthCallback(&SynthCallback);
  gVoices.clear();
  for (const espeak_VOICE **v = gEspeak.ListVoices(nullptr); v != nullptr && *v != nullptr; ++v) {
    TSpeechVoiceInfo info;
    info.Id = QString::fromUtf8((*v)->identifier);
    info.Name = QString::fromUtf8((*v)->name);
    // languages: a priority byte, then the name, for each language
    if ((*v)->languages != nullptr && (*v)->languages[0] != 0) {
      info.Language = QString::fromUtf8((*v)->languages + 1);
    }
    info.Gender = (*v)->gender;
    info.Age = (*v)->age;
    gVoices.push_back(info);
  }
  gOpened = true;
  return true;
}

std::vector<TSpeechVoiceInfo> TSpeechEngine::Voices() {
  std::lock_guard<std::mutex> lock(gLock);
  return gVoices;
}

QString TSpeechEngine::DefaultVoiceId() {
  const std::vector<TSpeechVoiceInfo> voices = Voices();
  const unsigned primary = SystemLocale().LanguageId & 0x3FF;
  QString wanted = QStringLiteral("en");
  for (const TLanguageVoice &row : SystemLanguageVoices) {
    if (row.PrimaryLanguage == primary) {
      wanted = QLatin1String(row.Language);
    }
  }
  for (const QString &language : {wanted, QStringLiteral("en")}) {
    for (const TSpeechVoiceInfo &v : voices) {
      if (v.Language.compare(language, Qt::CaseInsensitive) == 0) {
        return v.Id;
      }
    }
  }
  return voices.empty() ? QString() : voices.front().Id;
}

TSpeechEngine::TSpeechEngine() : FVoice(DefaultVoiceId()) {}

TSpeechEngine::~TSpeechEngine() {
  Stop();
  if (FThread.joinable()) {
    FThread.join();
  }
}

bool TSpeechEngine::SetVoice(const QString &id) {
  for (const TSpeechVoiceInfo &v : Voices()) {
    if (v.Id.compare(id, Qt::CaseInsensitive) == 0) {
      FVoice = v.Id;
      return true;
    }
  }
  return false;
}

void TSpeechEngine::SetRate(int rate) {
  FRate = std::clamp(rate, -10, 10);
}

void TSpeechEngine::SetVolume(int volume) {
  FVolume = std::clamp(volume, 0, 100);
  if (FJob) {
    FJob->Volume.store(FVolume);
  }
}

void TSpeechEngine::SetOutput(TOutputFactory factory) {
  FOutput = std::move(factory);
}

bool TSpeechEngine::Speak(const QString &text, TEventSink sink) {
  Stop();
  if (FThread.joinable()) {
    FThread.join();
  }
  FJob.reset();
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gOpened) {
      return false;
    }
  }
  auto job = std::make_shared<TJob>();
  QString spoken;
  job->Units = CodePointUnits(text, &spoken);
  const QByteArray utf8 = EncodeCodePage(spoken, CodePages::UTF8);
  job->Text.assign(utf8.constData(), size_t(utf8.size()));
  job->Voice = FVoice.toStdString();
  job->WordsPerMinute = WordsPerMinute(FRate);
  job->Output = FOutput ? FOutput() : nullptr;
  if (!job->Output) {
    job->Output = CreateDefaultAudioOutput();
  }
  job->Sink = std::move(sink);
  job->Volume.store(FVolume);
  try {
    FThread = std::thread(RunSpeech, job);
  } catch (const std::system_error &) {
    return false;
  }
  FJob = std::move(job);
  return true;
}

void TSpeechEngine::Pause() {
  std::lock_guard<std::mutex> lock(gLock);
  if (FJob && !FJob->Ended) {
    FJob->Paused = true;
  }
}

void TSpeechEngine::Resume() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (FJob) {
      FJob->Paused = false;
    }
  }
  gChanged.notify_all();
}

bool TSpeechEngine::Paused() const {
  std::lock_guard<std::mutex> lock(gLock);
  return FJob && FJob->Paused && !FJob->Ended;
}

void TSpeechEngine::Stop() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (FJob) {
      FJob->Aborted = true;
    }
  }
  gChanged.notify_all();
}

void TSpeechEngine::Wait() {
  Resume();
  if (FThread.joinable()) {
    FThread.join();
  }
}
