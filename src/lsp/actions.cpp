// Findings and their quick fixes.
#include "lsp/features.h"

namespace folixa::lsp {

std::vector<Publication> findings(Features& /*features*/, const DocumentPtr& document) {
  return {Publication{document->uri, document->version, document->generation, Json::array()}};
}

Json code_actions(Features& /*features*/, const Json& /*params*/) {
  return Json::array();
}

}  // namespace folixa::lsp
