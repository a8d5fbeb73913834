#include "expander/compiled_body.h"

#include <algorithm>
#include <unordered_set>

#include "expander/analysis.h"
#include "expander/resolution.h"
#include "textio/messages.h"
#include "textio/text_writer.h"

namespace folixa {

namespace {

using Step = CompiledBody::Step;

// A body folds in invoked leaves only while it stays this small: a chain of macros that
// each invoke the next twice would otherwise double at every level.
constexpr std::size_t kMaxFoldedSteps = 256;

bool has_newline(std::string_view text) {
  return text.find('\n') != std::string_view::npos;
}

using Element = AnalysedText::Element;

// Builds a prepared body from its analysis, folding in what the prepared bodies allow.
class BodyFolder {
 public:
  BodyFolder(const ListaMacros& lista_macros,
             const std::vector<std::unique_ptr<CompiledBody>>& prepared, CompiledBody& body)
      : lista_macros_(lista_macros), prepared_(prepared), body_(body) {}

  void element(const Element& element) {
    switch (element.kind) {
      case Element::Kind::kText:
        text(element.text, has_newline(element.text));
        return;
      case Element::Kind::kMalformed:
        message(messages::kMalformedInvocation);
        return;
      case Element::Kind::kInvocation:
        invocation(element);
        return;
    }
  }

 private:
  void add(const Step& step) { body_.steps.push_back(step); }
  void message(std::string_view text) {
    Step step;
    step.kind = Step::Kind::kMessage;
    step.text = text;
    add(step);
  }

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
    Step step;
    step.newline = newline;
    step.text = run;
    add(step);
  }

  void echoed(std::string_view nombre) {
    echo(nombre, [this](std::string_view part) { text(part, false); });
  }

  void invocation(const Element& element) {
    const Resolution& resolution = element.resolution;
    if (always_echoed(resolution.kind)) {
      echoed(element.invocation.nombre);
      return;
    }
    if (resolution.kind == Resolution::Kind::kMacros) {
      if (fold(element)) return;
      body_.leaf = false;
    }
    Step step;
    step.kind = Step::Kind::kInvocation;
    step.resolution = resolution;
    step.text = element.invocation.nombre;
    step.valores = element.invocation.valores;
    add(step);
  }

  // Folds in every macro of the name when each is plain text or a prepared leaf: the same
  // reports and bytes, in the same order, as expanding them.
  bool fold(const Element& element) {
    // A reference may become three steps (an echo); that bounds what folding adds.
    constexpr std::size_t kStepsPerReference = 3;
    const std::uint32_t first = element.resolution.first_macro;
    std::size_t added = 0;
    for (std::uint32_t index = first; index != ListaMacros::kNone;
         index = lista_macros_.next_same_name(index)) {
      added += 2;  // a report and a text at most
      if (lista_macros_.plain(index)) continue;
      const CompiledBody* callee = prepared_[index].get();
      if (callee == nullptr || !callee->leaf) return false;
      added += kStepsPerReference * callee->steps.size();
    }
    if (body_.steps.size() + added > kMaxFoldedSteps) return false;

    const ListaParametros* valores = element.invocation.valores;
    const std::size_t values = valores == nullptr ? 0 : valores->size();
    for (std::uint32_t index = first; index != ListaMacros::kNone;
         index = lista_macros_.next_same_name(index)) {
      const _macro& macro = lista_macros_[index];
      if (wrong_count(macro.num_pars, values)) message(messages::kWrongParameterCount);
      if (lista_macros_.plain(index)) {
        text(macro.contenido, has_newline(macro.contenido));
        body_.depth = std::max<std::uint32_t>(body_.depth, 1);
        continue;
      }
      const CompiledBody& callee = *prepared_[index];
      splice(callee, valores);
      body_.depth = std::max(body_.depth, callee.depth + 1);
    }
    return true;
  }

  // A leaf's steps, its references answered by the values that this body passes it.
  void splice(const CompiledBody& callee, const ListaParametros* valores) {
    for (const Step& step : callee.steps) {
      if (step.kind == Step::Kind::kText) {
        text(step.text, step.newline);
      } else if (step.kind != Step::Kind::kInvocation ||
                 step.resolution.kind != Resolution::Kind::kReference) {
        add(step);
      } else if (const std::size_t value = referenced_value(valores, step.resolution.num_parametro);
                 value != kNoValue) {
        text(valores->valor(value), valores->has_newline(value));
      } else {
        echoed(step.text);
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

// The stencil of a leaf made only of text and references, if it is one.
std::unique_ptr<CompiledBody::Stencil> stencil_of(const CompiledBody& body) {
  if (!body.leaf) return nullptr;
  for (const Step& step : body.steps) {
    const bool reference = step.kind == Step::Kind::kInvocation &&
                           step.resolution.kind == Resolution::Kind::kReference;
    if (step.kind != Step::Kind::kText && !reference) return nullptr;
  }
  auto stencil = std::make_unique<CompiledBody::Stencil>();
  for (const Step& step : body.steps) {
    if (step.kind == Step::Kind::kText) {
      stencil->text += step.newline ? as_written(step.text) : std::string(step.text);
    } else {
      // A reference's number is from 1 (a step never holds one below).
      stencil->holes.push_back({static_cast<std::uint32_t>(stencil->text.size()),
                                static_cast<std::uint32_t>(step.resolution.num_parametro - 1),
                                step.text});
      stencil->echoes += echo_size(step.text);
    }
  }
  return stencil;
}

}  // namespace

void prepare_bodies(const ListaMacros& lista_macros,
                    std::vector<std::unique_ptr<CompiledBody>>& prepared, std::uint32_t index) {
  if (prepared[index]) return;
  // Depth first, without recursion: a chain of macros may be far longer than the stack is
  // deep. A macro met again while it is being prepared is a recursion, left to run time.
  struct Pending {
    std::uint32_t index;
    AnalysedText analysed;
    std::size_t element = 0;                  // the next element to look at
    std::uint32_t next = ListaMacros::kNone;  // the next macro of that element's name
  };
  std::vector<Pending> pending;
  std::unordered_set<std::uint32_t> in_progress;
  const auto start = [&](std::uint32_t macro) {
    in_progress.insert(macro);
    pending.push_back({macro, analyse(lista_macros[macro].contenido, lista_macros)});
  };
  start(index);
  while (!pending.empty()) {
    std::uint32_t unprepared = ListaMacros::kNone;
    for (Pending& top = pending.back();
         top.element < top.analysed.elements.size() && unprepared == ListaMacros::kNone;) {
      const Element& element = top.analysed.elements[top.element];
      if (element.kind != Element::Kind::kInvocation ||
          element.resolution.kind != Resolution::Kind::kMacros) {
        ++top.element;
        continue;
      }
      if (top.next == ListaMacros::kNone) top.next = element.resolution.first_macro;
      const std::uint32_t macro = top.next;
      top.next = lista_macros.next_same_name(macro);
      if (top.next == ListaMacros::kNone) ++top.element;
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
    BodyFolder folder(lista_macros, prepared, *body);
    for (const Element& element : done.analysed.elements) folder.element(element);
    join_texts(*body);
    body->stencil = stencil_of(*body);
    body->lists = std::move(done.analysed.lists);
    prepared[done.index] = std::move(body);
    in_progress.erase(done.index);
    pending.pop_back();
  }
}

}  // namespace folixa
