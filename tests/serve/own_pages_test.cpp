/*
 * Gives the not-found page and the folder listing a file name that is itself markup, and checks
 * that both come out as complete Spanish pages showing the name as text.
 */
#include "serve/own_pages.h"

#include <gtest/gtest.h>

namespace folixa::serve {
namespace {

TEST(OwnPages, AreSpanishHtmlWithWhatTheyNameEscaped) {
  const std::string hostile = "<img src=x onerror=alert(1)>.txt";
  const std::string missing = missing_page("/" + hostile);
  const std::string listing = listing_page("/f/", {hostile, "sub/"});
  for (const std::string& page : {missing, listing}) {
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"es\">")) << page;
    EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page.find("</body>"), std::string::npos) << "the reload script goes before it";
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;.txt"), std::string::npos);
  }
  EXPECT_NE(missing.find("No existe"), std::string::npos);
  // Inside the href the name is percent-encoded, not entity-escaped: < becomes %3C and = becomes
  // %3D.
  EXPECT_NE(listing.find("href=\"%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.txt\""),
            std::string::npos);
  EXPECT_NE(listing.find("href=\"sub/\""), std::string::npos);
  EXPECT_NE(listing.find("href=\"../\""), std::string::npos);
  // The root has no parent, so its listing lacks the ../ link that /f/ has.
  EXPECT_EQ(listing_page("/", {}).find("href=\"../\""), std::string::npos);
}

}  // namespace
}  // namespace folixa::serve
