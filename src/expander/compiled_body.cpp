#include "expander/compiled_body.h"

#include <algorithm>
#include <unordered_set>

#include "expander/resolution.h"
#include "expander/scanner.h"
#include "textio/messages.h"

namespace folixa {

namespace {

using Step = CompiledBody::Step;

// A body folds in invoked leaves only while it stays this small: a chain of macros that
// each invoke the next twice would otherwise double at every level.
constexpr std::size_t kMaxFoldedSteps = 256;

constexpr std::string_view kAt = "@";
constexpr std::string_view kSemicolon = ";";

bool has_newline(std::string_view text) {
  return text.find('\n') != std::string_view::npos;
}

// A body as scanned: its runs of text, its malformed invocations and its invocations, each
// classified, in order.
struct Scanned {
  struct Piece {
    enum class Kind : std::uint8_t { kText, kMalformed, kInvocation };
    Kind kind = Kind::kText;
    std::string_view text;  // kText: the bytes; kInvocation: the name
    Resolution resolution;
    const ListaParametros* list = nullptr;
  };
  std::vector<Piece> pieces;
  std::vector<std::unique_ptr<ListaParametros>> lists;
};

class BodyScan {
 public:
  BodyScan(const ListaMacros& lista_macros, Scanned& scanned)
      : lista_macros_(lista_macros), scanned_(scanned) {}
  void text(std::string_view run) {
    scanned_.pieces.push_back({Scanned::Piece::Kind::kText, run, {}, nullptr});
  }
  void malformed(const Malformed& /*what*/) {
    scanned_.pieces.push_back({Scanned::Piece::Kind::kMalformed, {}, {}, nullptr});
  }
  void invocation(std::string_view nombre, const ListaParametros* list, const char* /*end*/) {
    const ListaParametros* kept = nullptr;
    if (list != nullptr) {
      scanned_.lists.push_back(std::make_unique<ListaParametros>(*list));
      kept = scanned_.lists.back().get();
    }
    scanned_.pieces.push_back(
        {Scanned::Piece::Kind::kInvocation, nombre, classify(lista_macros_, nombre), kept});
  }

 private:
  const ListaMacros& lista_macros_;
  Scanned& scanned_;
};

Scanned scan_body(const ListaMacros& lista_macros, std::string_view contenido) {
  Scanned scanned;
  BodyScan visitor(lista_macros, scanned);
  ListaParametros list_storage;
  scan(contenido, list_storage, visitor);
  return scanned;
}

// Builds a prepared body from its scan, folding in what the prepared bodies allow.
class Folder {
 public:
  Folder(const ListaMacros& lista_macros,
         const std::vector<std::unique_ptr<CompiledBody>>& prepared, CompiledBody& body)
      : lista_macros_(lista_macros), prepared_(prepared), body_(body) {}

  void piece(const Scanned::Piece& piece) {
    switch (piece.kind) {
      case Scanned::Piece::Kind::kText:
        text(piece.text, has_newline(piece.text));
        return;
      case Scanned::Piece::Kind::kMalformed:
        add({Step::Kind::kMessage, false, 0, ListaMacros::kNone, messages::kMalformedInvocation,
             nullptr});
        return;
      case Scanned::Piece::Kind::kInvocation:
        invocation(piece);
        return;
    }
  }

 private:
  void add(const Step& step) { body_.steps.push_back(step); }

  // Runs that touch in memory (around an "@@") become one.
  void text(std::string_view run, bool newline) {
    if (run.empty()) return;
    auto& steps = body_.steps;
    if (!steps.empty() && steps.back().kind == Step::Kind::kText &&
        steps.back().text.data() + steps.back().text.size() == run.data()) {
      steps.back().text = {steps.back().text.data(), steps.back().text.size() + run.size()};
      steps.back().newline = steps.back().newline || newline;
      return;
    }
    add({Step::Kind::kText, newline, 0, ListaMacros::kNone, run, nullptr});
  }

  // What folixa writes for a name that resolves to nothing; a name holds no newline.
  void echo(std::string_view nombre) {
    text(kAt, false);
    text(nombre, false);
    text(kSemicolon, false);
  }

  void invocation(const Scanned::Piece& piece) {
    switch (piece.resolution.kind) {
      case Resolution::Kind::kMacros:
        if (!fold(piece)) {
          add({Step::Kind::kInvocation, false, 0, piece.resolution.first_macro, piece.text,
               piece.list});
          body_.leaf = false;
        }
        return;
      case Resolution::Kind::kFecha:
        add({Step::Kind::kFecha, false, 0, ListaMacros::kNone, {}, nullptr});
        return;
      case Resolution::Kind::kFichero:
        add({Step::Kind::kFichero, false, 0, ListaMacros::kNone, {}, piece.list});
        return;
      case Resolution::Kind::kReference:
        add({Step::Kind::kReference, false, piece.resolution.num_parametro, ListaMacros::kNone,
             piece.text, nullptr});
        return;
      case Resolution::Kind::kEcho:
        echo(piece.text);
        return;
    }
  }

