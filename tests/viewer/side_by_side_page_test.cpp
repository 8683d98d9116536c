// The side-by-side page as one file: its data, the pan-and-zoom library and
// its own script inside it, and no text of the data able to end the
// element that holds it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "viewer/side_by_side_page.h"

namespace viewer {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(SideBySidePage, DataThatCannotEndItsElement) {
  const std::string json = R"({"lines":[["call </script><script>alert(1)</script>","<!-- x"]]})";
  const std::string safe = script_safe_json(json);
  EXPECT_EQ(safe.find('<'), std::string::npos) << safe;
  EXPECT_EQ(nlohmann::json::parse(safe), nlohmann::json::parse(json));
}

TEST(SideBySidePage, HoldsEverythingItRuns) {
  const side_by_side page{.title = "OLD f \u2192 NEW f",
                          .left_caption = "OLD f",
                          .right_caption = "NEW f",
                          .left_svg = "<?xml version=\"1.0\"?>\n<svg id=\"a\"></svg>",
                          .right_svg = "<svg id=\"b\"></svg>",
                          .legend = {{{1, 2, 3}, "changed </b>"}},
                          .data_json = R"({"old":{"name":"</script>"}})"};
  const std::string html = side_by_side_page(page);
  EXPECT_EQ(count_of(html, "<svg"), 2u);
  EXPECT_EQ(html.find("<?xml"), std::string::npos);
  EXPECT_NE(html.find(R"({"old":{"name":"\u003c/script>"}})"), std::string::npos);
  // The library, its licence and the page's own script, inline.
  EXPECT_NE(html.find("svgPanZoom"), std::string::npos);
  EXPECT_NE(html.find("Redistribution and use in source and binary forms"), std::string::npos);
  EXPECT_NE(html.find("function changeStops()"), std::string::npos);
  EXPECT_NE(html.find("changed &lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script src"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  // Three scripts, the data, the library and the page's own, each ended once.
  EXPECT_EQ(count_of(html, "<script"), 3u);
  EXPECT_EQ(count_of(html, "</script>"), 3u);
}

}  // namespace
}  // namespace viewer
