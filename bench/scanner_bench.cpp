// The scanner's inner loops, and the macro index against walking the list.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expander/procesa.h"
#include "macros/loader.h"
#include "textio/byte_stream.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace {

using namespace folixa;

// Returns a null source for every name, so the expansions timed here read no included files.
class NoIncludes final : public IncludeFiles {
 public:
  std::unique_ptr<ByteSource> open(std::string_view /*name*/) override { return nullptr; }
};

// Builds a macro list from text in memory. The first line is added here, so callers pass only
// definitions; what the load writes to the console lands in a local sink and is dropped.
ListaMacros load(const std::string& file) {
  StringSink ignored;
  Console consola(ignored);
  MemorySource source("#vorne file#\n" + file);
  TextReader reader(source);
  return carga_macros(reader, consola);
}

// Everything is built before the timed loop, and one Expansion serves all iterations. Both outputs
// go to null sinks, and the rate reported counts the bytes of `text`, not those written.
void expand(benchmark::State& state, const ListaMacros& lista, const std::string& text) {
  NullSink sink;
  NullSink console_sink;
  TextWriter destino(sink);
  Console consola(console_sink);
  NoIncludes includes;
  const FixedClock reloj({2000, 5, 5});
  Expansion expansion(destino, lista, consola, reloj, includes);
  for (auto _ : state) procesa(expansion, text, nullptr);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_PlainText(benchmark::State& state) {
  std::string text;
  while (text.size() < (8U << 20))
    text += "<p class=\"c1\">lorem ipsum dolor, item of the list.</p>\n";
  const ListaMacros none = load("");
  expand(state, none, text);
}
BENCHMARK(BM_PlainText);

// Each line calls enl twice, once with changing arguments and once with fixed ones, and enl's body
// calls sep, so a line takes four macro calls.
void BM_DenseInvocations(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < (4U << 20); ++i) {
    text += "<li>@enl{page" + std::to_string(i) + ".html,Title " + std::to_string(i) +
            "} @enl{a.html,b}</li>\n";
  }
  const ListaMacros lista = load(
      "@macro enl\n@pars 2\n<a href=\"@par1;\">@par2;</a>@sep;\n@end macro\n"
      "@macro sep\n&middot;\n@end macro\n");
  expand(state, lista, text);
}
BENCHMARK(BM_DenseInvocations);

std::string many_macros(int count) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    file += "@macro m" + std::to_string(i) + "\n<" + std::to_string(i) + ">\n@end macro\n";
  }
  return file;
}

// 1024 names spread over the whole list.
std::vector<std::string> sample_names(int count) {
  std::vector<std::string> names;
  // 7919 shares no factor with the list sizes used, so names repeat only after `count` steps: with
  // 1000 the picks run m0, m919, m838, and the last 24 of the 1024 repeat the first.
  for (int i = 0; i < 1024; ++i) names.push_back("m" + std::to_string((i * 7919) % count));
  return names;
}

// Finding every macro of a name through the index costs the same at any list size...
void BM_LookupIndexed(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const ListaMacros lista = load(many_macros(count));
  const std::vector<std::string> names = sample_names(count);
  std::size_t next = 0;
  for (auto _ : state) {
    // The mask wraps `next` over the 1024 sampled names, so it must change with their number,
    // which has to stay a power of two.
    std::uint32_t found = lista.first_named(names[next++ & 1023]);
    for (; found != ListaMacros::kNone; found = lista.next_same_name(found)) {
      benchmark::DoNotOptimize(found);
    }
  }
}
BENCHMARK(BM_LookupIndexed)->Arg(1000)->Arg(10000)->Arg(100000);

// ...where walking the list from its head, comparing every name, grows with it.
void BM_LookupWalkingTheList(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const ListaMacros lista = load(many_macros(count));
  const std::vector<std::string> names = sample_names(count);
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& name = names[next++ & 1023];
    for (const _macro& macro : lista.in_file_order()) {
      // No break on a match: like the indexed loop, this one visits every macro of the name, so
      // each lookup walks the full list.
      if (macro.nombre == name) benchmark::DoNotOptimize(&macro);
    }
  }
}
BENCHMARK(BM_LookupWalkingTheList)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_WriterLineEnds(benchmark::State& state) {
  std::string text;
  while (text.size() < (8U << 20))
    text += "a line of some seventy bytes of ordinary html text here.\n";
  NullSink sink;
  TextWriter writer(sink);
  for (auto _ : state) writer.write(text);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriterLineEnds);

}  // namespace

BENCHMARK_MAIN();
