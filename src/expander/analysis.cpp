/*
 * Records a scan as a list of elements: analyse() passes scan() a visitor that appends one element
 * per callback, in call order. Text runs are kept as views, so their characters must outlive the
 * result.
 */
#include "expander/analysis.h"

namespace folixa {

namespace {

using Element = AnalysedText::Element;

class Analysis {
 public:
  Analysis(const ListaMacros& lista_macros, AnalysedText& analysed)
      : lista_macros_(lista_macros), analysed_(analysed) {}
  void text(std::string_view run) {
    analysed_.elements.push_back({Element::Kind::kText, run, {}, {}, {}});
  }
  void malformed(const Malformed& what) {
    analysed_.elements.push_back({Element::Kind::kMalformed, {}, what, {}, {}});
  }
  void invocation(const Invocation& what) {
    Invocation kept = what;
    // The result owns a heap copy of the list, so the pointer survives growth of `lists` and the
    // end of the scan; a null one stays null.
    if (what.valores != nullptr) {
      analysed_.lists.push_back(std::make_unique<ListaParametros>(*what.valores));
      kept.valores = analysed_.lists.back().get();
    }
    analysed_.elements.push_back(
        {Element::Kind::kInvocation, {}, {}, kept, classify(lista_macros_, what.nombre)});
  }

 private:
  const ListaMacros& lista_macros_;
  AnalysedText& analysed_;
};

}  // namespace

AnalysedText analyse(std::string_view text, const ListaMacros& lista_macros) {
  AnalysedText analysed;
  Analysis visitor(lista_macros, analysed);
  ListaParametros list_storage;
  scan(text, list_storage, visitor);
  return analysed;
}

}  // namespace folixa
