// The speech layer: code-point ranges to UTF-16, the audio outputs (WAV bytes,
// full disks, pacing, the default output without a sound device) and the
// engine's voices and settings.
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <csignal>

#include "platform/uAudioOutput.h"
#include "platform/uSpeechEngine.h"
#include "platform/uSystemLibrary.h"
#include "support/qdTestSupport.h"

TEST(SpeechRange, CodePointsToUtf16) {
  const QString pair = QString::fromUcs4(U"\U00020000");  // two units, one code point
  const QString lone = QString(QChar(0xD800));
  const struct {
    QString Text;
    int Start, Count;
    bool Found;
    int Position, Length;
  } cases[] = {
      {QStringLiteral("hello world"), 6, 5, true, 6, 5},
      {QStringLiteral("你好") + pair + QStringLiteral("世界"), 3, 1, true, 4, 1},  // after the pair
      {QStringLiteral("你好") + pair + QStringLiteral("世界"), 2, 1, true, 2, 2},  // the pair itself
      {QStringLiteral("a") + lone + QStringLiteral("b"), 2, 1, true, 2, 1},        // a lone surrogate is one
      {lone + pair + QStringLiteral("x"), 2, 1, true, 3, 1},                       // lone high before a pair
      {QStringLiteral("abc"), 1, 10, true, 1, 2},                                  // cut at the end
      {QStringLiteral("abc"), -1, 2, true, 0, 1},                                  // cut at the start
      {QStringLiteral("abc"), 3, 1, false, 0, 0},                                  // past the end
      {QStringLiteral("abc"), 0, 0, false, 0, 0},                                  // nothing
      {QStringLiteral("abc"), -5, 3, false, 0, 0},
      {QString(), 0, 1, false, 0, 0},
  };
  for (const auto &c : cases) {
    int position = -1, length = -1;
    const bool found = CodePointRangeToUtf16(c.Text, c.Start, c.Count, &position, &length);
    EXPECT_EQ(found, c.Found) << c.Text.toStdString() << " " << c.Start;
    if (found && c.Found) {
      EXPECT_EQ(position, c.Position) << c.Text.toStdString() << " " << c.Start;
      EXPECT_EQ(length, c.Length) << c.Text.toStdString() << " " << c.Start;
    }
  }
}

// The synthesizer and the sound library are opened when first used; a
// missing library or function is a false with a reason that names it.
TEST(SpeechLibrary, OpenedOnFirstUse) {
  const struct {
    const char *Soname;
    const char *Function;
    bool Opens, Binds;
    const char *Named;  // in the reason, when it fails
  } cases[] = {
      {"libespeak-ng.so.1", "espeak_ng_Synthesize", true, true, ""},
      {"libpcaudio.so.0", "audio_object_write", true, true, ""},
      {"libespeak-ng.so.1", "espeak_no_such_function", true, false, "espeak_no_such_function"},
      {"libquenda-no-such-library.so.1", "anything", false, false, "libquenda-no-such-library.so.1"},
  };
  for (const auto &c : cases) {
    QString error;
    void *library = OpenSystemLibrary(c.Soname, &error);
    EXPECT_EQ(library != nullptr, c.Opens) << c.Soname;
    void (*function)() = nullptr;
    const bool binds = BindSystemFunction(library, c.Soname, c.Function, &function, &error);
    EXPECT_EQ(binds, c.Binds) << c.Function;
    EXPECT_EQ(function != nullptr, c.Binds) << c.Function;
    if (!c.Binds) {
      EXPECT_TRUE(error.contains(QLatin1String(c.Named))) << error.toStdString();
    }
  }
}

