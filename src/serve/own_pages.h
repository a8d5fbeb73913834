// The pages folixa-serve writes itself, in Spanish and in the overlay's colours: the answer
// for a file that is not there (404) and the listing of a folder without an index.html. The
// server puts its reload script into them as into every page, so that each turns into the
// page it stands for once a build writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folixa::serve {

// The page for the URL path `url` ("/nueva.html") that names nothing in the served folder.
std::string missing_page(std::string_view url);

// The page listing a folder: `url` its URL path ("/fotos/"), `names` its entries, folders
// ending in "/".
std::string listing_page(std::string_view url, const std::vector<std::string>& names);

}  // namespace folixa::serve
