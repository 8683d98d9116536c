// The page's own files (its HTML, style sheet and script), built into
// qtrell from serve/page/ so that nothing is read or fetched when it
// is served.
#pragma once

#include <optional>
#include <string_view>

namespace server {

struct page_file {
  std::string_view name;  // "app.js"
  std::string_view content;
};

// The file of that exact name; nullopt for any other name.
std::optional<page_file> find_page_file(std::string_view name);
// Its media type, from its extension.
const char* media_type_of(std::string_view name);

}  // namespace server