TEST(AudioOutput, WavFileBytes) {
  const QString path = qdtest::FreshDir(QStringLiteral("wav")) + QStringLiteral("/four.wav");
  auto out = CreateWavFileAudioOutput(path);
  ASSERT_TRUE(out->Open(8000));
  const int16_t samples[] = {0, 1000, -1000, 32767};
  ASSERT_TRUE(out->Write(samples, 2));
  ASSERT_TRUE(out->Write(samples + 2, 2));
  ASSERT_TRUE(out->Close());
  const QByteArray expected = QByteArray::fromHex(
      "52494646"          // RIFF
      "2c000000"          // 36 + 8 data bytes
      "57415645666d7420"  // WAVEfmt
      "10000000"          // format block of 16 bytes
      "0100"              // PCM
      "0100"              // one channel
      "401f0000"          // 8000 Hz
      "803e0000"          // 16000 bytes a second
      "0200"              // 2 bytes a frame
      "1000"              // 16 bits
      "64617461"          // data
      "08000000"          // 8 bytes
      "0000e80318fcff7f");
  EXPECT_EQ(qdtest::ReadBytes(path), expected);
}

TEST(AudioOutput, WavFileThatCannotBeWritten) {
  // A device that is always full: the header does not land.
  auto full = CreateWavFileAudioOutput(QStringLiteral("/dev/full"));
  EXPECT_FALSE(full->Open(22050));
  EXPECT_FALSE(full->Close());
  // A path the path layer refuses.
  EXPECT_FALSE(CreateWavFileAudioOutput(QStringLiteral("c:/x.wav"))->Open(22050));

  // A full disk (a file-size limit, in a child) during the speech: the write
  // and Close fail, the old file stays whole, and nothing is left beside it.
  const QString folder = qdtest::FreshDir(QStringLiteral("wavlimit"));
  const QString path = folder + QStringLiteral("/cut.wav");
  const QByteArray old(10000, 'o');
  qdtest::WriteBytes(path, old);
  const int result = qdtest::RunWithFileSizeLimit(4096, [&path] {
    auto out = CreateWavFileAudioOutput(path);
    if (!out->Open(22050)) {
      return 1;
    }
    const std::vector<int16_t> block(1000, 5);
    bool failed = false;
    for (int i = 0; i < 4 && !failed; ++i) {
      failed = !out->Write(block.data(), block.size());
    }
    if (!failed) {
      return 2;
    }
    if (out->Close()) {
      return 3;
    }
    return out->Write(block.data(), 1) ? 4 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(qdtest::ReadBytes(path), old);
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"cut.wav"});
  // Without the limit the same speech replaces it.
  auto out = CreateWavFileAudioOutput(path);
  ASSERT_TRUE(out->Open(22050));
  const std::vector<int16_t> block(1000, 5);
  ASSERT_TRUE(out->Write(block.data(), block.size()));
  ASSERT_TRUE(out->Close());
  const QByteArray bytes = qdtest::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44 + 2000);
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), 2000u);
}

TEST(AudioOutput, WavFileNeverBlocksOnAFifoNorWritesThroughALink) {
  const QString folder = qdtest::FreshDir(QStringLiteral("wavspecial"));
  const int16_t samples[] = {1, 2};
  // A FIFO without a reader: refused at once.
  EXPECT_FALSE(qdtest::ReturnsWithoutAReader(folder + QStringLiteral("/fifo.wav"), [&] {
    auto out = CreateWavFileAudioOutput(folder + QStringLiteral("/fifo.wav"));
    const bool opened = out->Open(8000);
    return out->Close() || opened;
  }));
  // A symbolic link: neither the file it names nor the link changes.
  const QString target = folder + QStringLiteral("/target.txt");
  qdtest::WriteBytes(target, "keep");
  ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/link.wav")));
  auto out = CreateWavFileAudioOutput(folder + QStringLiteral("/link.wav"));
  EXPECT_FALSE(out->Open(8000));
  EXPECT_FALSE(out->Write(samples, 2));
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(qdtest::ReadBytes(target), "keep");
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/link.wav")).isSymLink());
}

