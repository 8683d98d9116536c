/*
 * Reads a form text line by line and turns its `<name:type>` controls into fields, in order. Each
 * control makes one field, except that the buttons of a radio group share one, which may run over
 * several lines. The reader therefore carries the open group and the last plain text line from one
 * line to the next.
 */
#include "kernel/form_fields.h"

#include "host/ascii_case.h"
#include "common/trimmed.h"

namespace kernel {
namespace {

// The text as a label: blanks and a trailing colon dropped, hotkey marks
// ("~E~dge") removed.
std::string label_of(std::string_view text) {
  // " ~E~dge Type : " becomes "Edge Type": the second trim drops blanks left before the colon.
  text = trimmed(text);
  if (text.ends_with(':')) {
    text = trimmed(text.substr(0, text.size() - 1));
  }
  std::string label;
  for (const char c : text) {
    if (c != '~') {
      label += c;
    }
  }
  return label;
}

struct control {
  std::string_view name;  // before the first colon
  std::string_view type;  // between the first and the second colon
};

// "Solid:R" gives name "Solid" and type "R"; ":D:5:5" gives an empty name and type "D". Without a
// second colon the type runs to the end.
control control_of(std::string_view inside) {
  const std::size_t colon = inside.find(':');
  if (colon == std::string_view::npos) {
    return {.name = inside, .type = {}};
  }
  const std::string_view rest = inside.substr(colon + 1);
  return {.name = inside.substr(0, colon), .type = rest.substr(0, rest.find(':'))};
}

// Reads the form line by line, keeping the nearest text line for the titles
// of radio groups.
struct form_reader {
  std::vector<form_field> fields;
  std::string last_text_line;
  // While true, the last field is a radio group, which is what lets a further button go to
  // `fields.back()`.
  bool group_open = false;

  void read_line(std::string_view line) {
    std::size_t position = 0;
    bool has_controls = false;
    while (true) {
      const std::size_t open = line.find('<', position);
      // A missing '<' and an unclosed one both leave `close` at npos, ending the line.
      const std::size_t close = open == std::string_view::npos ? open : line.find('>', open);
      if (close == std::string_view::npos) {
        break;
      }
      has_controls = true;
      const std::string_view before = line.substr(position, open - position);
      position = close + 1;
      // In "<Dotted:R>>" the second '>' closes the group and is stepped over, so it stays out of
      // the next control's label.
      const bool ends_group = position < line.size() && line[position] == '>';
      if (ends_group) {
        ++position;
      }
      add_control(control_of(line.substr(open + 1, close - open - 1)), before, ends_group);
    }
    if (!has_controls && !trimmed(line).empty()) {
      last_text_line = std::string(trimmed(line));
    }
  }

  void add_control(const control& c, std::string_view before, bool ends_group) {
    if (c.type == "R") {
      if (!group_open) {
        const std::string title = label_of(before);
        fields.push_back({.kind = field_kind::radio,
                          .label = title.empty() ? label_of(last_text_line) : title,
                          .buttons = {}});
        group_open = true;
      }
      fields.back().buttons.push_back(label_of(c.name));
      group_open = !ends_group;
      return;
    }
    // Any other control ends a group, even one without ">>", since the last field is no longer the
    // group.
    group_open = false;
    const std::string inner = label_of(c.name);
    // A name inside the control wins; "Width: <:D:5>" has none, so the text before it gives
    // "Width".
    fields.push_back({.kind = c.type == "D" ? field_kind::number : field_kind::other,
                      .label = inner.empty() ? label_of(before) : inner,
                      .buttons = {}});
  }
};

}  // namespace

std::vector<form_field> read_form_fields(std::string_view form) {
  form_reader reader;
  while (!form.empty()) {
    const std::size_t end = form.find('\n');
    reader.read_line(form.substr(0, end));
    form = end == std::string_view::npos ? std::string_view{} : form.substr(end + 1);
  }
  return std::move(reader.fields);
}

// "Edge Type", "edge-type" and "EdgeType" all become "edgetype".
std::string comparable(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == ' ' || c == '\t' || c == '-') {
      continue;
    }
    key += ascii_lower(c);
  }
  return key;
}

}  // namespace kernel
