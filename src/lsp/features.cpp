#include "lsp/features.h"

namespace folixa::lsp {

Json Features::capabilities() const {
  return Json::object();
}

std::optional<Json> Features::answer(const std::string& /*method*/, const Json& /*params*/,
                                     const RequestContext& /*context*/) {
  return std::nullopt;
}

std::vector<Publication> Features::check(const DocumentPtr& document) {
  return {Publication{document->uri, document->version, document->generation, Json::array()}};
}

bool Features::opened(const DocumentPtr& document) {
  return is_macro_file(document);
}
bool Features::changed(const DocumentPtr& document) {
  return is_macro_file(document);
}
bool Features::closed(const DocumentPtr& document) {
  return is_macro_file(document);
}

bool Features::is_macro_file(const DocumentPtr& document) const {
  return session_.workspace().is_macro_file(document->path, document->text);
}

void Features::file_changed(const std::string& /*path*/) {}
void Features::forget_macro_files() {}

}  // namespace folixa::lsp