TEST(AudioOutput, SilentOutputs) {
  const std::vector<int16_t> tenth(2205, 100);  // 0.1 s at 22050 Hz
  auto instant = CreateSilentAudioOutput(false);
  ASSERT_TRUE(instant->Open(22050));
  for (int i = 0; i < 100; ++i) {  // ten seconds of sound, dropped at once
    ASSERT_TRUE(instant->Write(tenth.data(), tenth.size()));
  }
  EXPECT_TRUE(instant->Close());

  auto paced = CreateSilentAudioOutput(true);
  ASSERT_TRUE(paced->Open(22050));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(paced->Write(tenth.data(), tenth.size()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
  EXPECT_TRUE(paced->Close());
}

TEST(AudioOutput, DefaultOutputWithoutSoundDevice) {
  // Here there is no sound device: the default output still takes the
  // samples, at the pace of playback.
  auto out = CreateDefaultAudioOutput();
  ASSERT_TRUE(out->Open(22050));
  const std::vector<int16_t> block(441, 0);  // 20 ms
  EXPECT_TRUE(out->Write(block.data(), block.size()));
  out->Drain();
  EXPECT_TRUE(out->Close());
}

TEST(SpeechEngine, VoicesAndSettings) {
  QString error;
  ASSERT_TRUE(TSpeechEngine::Open(&error)) << error.toStdString();
  const std::vector<TSpeechVoiceInfo> voices = TSpeechEngine::Voices();
  ASSERT_FALSE(voices.empty());
  auto find = [&voices](const QString &id) {
    return std::any_of(voices.begin(), voices.end(), [&id](const TSpeechVoiceInfo &v) { return v.Id == id; });
  };
  EXPECT_TRUE(find(QStringLiteral("sit/cmn")));
  EXPECT_TRUE(find(QStringLiteral("gmw/en-US")));
  for (const TSpeechVoiceInfo &v : voices) {
    EXPECT_FALSE(v.Id.isEmpty());
    EXPECT_FALSE(v.Name.isEmpty()) << v.Id.toStdString();
  }
  // The default locale is a simplified-Chinese system.
  EXPECT_EQ(TSpeechEngine::DefaultVoiceId(), QStringLiteral("sit/cmn"));

  TSpeechEngine engine;
  EXPECT_EQ(engine.Voice(), QStringLiteral("sit/cmn"));
  EXPECT_TRUE(engine.SetVoice(QStringLiteral("GMW/EN-us")));
  EXPECT_EQ(engine.Voice(), QStringLiteral("gmw/en-US"));
  EXPECT_FALSE(engine.SetVoice(QStringLiteral("no/such-voice")));
  EXPECT_EQ(engine.Voice(), QStringLiteral("gmw/en-US"));
  EXPECT_EQ(engine.Rate(), 0);
  EXPECT_EQ(engine.Volume(), 100);
  engine.SetRate(11);
  EXPECT_EQ(engine.Rate(), 10);
  engine.SetRate(-30);
  EXPECT_EQ(engine.Rate(), -10);
  engine.SetVolume(101);
  EXPECT_EQ(engine.Volume(), 100);
  engine.SetVolume(-1);
  EXPECT_EQ(engine.Volume(), 0);
  EXPECT_FALSE(engine.Paused());
  engine.Pause();  // nothing to hold
  EXPECT_FALSE(engine.Paused());
}

TEST(SpeechEngine, EverySpeechEndsOnce) {
  ASSERT_TRUE(TSpeechEngine::Open());
  TSpeechEngine engine;
  engine.SetOutput([] { return CreateSilentAudioOutput(false); });
  std::vector<TSpeechEvent> first, second;
  auto into = [](std::vector<TSpeechEvent> &list) { return [&list](const TSpeechEvent &e) { list.push_back(e); }; };
  ASSERT_TRUE(engine.Speak(QStringLiteral("one two three"), into(first)));
  // A second speech ends the first; each still gets its End, and only one.
  ASSERT_TRUE(engine.Speak(QString(), into(second)));
  engine.Wait();
  auto ends = [](const std::vector<TSpeechEvent> &list) {
    return std::count_if(list.begin(), list.end(), [](const TSpeechEvent &e) { return e.Kind == TSpeechEvent::End; });
  };
  EXPECT_EQ(ends(first), 1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().Kind, TSpeechEvent::End);
  EXPECT_EQ(ends(second), 1);
  EXPECT_EQ(second.size(), 1u);  // nothing to say
}