  // Folds in every macro of the name when each is plain text or a prepared leaf: the same
  // reports and bytes, in the same order, as expanding them.
  bool fold(const Scanned::Piece& piece) {
    // A reference may become three steps (an echo); that bounds what folding adds.
    constexpr std::size_t kStepsPerReference = 3;
    std::size_t added = 0;
    for (std::uint32_t index = piece.resolution.first_macro; index != ListaMacros::kNone;
         index = lista_macros_.next_same_name(index)) {
      added += 2;  // a report and a text at most
      if (lista_macros_.plain(index)) continue;
      const CompiledBody* callee = prepared_[index].get();
      if (callee == nullptr || !callee->leaf) return false;
      added += kStepsPerReference * callee->steps.size();
    }
    if (body_.steps.size() + added > kMaxFoldedSteps) return false;

    // The count is a signed byte, as the declared one is: both keep their low eight bits.
    const auto num_coge_param =
        static_cast<std::int8_t>(piece.list == nullptr ? 0 : piece.list->size());
    for (std::uint32_t index = piece.resolution.first_macro; index != ListaMacros::kNone;
         index = lista_macros_.next_same_name(index)) {
      const _macro& macro = lista_macros_[index];
      if (macro.num_pars != 0 && macro.num_pars != num_coge_param) {
        add({Step::Kind::kMessage, false, 0, ListaMacros::kNone, messages::kWrongParameterCount,
             nullptr});
      }
      if (lista_macros_.plain(index)) {
        text(macro.contenido, has_newline(macro.contenido));
        body_.depth = std::max<std::uint32_t>(body_.depth, 1);
        continue;
      }
      const CompiledBody& callee = *prepared_[index];
      splice(callee, piece.list);
      body_.depth = std::max(body_.depth, callee.depth + 1);
    }
    return true;
  }

  // A leaf's steps, its references answered by the values that this body passes it.
  void splice(const CompiledBody& callee, const ListaParametros* values) {
    for (const Step& step : callee.steps) {
      if (step.kind == Step::Kind::kText) {
        text(step.text, step.newline);
      } else if (step.kind != Step::Kind::kReference) {
        add(step);
      } else if (values != nullptr && step.num_parametro >= 1 &&
                 static_cast<std::size_t>(step.num_parametro) <= values->size()) {
        const auto value = static_cast<std::size_t>(step.num_parametro) - 1;
        text(values->valor(value), values->has_newline(value));
      } else {
        echo(step.text);
      }
    }
  }

  const ListaMacros& lista_macros_;
  const std::vector<std::unique_ptr<CompiledBody>>& prepared_;
  CompiledBody& body_;
};

// Joins every run of text steps into one step, its bytes copied once into the body's own
// storage: a folded body writes each stretch of text with one copy.
void join_texts(CompiledBody& body) {
  std::size_t joined = 0;
  for (std::size_t i = 0; i + 1 < body.steps.size(); ++i) {
    if (body.steps[i].kind == Step::Kind::kText && body.steps[i + 1].kind == Step::Kind::kText) {
      joined += body.steps[i].text.size() + body.steps[i + 1].text.size();
    }
  }
  if (joined == 0) return;
  // Room for all of it at once: the views taken below must never move.
  body.joined.reserve(joined);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < body.steps.size();) {
    std::size_t end = i + 1;
    while (body.steps[i].kind == Step::Kind::kText && end < body.steps.size() &&
           body.steps[end].kind == Step::Kind::kText) {
      ++end;
    }
    if (end == i + 1) {
      steps.push_back(body.steps[i++]);
      continue;
    }
    Step step = body.steps[i];
    const std::size_t start = body.joined.size();
    for (; i < end; ++i) {
      body.joined.append(body.steps[i].text);
      step.newline = step.newline || body.steps[i].newline;
    }
    step.text = std::string_view(body.joined).substr(start);
    steps.push_back(step);
  }
  body.steps = std::move(steps);
}

}  // namespace

void prepare_bodies(const ListaMacros& lista_macros,
                    std::vector<std::unique_ptr<CompiledBody>>& prepared, std::uint32_t index) {
  if (prepared[index]) return;
  // Depth first, without recursion: a chain of macros may be far longer than the stack is
  // deep. A macro met again while it is being prepared is a recursion, left to run time.
  struct Pending {
    std::uint32_t index;
    Scanned scanned;
    std::size_t piece = 0;                    // the next piece to look at
    std::uint32_t next = ListaMacros::kNone;  // the next macro of that piece's name
  };
  std::vector<Pending> pending;
  std::unordered_set<std::uint32_t> in_progress;
  const auto start = [&](std::uint32_t macro) {
    in_progress.insert(macro);
    pending.push_back({macro, scan_body(lista_macros, lista_macros[macro].contenido)});
  };
  start(index);
  while (!pending.empty()) {
    std::uint32_t unprepared = ListaMacros::kNone;
    for (Pending& top = pending.back();
         top.piece < top.scanned.pieces.size() && unprepared == ListaMacros::kNone;) {
      const Scanned::Piece& piece = top.scanned.pieces[top.piece];
      if (piece.kind != Scanned::Piece::Kind::kInvocation ||
          piece.resolution.kind != Resolution::Kind::kMacros) {
        ++top.piece;
        continue;
      }
      if (top.next == ListaMacros::kNone) top.next = piece.resolution.first_macro;
      const std::uint32_t macro = top.next;
      top.next = lista_macros.next_same_name(macro);
      if (top.next == ListaMacros::kNone) ++top.piece;
      if (!lista_macros.plain(macro) && !prepared[macro] && !in_progress.contains(macro)) {
        unprepared = macro;
      }
    }
    if (unprepared != ListaMacros::kNone) {
      start(unprepared);
      continue;
    }
    Pending& done = pending.back();
    auto body = std::make_unique<CompiledBody>();
    Folder folder(lista_macros, prepared, *body);
    for (const Scanned::Piece& piece : done.scanned.pieces) folder.piece(piece);
    join_texts(*body);
    body->lists = std::move(done.scanned.lists);
    prepared[done.index] = std::move(body);
    in_progress.erase(done.index);
    pending.pop_back();
  }
}

}  // namespace folixa
