// Macro bodies prepared once for every expansion of a run.
//
// A body is scanned once and every invocation in it classified. Whatever does not depend on
// the invocation being expanded is worked out then: an unknown name is already its echo, and
// an invoked macro whose expansion invokes no macro in turn (a leaf) is folded in, its
// references to parameters replaced by the values the body passes it. A leaf body can never
// reach itself again, so its expansion needs no recursion bookkeeping, only the depth check;
// and a chain of macros that ends in text is written at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expander/parameters.h"
#include "expander/resolution.h"
#include "macros/macro.h"

namespace folixa {

struct CompiledBody {
  struct Step {
    enum class Kind : std::uint8_t {
      kText,        // bytes for the output
      kMessage,     // a report for the console
      kInvocation,  // an invocation carried out when the body runs: never an echo, which is
                    // text already
    };
    Kind kind = Kind::kText;
    bool newline = false;   // kText: the bytes hold a newline, to be converted
    Resolution resolution;  // kInvocation: what the name resolves to
    std::string_view text;  // kText, kMessage: what to write; kInvocation: the name
    const ListaParametros* valores = nullptr;  // kInvocation: null after ";"
  };
  std::vector<Step> steps;
  // How many macros deep the folded-in expansions nest below this body's own.
  std::uint32_t depth = 0;
  // Invokes no macro when it runs: nothing can reach this body again while it runs.
  bool leaf = true;
  std::vector<std::unique_ptr<ListaParametros>> lists;  // owned here, pointed to by steps
  std::string joined;  // runs of text that follow one another, joined into one step each

  // A leaf that writes nothing but text and the values of the invocation: its text as the
  // output takes it (CR LF already), and where each value goes. It is written with one look
  // at the room left in the output, straight from these bytes.
  struct Stencil {
    struct Hole {
      std::uint32_t at;         // where in the text the value goes
      std::uint32_t value;      // which value, from 0
      std::string_view nombre;  // the reference's name, echoed when there is no such value
    };
    std::string text;
    std::vector<Hole> holes;
    std::size_t echoes = 0;  // what the holes write when every one of them is echoed
  };
  std::unique_ptr<Stencil> stencil;  // null for every other body
};

// Prepares macro `index`, and first every macro that its body invokes and that is not
// prepared yet, so that those which are leaves can be folded in. The bodies must outlive
// what is prepared: steps view them.
void prepare_bodies(const ListaMacros& lista_macros,
                    std::vector<std::unique_ptr<CompiledBody>>& prepared, std::uint32_t index);

}  // namespace folixa
