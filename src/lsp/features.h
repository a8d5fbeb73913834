// What the server knows of folixa's language: the findings of a document, and the answers
// to the editor's requests about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lsp/checks.h"
#include "lsp/documents.h"
#include "lsp/protocol.h"
#include "lsp/session.h"

namespace folixa::lsp {

class Features {
 public:
  explicit Features(Session& session) : session_(session) {}

  // The server capabilities of the features, for initialize's answer.
  [[nodiscard]] Json capabilities() const;

  // The answer to `method`, or nullopt when no feature answers it.
  std::optional<Json> answer(const std::string& method, const Json& params,
                             const RequestContext& context);

  // What the check of `document` publishes: its findings, and those of the files it
  // reaches.
  std::vector<Publication> check(const DocumentPtr& document);

  // The editor opened, changed or closed a document. True when it is a macro file, so that
  // every open page must be checked again.
  bool opened(const DocumentPtr& document);
  bool changed(const DocumentPtr& document);
  bool closed(const DocumentPtr& document);
  [[nodiscard]] bool is_macro_file(const DocumentPtr& document) const;
  // A file on disk changed, was made or deleted.
  void file_changed(const std::string& path);
  // The settings or folders changed: which macro file a page uses may be another.
  void forget_macro_files();

 private:
  Session& session_;
};

}  // namespace folixa::lsp
