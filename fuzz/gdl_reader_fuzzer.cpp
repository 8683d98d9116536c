// Reads any bytes as a GDL file and, when they read, makes what a picture
// and a data file are made from: the DOT graph and the JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "viewer/dot_writer.h"
#include "viewer/gdl_reader.h"
#include "viewer/graph_view.h"
#include "viewer/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const viewer::read_result read = viewer::read_gdl(text, "input");
  if (!read.graph) {
    (void)read.error.line();
    return 0;
  }
  (void)viewer::write_dot(viewer::make_view(*read.graph, std::nullopt), {.legend = true, .max_pixels = 8000});
  (void)viewer::write_json(*read.graph, std::nullopt);
  return 0;
}
