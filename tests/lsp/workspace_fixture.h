// A site on disk with a macro file in several of its folders, for the workspace's tests.
#pragma once

#include <filesystem>
#include <string>

#include "lsp/workspace.h"
#include "support/temp_folder.h"

namespace folixa::lsp {

// Builds the same small site in a temporary folder before each test, with sitio as the only
// workspace folder and fuera beside it as the outside. Files named macros.txt stand in sitio,
// sitio/otra and fuera but not under paginas, so a search from there has to climb. macro_file runs
// that search against the real disk.
class WorkspaceTest : public test_support::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (const char* folder :
         {"sitio", "sitio/paginas", "sitio/paginas/blog", "sitio/otra", "sitio/.git", "fuera"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    write("sitio/macros.txt", "#vorne file#\r\n");
    write("sitio/otra/macros.txt", "#vorne file#\n");
    write("sitio/paginas/index.txt", "@pie;");
    write("sitio/paginas/blog/uno.txt", "@pie;");
    write("sitio/otra/p.txt", "x");
    write("sitio/otra/definiciones.txt", "#vorne file#\n");
    write("sitio/.git/HEAD.txt", "x");
    write("sitio/fragmento.html", "<p>");
    write("fuera/macros.txt", "#vorne file#\n");
    // The slash at the end must not show in results: tests expect sitio/macros.txt with one slash.
    workspace_.set_folders({path("sitio") + "/"});
  }
  [[nodiscard]] std::string macro_file(const std::string& page) const {
    return workspace_.macro_file_for(path(page), [](const std::string& candidate) {
      return std::filesystem::is_regular_file(candidate);
    });
  }
  Workspace workspace_;
};

}  // namespace folixa::lsp
