#include "check/report.h"

namespace folixa::check {

FileId Report::add_file(std::string name, std::string_view text, bool has_text) {
  files_.push_back({std::move(name), text, has_text});
  return static_cast<FileId>(files_.size() - 1);
}

void Report::forget_text(FileId file) {
  sink_.forget(file);
  files_[file].text = {};
  files_[file].has_text = false;
}

bool Report::first_time(Place place, Rule rule) {
  const std::uint64_t key = (std::uint64_t{place.file} << 8U) | static_cast<std::uint8_t>(rule);
  return claimed_.emplace(key, place.offset).second;
}

void Report::add(const Finding& finding) {
  if (!first_time(finding.place, finding.rule)) return;
  if (finding.severity == Severity::kError) ++errors_;
  if (finding.severity == Severity::kWarning) ++warnings_;
  sink_.take(finding, *this);
}

}  // namespace folixa::check
