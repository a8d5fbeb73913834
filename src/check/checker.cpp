/*
 * Feeds a macro file and then pages through the checks, sending every finding to the report.
 * check_site() drives the whole order: load the macro file, read and check each page, then finish.
 * The loaded macros are kept in one heap object that is set only when the macro file passes, and
 * page() and macros() use it without testing it, so neither may be called before that success.
 */
#include "check/checker.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "check/definitions.h"
#include "check/expansion_check.h"
#include "check/messages.h"
#include "macros/loader.h"
#include "macros/macro.h"
#include "textio/files.h"
#include "textio/text_reader.h"

namespace folixa::check {

namespace msg = check_messages;

namespace {

std::string reason(int error) {
  return msg::file_problem(error, std::strerror(error));
}

}  // namespace

// The loaded macro file, kept for every page.
struct SiteCheck::Macros {
  // Held by pointer so that taking it over from the loader leaves the characters where they are:
  // moving a short std::string by value could relocate them under the views.
  std::unique_ptr<std::string> text;  // as read: the macros view it, findings point into it
  FileId file = 0;
  std::vector<MacroPlace> places;
  ListaMacros lista;
  std::unique_ptr<ExpansionChecker> expansion;
};

SiteCheck::SiteCheck(Report& report, const Reloj& reloj, MacroFileScope scope)
    : report_(report), reloj_(reloj), scope_(scope) {}
// Defined here because Macros is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
SiteCheck::~SiteCheck() = default;

bool SiteCheck::macro_file(const std::string& name, const std::string& raw) {
  auto macros = std::make_unique<Macros>();
  ViewSource source(raw);
  TextReader reader(source);
  LoadedFile loaded = lee_macros(reader, nullptr);
  macros->text = std::move(loaded.text);
  // A file that is no macro file is read no further: the rest is wanted for what a finding
  // may show of it.
  reader.read_all(*macros->text);
  macros->file = report_.add_file(name, *macros->text);
  macros->lista = ListaMacros(std::move(loaded.macros));
  if (!check_definitions(loaded, macros->lista, *macros->text, macros->file, report_,
                         scope_.structure)) {
    return false;
  }
  // The places reach their final home before the checker is built from them. Macros lives on the
  // heap, so handing its pointer to macros_ afterwards moves none of its members.
  macros->places = std::move(loaded.places);
  macros->expansion = std::make_unique<ExpansionChecker>(
      MacroSource{macros->lista, macros->places, *macros->text, macros->file}, report_, reloj_,
      std::string(), scope_.bodies);
  macros_ = std::move(macros);
  return true;
}

void SiteCheck::unreadable_macro_file(const std::string& name, int error, bool opened) {
  const FileId file = report_.add_file(name, {}, false);
  report_.add({Severity::kError,
               {file, 0},
               opened ? msg::cannot_read_macro_file(reason(error))
                      : msg::cannot_open_macro_file(reason(error)),
               {},
               Rule::kMacroFile});
}

// The report is told to forget the text at the end, so the caller need keep it only during this
// call.
void SiteCheck::page(const std::string& name, std::string_view text) {
  ++pages_;
  const FileId file = report_.add_file(name, text);
  macros_->expansion->check_page(text, file);
  report_.forget_text(file);
}

void SiteCheck::unreadable_page(const std::string& name, int error) {
  ++pages_;
  const FileId file = report_.add_file(name, {}, false);
  report_.add(
      {Severity::kError,
       {file, 0},
       error == ENOMEM ? std::string(msg::kPageTooLarge) : msg::cannot_open_page(reason(error)),
       {},
       Rule::kPage});
}

// Does nothing when no macro file was accepted.
void SiteCheck::finish() {
  if (macros_) macros_->expansion->check_unreached(pages_ > 0);
}

// With 5 errors, 2 of them lost definitions, the result is 3.
std::size_t SiteCheck::errors() const {
  // A definition lost to the one before it is an error that folixa says nothing of.
  return report_.errors() - report_.errors(Rule::kDefinition);
}

bool SiteCheck::load_macro_file(const std::string& path) {
  int error = 0;
  const std::unique_ptr<FileSource> file = FileSource::open(path, &error);
  // Tells a failed read from an empty file: an empty file still holds a string and goes on to
  // macro_file().
  std::optional<std::string> raw;
  if (file) {
    raw.emplace();
    if (!read_to_end(*file, *raw)) {
      // Taken straight after the failed read, before another call can change errno.
      error = errno;
      raw.reset();
    }
  }
  if (!raw) {
    unreadable_macro_file(path, error, file != nullptr);
    return false;
  }
  return macro_file(path, *raw);
}

// An empty result has already been reported and counted as a page, so the caller just skips it.
// Running out of memory is turned into an error of that page, and the check can go on with the
// next.
std::optional<SourceText> SiteCheck::read_page(const std::string& path) {
  std::optional<SourceText> source;
  int error = 0;
  try {
    source = read_source(path, &error);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (!source) unreadable_page(path, error);
  return source;
}

const ListaMacros& SiteCheck::macros() const {
  return macros_->lista;
}

std::size_t check_site(const std::string& macro_file, const std::vector<std::string>& pages,
                       Report& report, const Reloj& reloj) {
  SiteCheck site(report, reloj);
  if (!site.load_macro_file(macro_file)) return site.errors();
  for (const std::string& page : pages) {
    const std::optional<SourceText> source = site.read_page(page);
    if (!source) continue;
    site.page(page, source->text());
    // A page whose reading broke off is checked as far as it was read, then reported as a read
    // error.
    if (source->cut_short()) site.unreadable_page(page, EIO);
  }
  // Counted before finish(), so that what it finds in macros no page reached stays out of the
  // returned number.
  const std::size_t errors_in_runs = site.errors();
  site.finish();
  report.end();
  return errors_in_runs;
}

}  // namespace folixa::check
