// JSON: reading and writing a 5 MiB document (a book catalogue of the shape
// the reader stores) with our tree and with nlohmann-json on the same text.
#include <benchmark/benchmark.h>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "common/JSON.h"

namespace {

constexpr size_t DocumentSize = 5 * 1024 * 1024;

// Books with their chapters: objects, lists, texts with escapes and
// non-ASCII letters, integers, floats and literals, about 5 MiB of UTF-8.
const std::string &Document() {
  static const std::string text = [] {
    std::string out = "[";
    for (int book = 0; out.size() < DocumentSize; ++book) {
      if (book > 0) {
        out += ',';
      }
      out += "{\"id\":\"" + std::to_string(1000003 * book) + "\",\"title\":\"\xe5\xb0\x8f\xe8\xaf\xb4 " +
             std::to_string(book) + "\",\"author\":\"Writer \\\"" + std::to_string(book % 97) +
             "\\\"\",\"isover\":" + (book % 3 == 0 ? "true" : "false") + ",\"score\":" + std::to_string(book % 10) +
             "." + std::to_string(book % 7) + "5,\"cover\":null,\"chapters\":[";
      for (int chapter = 0; chapter < 40; ++chapter) {
        if (chapter > 0) {
          out += ',';
        }
        out += "{\"url\":\"http:\\/\\/example.com\\/book\\/" + std::to_string(book) + "\\/" + std::to_string(chapter) +
               ".html\",\"name\":\"\xe7\xac\xac" + std::to_string(chapter + 1) +
               "\xe7\xab\xa0\\t\\u00e9\",\"index\":" + std::to_string(chapter) +
               ",\"read\":" + (chapter % 2 ? "1" : "0") + "}";
      }
      out += "]}";
    }
    out += "]";
    return out;
  }();
  return text;
}

const QString &DocumentText() {
  static const QString text = QString::fromStdString(Document());
  return text;
}

void BM_JsonParse_Quenda(benchmark::State &state) {
  const QString &text = DocumentText();
  for (auto _ : state) {
    std::unique_ptr<TJSONarray> root = ParseJSON(text);
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}
BENCHMARK(BM_JsonParse_Quenda)->Unit(benchmark::kMillisecond);

// The same from the UTF-8 bytes, as a file read would start.
void BM_JsonParseUtf8_Quenda(benchmark::State &state) {
  const std::string &bytes = Document();
  for (auto _ : state) {
    std::unique_ptr<TJSONarray> root = ParseJSON(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_JsonParseUtf8_Quenda)->Unit(benchmark::kMillisecond);

void BM_JsonParse_Nlohmann(benchmark::State &state) {
  const std::string &bytes = Document();
  for (auto _ : state) {
    nlohmann::json root = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_JsonParse_Nlohmann)->Unit(benchmark::kMillisecond);

void BM_JsonWrite_Quenda(benchmark::State &state) {
  std::unique_ptr<TJSONarray> root = ParseJSON(DocumentText());
  size_t written = 0;
  for (auto _ : state) {
    const QByteArray text = root->Text();
    written = static_cast<size_t>(text.size());
    benchmark::DoNotOptimize(text.constData());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_JsonWrite_Quenda)->Unit(benchmark::kMillisecond);

void BM_JsonWrite_Nlohmann(benchmark::State &state) {
  const nlohmann::json root = nlohmann::json::parse(Document());
  size_t written = 0;
  for (auto _ : state) {
    // ASCII output with \u escapes, as our writer makes.
    const std::string text = root.dump(-1, ' ', true);
    written = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_JsonWrite_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
