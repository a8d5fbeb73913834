// A text analysed whole: what the scan found in it, in order, every invocation with what its
// name resolves to. The prepared bodies of the expansion and the checker's model of a body are
// both built from it; pages, which may be far larger, are walked by the scan itself, which
// reports the same records one at a time.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "expander/parameters.h"
#include "expander/resolution.h"
#include "expander/scanner.h"
#include "macros/macro.h"

namespace folixa {

struct AnalysedText {
  struct Element {
    enum class Kind : std::uint8_t { kText, kMalformed, kInvocation };
    Kind kind = Kind::kText;
    std::string_view text;    // kText: the bytes to copy
    Malformed malformed{};    // kMalformed
    Invocation invocation{};  // kInvocation: its values point into `lists`
    Resolution resolution;    // kInvocation
  };
  std::vector<Element> elements;
  std::vector<std::unique_ptr<ListaParametros>> lists;  // the values of every list, kept
};

// Analyses `text`, which must outlive the result: every element views it.
AnalysedText analyse(std::string_view text, const ListaMacros& lista_macros);

}  // namespace folixa
