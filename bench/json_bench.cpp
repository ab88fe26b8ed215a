// Reading and writing a brand-like document of about 10 KB: a tree of design tokens with
// nested objects, strings, numbers and arrays. Then hostile request bodies: an object whose keys
// were chosen to collide in a hash index, and a 2 MiB array of small numbers, whose peak heap
// use is reported (every allocation of this program is counted).

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "zarn/json/reader.hpp"
#include "zarn/json/text_reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

// Heap in use and its high-water mark, for the memory figures.
std::atomic<std::size_t> g_heap_in_use{0};
std::atomic<std::size_t> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_heap_in_use += malloc_usable_size(p);
  std::size_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  g_heap_in_use -= malloc_usable_size(p);
  std::free(p);
}

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using zarn::json::Array;
using zarn::json::Object;
using zarn::json::Value;

std::string hex_colour(int seed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  unsigned v = static_cast<unsigned>(seed) * 2654435761u;
  for (int i = 0; i < 6; ++i, v >>= 4) out += kDigits[v & 0xF];
  return out;
}

Value colour_scale(const std::string& name, int seed) {
  Object scale;
  for (int step : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900}) {
    scale.set(std::to_string(step),
              Object{{"value", hex_colour(seed * 31 + step)},
                     {"description", name + " " + std::to_string(step) + ", for surfaces"}});
  }
  return scale;
}

Value brand_document() {
  Object colours;
  const char* palette[] = {"primary", "secondary", "accent", "neutral",
                           "success", "warning",   "danger", "info"};
  for (int i = 0; i < 8; ++i) colours.set(palette[i], colour_scale(palette[i], i));

  Array scale;
  for (int i = 0; i < 8; ++i) {
    scale.push_back(Object{{"name", "step-" + std::to_string(i)},
                           {"size", 12.0 * (1 + i * 0.25)},
                           {"lineHeight", 1.2 + i * 0.05},
                           {"weight", 400 + (i % 3) * 100}});
  }
  Array spacing;
  for (int i = 0; i < 12; ++i) spacing.push_back(i * 4);

  Array principles;
  for (const char* p : {"Say what the product does, then stop.", "Prefer verbs to nouns.",
                        "Write for the tired reader at the end of the day.",
                        "Numbers as digits; units spelled out once.",
                        "Never \"click here\": name the place the link goes."}) {
    principles.push_back(p);
  }

  Object components;
  for (const char* c : {"button", "card", "input", "badge", "dialog", "menu", "tabs", "toast"}) {
    components.set(c, Object{{"radius", 6.5},
                             {"padding", Array{8, 16}},
                             {"background", "{color.primary.500}"},
                             {"states", Object{{"hover", Object{{"opacity", 0.92}}},
                                               {"disabled", Object{{"opacity", 0.4}}}}},
                             {"notes", "Keep the label short; café-style menus use é and ü."}});
  }

  Array examples;
  for (int i = 0; i < 12; ++i) {
    examples.push_back(Object{
        {"id", "example-" + std::to_string(i)},
        {"headline", "Plan the week in one quiet screen, number " + std::to_string(i)},
        {"body", "Short paragraphs, one idea each.\nA second line with \"quotes\" and a tab\t."},
        {"score", 0.5 + i / 16.0}});
  }

  return Object{
      {"schemaVersion", "zarn-brand/0.1"},
      {"identity", Object{{"name", "Example Brand"},
                          {"tagline", "Quiet tools for loud ideas"},
                          {"founded", 2019},
                          {"public", true},
                          {"parent", nullptr}}},
      {"tokens", Object{{"color", std::move(colours)},
                        {"typography", Object{{"fontFamily", "Inter, system-ui, sans-serif"},
                                              {"scale", std::move(scale)}}},
                        {"spacing", std::move(spacing)},
                        {"radius", Object{{"sm", 2}, {"md", 6.5}, {"lg", 12}}}}},
      {"voice", Object{{"tone", "plain"}, {"principles", std::move(principles)}}},
      {"components", std::move(components)},
      {"surfaces", Array{"web", "email", "slides", "print", "social"}},
      {"examples", std::move(examples)},
      {"meta",
       Object{{"authors", Array{"Zarn Design Team"}}, {"revision", 42}, {"ratio", 1.6180339887}}},
  };
}

const std::string& document_text() {
  static const std::string text = zarn::json::to_compact(brand_document());
  return text;
}

const Value& document_value() {
  static const Value value = brand_document();
  return value;
}

