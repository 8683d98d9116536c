// What the page's script reads: the function list and one function's view,
// as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serve/function_index.h"
#include "serve/function_survey.h"
#include "serve/graph_store.h"
#include "serve/indexed_match.h"

namespace server {

std::string function_list_json(const function_index& index, const function_survey& survey,
                               const std::string& binary_name, std::size_t max_blocks);
std::string progress_json(const function_survey& survey);
// `index_matches`: the function's matches in the index, nullopt without one.
std::string function_view_json(const function_index& index, const function_survey& survey, std::int32_t number,
                               const drawn_graph& graph, const graph_answers& answers, std::size_t max_blocks,
                               const std::optional<std::vector<indexed_match>>& index_matches = std::nullopt);

}  // namespace server
