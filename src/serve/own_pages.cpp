/*
 * Builds two whole HTML pages as strings, one for a path that names nothing and one for a folder.
 * Each public function escapes the path and names it is given and writes its own body, then hands
 * it to a shared frame that adds the head, the style and the closing tags. The frame escapes
 * nothing, so text must be escaped before it gets there.
 */
#include "serve/own_pages.h"

#include "serve/content.h"
#include "serve/url_path.h"

namespace folixa::serve {
namespace {

// The overlay's look (client.js): its panel, its fonts and its colours.
constexpr std::string_view kStyle =
    "body { margin: 0; background: #101010; color: #e8e8e8;\n"
    "  font: 14px/1.45 ui-monospace, Menlo, Consolas, monospace; }\n"
    "main { max-width: 980px; margin: 32px auto; background: #1d1f21; border-radius: 6px;\n"
    "  border-top: 5px solid #6cb6ff; box-shadow: 0 10px 40px rgba(0,0,0,.5);\n"
    "  padding: 18px 22px; }\n"
    "h1 { font-size: 16px; margin: 0 0 14px; color: #fff; }\n"
    "code { color: #8ab4f8; }\n"
    "a { color: #8ab4f8; text-decoration: none; }\n"
    "a:hover { text-decoration: underline; }\n"
    "p.hint { color: #aaa; }\n";

// `title` and `body` go in as HTML. `status` is only an attribute of the body element, "404" or
// "listing"; the status of the HTTP answer is not set here.
std::string own_page(std::string_view title, std::string_view status, const std::string& body) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += title;
  page += "</title>\n<style>\n";
  page += kStyle;
  page += "</style>\n</head>\n<body data-folixa-serve=\"";
  page += status;
  page += "\">\n<main>\n";
  page += body;
  page += "</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace

std::string missing_page(std::string_view url) {
  const std::string path = html_escape(url);
  return own_page(
      "No existe " + path, "404",
      "<h1>No existe <code>" + path + "</code></h1>\n" +
          "<p>La carpeta servida no tiene ningún fichero con ese nombre.</p>\n"
          "<p class=\"hint\">Si la construcción lo crea, esta página lo mostrará sola.</p>\n");
}

std::string listing_page(std::string_view url, const std::vector<std::string>& names) {
  const std::string path = html_escape(url);
  std::string body = "<h1>Carpeta <code>" + path + "</code></h1>\n" +
                     "<p class=\"hint\">No tiene <code>index.html</code>: si la construcción lo "
                     "crea, esta página lo mostrará sola.</p>\n<ul>\n";
  if (url != "/") body += "<li><a href=\"../\">../</a></li>\n";
  for (const std::string& name : names) {
    // The name is encoded for the URL first, then escaped for the attribute. The link is relative,
    // so the page's own URL must end in "/": from "/fotos/", "a.html" leads to "/fotos/a.html",
    // but from "/fotos" it would lead to "/a.html".
    body += "<li><a href=\"" + html_escape(encode_path(name)) + "\">" + html_escape(name) +
            "</a></li>\n";
  }
  if (names.empty()) body += "<li>(vacía)</li>\n";
  body += "</ul>\n";
  return own_page("Carpeta " + path, "listing", body);
}

}  // namespace folixa::serve
