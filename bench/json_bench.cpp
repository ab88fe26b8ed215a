// Reading and writing a brand-like document of about 10 KB: a tree of design tokens with
// nested objects, strings, numbers and arrays.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zarn/json/reader.hpp"
#include "zarn/json/text_reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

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
