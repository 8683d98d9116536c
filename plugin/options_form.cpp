/*
 * Describes the graph options dialog in the host's form language and carries its answers into the
 * analysis record. The answers object supplies the starting values, ask() has the host fill in the
 * user's choices in place, and apply_to() then writes them to the record before its analysis.
 * Radio answers are button indexes and are range-checked; the three numbers are copied as they
 * are.
 */
#include "plugin/options_form.h"

#include <array>

#include "analysis/function_graph.h"
#include "host/host.h"

extern const char options_form[] =
    "STARTITEM 0\n"
    "qTRELL\n"
    "qTRELL Custom Options\n"
    "\n"
    "Edge Type:\n"
    "           <manhattan:R> <splines:R>>\n"
    "\n"
    "\n"
    "Layout Algorithm:\n"
    "           <minbackward:R> <mindepthslow:R> <maxdepthslow:R>>\n"
    "\n"
    "\n"
    "\n"
    "Enable Finetuning:\n"
    "           <yes:R> <no:R>>\n"
    "\n"
    "\n"
    "\n"
    "Strip Comments:\n"
    "           <yes:R> <no:R>>\n"
    "\n"
    "\n"
    "\n"
    "Layout Downfactor: <:D:10:5::>\n"
    "X-Line Space:      <:D:10:5::>\n"
    "X-Node Space:      <:D:10:5::>\n"
    "\n"
    "\n";

namespace {

// Indexed by the radio answer, so the order must match the buttons in the form: answer 1 gives
// mindepthslow.
constexpr std::array<const char*, 3> layout_names = {"minbackward", "mindepthslow", "maxdepthslow"};

// Radio groups of two buttons whose button 0 turns the setting on.
void apply_yes_no(std::uint16_t answer, bool& setting) noexcept {
  if (answer < 2) setting = answer == 0;
}

}  // namespace

bool options_answers::ask() noexcept {
  return ask_form(options_form, &edge_type, &layout_algorithm, &finetuning, &strip_comments,
                  &layout_downfactor, &xlspace, &xspace) != 0;
}

void options_answers::apply_to(function_graph& graph) const noexcept {
  if (edge_type < 2) {
    graph.manhattan_edges = edge_type == 0;
    graph.splines = edge_type == 1;
  }
  if (layout_algorithm < layout_names.size()) {
    host_copy_string(graph.layoutalgorithm, layout_names[layout_algorithm],
                     sizeof graph.layoutalgorithm);
  }
  apply_yes_no(finetuning, graph.finetuning);
  apply_yes_no(strip_comments, graph.strip_comments);
  graph.layout_downfactor = layout_downfactor;
  graph.xlspace = xlspace;
  graph.xspace = xspace;
}
