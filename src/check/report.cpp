/*
 * Filters findings on their way to the sink. `add` drops a repeated place and rule, counts the
 * rest, and groups them by file, severity and text so that only the first few of a group are
 * passed on; `end_file` later sums up what was held back. The counts therefore include findings
 * that were never shown.
 */
#include "check/report.h"

#include "check/messages.h"

namespace folixa::check {

std::string_view rule_code(Rule rule) {
  switch (rule) {
    case Rule::kMacroFile:
      return "macro-file";
    case Rule::kPage:
      return "page";
    case Rule::kDefinition:
      return "definition";
    case Rule::kMalformed:
      return "malformed";
    case Rule::kUnknownName:
      return "unknown-name";
    case Rule::kReference:
      return "reference";
    case Rule::kValueInvocation:
      return "value-invocation";
    case Rule::kInclude:
      return "include";
    case Rule::kIncludeValues:
      return "include-values";
    case Rule::kListEnd:
      return "list-end";
    case Rule::kCount:
      return "count";
    case Rule::kRecursion:
      return "recursion";
    case Rule::kNesting:
      return "nesting";
    case Rule::kSize:
      return "size";
  }
  return "folixa";
}

FileId Report::add_file(std::string name, std::string_view text, bool has_text) {
  files_.push_back({std::move(name), text, has_text});
  return static_cast<FileId>(files_.size() - 1);
}

// The order matters: the closing notes go out while the text can still be shown, then the sink
// drops what it holds on the file, and only then is the view cleared.
void Report::forget_text(FileId file) {
  end_file(file);
  sink_.forget(file);
  files_[file].text = {};
  files_[file].has_text = false;
}

// Asking also claims: a later `add` with the same place and rule is dropped. Only the start offset
// counts, not the end.
bool Report::first_time(Place place, Rule rule) {
  // File 3 with rule value 2 gives the key 3 * 256 + 2 = 770.
  const Claim claim{(std::uint64_t{place.file} << 8U) | static_cast<std::uint8_t>(rule),
                    place.offset};
  // Two words and no padding: its bytes are the claim.
  static_assert(sizeof(Claim) == 2 * sizeof(std::uint64_t));
  const std::string_view bytes(reinterpret_cast<const char*>(&claim), sizeof claim);
  const HashedIndex::Found found =
      claim_index_.find_or_add(hash_name(bytes, seed_), [&](auto entry) {
        return claims_[entry].key == claim.key && claims_[entry].offset == claim.offset;
      });
  if (found.added) claims_.push_back(claim);
  return found.added;
}

void Report::add(const Finding& finding) {
  if (!first_time(finding.place, finding.rule)) return;
  if (finding.severity == Severity::kError) {
    ++errors_;
    ++errors_by_rule_[static_cast<std::size_t>(finding.rule)];
  }
  if (finding.severity == Severity::kWarning) ++warnings_;
  Kinds& kinds = kinds_[finding.place.file];
  const HashedIndex::Found found = kinds.index.find_or_add(
      hash_name(finding.text, seed_ + static_cast<std::uint64_t>(finding.severity)),
      [&](auto entry) {
        const Kind& kind = kinds.in_order[entry];
        return kind.severity == finding.severity && kind.text == finding.text;
      });
  // The group outlives the finding, so its text must be a copy held in `texts`, not a view of the
  // caller's string.
  if (found.added) kinds.in_order.push_back({finding.severity, kinds.texts.add(finding.text), {}});
  Alike& alike = kinds.in_order[found.entry].alike;
  // The 11th alike finding is the first held back, and its place is kept for the note; with 25 in
  // all, the note reports 15 more.
  if (++alike.count == kShownAlike + 1) alike.first_left_out = finding.place;
  if (alike.count > kShownAlike) return;
  sink_.take(finding, *this);
}

void Report::end_file(FileId file) {
  const auto found = kinds_.find(file);
  if (found == kinds_.end()) return;
  const Kinds kinds = std::move(found->second);
  // With the entry gone, a second call for the same file sends no note twice.
  kinds_.erase(found);
  for (const Kind& kind : kinds.in_order) {
    if (kind.alike.count <= kShownAlike) continue;
    // This goes straight to the sink: through `add` it could be dropped, as its place may already
    // be claimed for this rule.
    sink_.take({Severity::kNote,
                kind.alike.first_left_out,
                check_messages::more_alike(kind.alike.count - kShownAlike, kind.text),
                {},
                Rule::kDefinition},
               *this);
  }
}

void Report::end() {
  // Going by file number keeps the order of the notes fixed, which walking the unordered map would
  // not.
  for (FileId file = 0; file < files_.size(); ++file) end_file(file);
}

}  // namespace folixa::check