void BM_Parse(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = zarn::json::parse(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse);

void BM_ParseLocated(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = zarn::json::parse_located(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLocated);

void BM_SkipWithTextReader(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    zarn::json::TextReader reader(text);
    if (!reader.skip_value() || !reader.finish()) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkipWithTextReader);

void BM_WriteCompact(benchmark::State& state) {
  const Value& value = document_value();
  std::string out;
  for (auto _ : state) {
    out.clear();
    zarn::json::write_compact(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteCompact);

void BM_WriteIndented(benchmark::State& state) {
  const Value& value = document_value();
  std::string out;
  for (auto _ : state) {
    out.clear();
    zarn::json::write_indented(value, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteIndented);

// The indented document written again as a string, as a tool's reply carries it in its text
// item: dense in quotes and line breaks.
void BM_WriteDocumentAsString(benchmark::State& state) {
  const std::string text = zarn::json::to_indented(document_value());
  std::string out;
  for (auto _ : state) {
    out.clear();
    zarn::json::write_string(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteDocumentAsString);

// An object of 150,000 short keys, about 1.7 MB of text. Colliding: keys whose std::hash
// values all fall in the first 2^14 slots of a 2^20-slot table, one cluster that an unseeded,
// linearly probed index walks from its start for every key. Ordinary: the first 150,000 keys of
// the same form, for the cost of a body of that size.
std::string many_keys_text(bool colliding) {
  constexpr std::size_t kKeys = 150'000;
  constexpr std::size_t kSlotMask = (std::size_t{1} << 20) - 1;
  constexpr std::size_t kWindow = std::size_t{1} << 14;
  std::string out = "{";
  std::size_t found = 0;
  for (std::size_t i = 0; found < kKeys; ++i) {
    const std::string key = "k" + std::to_string(i);
    if (colliding && (std::hash<std::string_view>{}(key)&kSlotMask) >= kWindow) continue;
    if (found++ != 0) out += ',';
    out += '"' + key + "\":0";
  }
  out += '}';
  return out;
}

void BM_ParseManyKeys(benchmark::State& state) {
  const bool colliding = state.range(0) != 0;
  static const std::string texts[] = {many_keys_text(false), many_keys_text(true)};
  const std::string& text = texts[colliding ? 1 : 0];
  state.SetLabel(colliding ? "colliding" : "ordinary");
  for (auto _ : state) {
    auto v = zarn::json::parse(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseManyKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The largest request body, all of it one array of one-digit numbers: [1,1,...,1].
const std::string& flat_array_text() {
  static const std::string text = [] {
    constexpr std::size_t kBody = 2 * 1024 * 1024;
    std::string out = "[1";
    while (out.size() + 3 <= kBody) out += ",1";
    out += ']';
    return out;
  }();
  return text;
}

void BM_ParseFlatArray(benchmark::State& state) {
  const std::string& text = flat_array_text();
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_heap_in_use.load();
    g_heap_peak = before;
    auto v = zarn::json::parse_located(text);
    if (!v) std::abort();
    benchmark::DoNotOptimize(v);
    peak = g_heap_peak.load() - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Heap taken by the parse at its highest, beyond the text itself, and per byte of text.
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseFlatArray)->Unit(benchmark::kMillisecond);

// The largest request body made of small objects: [{"k0":0,...,"k16":0},...]. Its tree takes
// many small blocks, which a thread's heap keeps once they are freed.
const std::string& object_array_text() {
  static const std::string text = [] {
    constexpr std::size_t kBody = 2 * 1024 * 1024;
    std::string item = "{";
    for (int k = 0; k < 17; ++k) item += (k == 0 ? "\"k" : ",\"k") + std::to_string(k) + "\":0";
    item += '}';
    std::string out = "[" + item;
    while (out.size() + item.size() + 2 <= kBody) out += ',' + item;
    out += ']';
    return out;
  }();
  return text;
}

// Parses and frees the tree, as a request does; the time and the peak heap of the parse alone,
// and the time to free the tree, are reported apart.
void BM_ParseObjectArray(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& text = object_array_text();
  std::size_t peak = 0;
  Clock::duration parsing{};
  Clock::duration freeing{};
  for (auto _ : state) {
    const std::size_t before = g_heap_in_use.load();
    g_heap_peak = before;
    const auto start = Clock::now();
    {
      auto v = zarn::json::parse(text);
      if (!v) std::abort();
      benchmark::DoNotOptimize(v);
      peak = g_heap_peak.load() - before;
      parsing += Clock::now() - start;
    }
    freeing += Clock::now() - start;
  }
  freeing -= parsing;
  const auto per_run = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["parse_ms"] = per_run(parsing);
  state.counters["free_ms"] = per_run(freeing);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_ParseObjectArray)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::printf("document: %zu bytes compact, %zu bytes indented\n", document_text().size(),
              zarn::json::to_indented(document_value()).size());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
