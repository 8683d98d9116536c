// The form's answers as a page asks for them, in its query string
// (`?strip=yes&xspace=40`): each parameter checked against what the form
// offers, before the plug-in ever sees it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/host_state.h"

namespace server {

struct graph_answers {
  std::map<std::string, std::string> values;  // parameter -> value, as given
  bool force_layout = false;                  // lay out above the block limit

  // The same answers give the same key, whatever their order.
  [[nodiscard]] std::string key() const;
  // As `qtrell graph --set FIELD=VALUE` would give them.
  [[nodiscard]] std::vector<kernel::form_setting> settings() const;
};

struct parsed_answers {
  std::optional<graph_answers> answers;
  std::string error;  // when there are none: what is wrong, in one line
};

// `parameters` as the query string gave them, in order, repeats kept.
parsed_answers parse_answers(const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace server
