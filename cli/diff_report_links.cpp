#include "cli/diff_report_links.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "viewer/safe_file_name.h"

namespace cli {
namespace {

namespace matching = kernel::matching;

std::unordered_map<std::string, std::size_t> name_counts(const std::vector<matching::function_fingerprint>& functions) {
  std::unordered_map<std::string, std::size_t> counts;
  for (const matching::function_fingerprint& f : functions) ++counts[f.name];
  return counts;
}

// A word of a shell command as it is, or in single quotes where the
// shell would read it otherwise.
std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_./-+@:,=") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A relative path as a link: each byte outside the plain ones written as %XX.
std::string url_path(const std::string& path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 || std::string_view("-._~/+@$").find(c) != std::string_view::npos) {
      url += c;
    } else {
      url += '%';
      url += HEX[b >> 4];
      url += HEX[b & 15];
    }
  }
  return url;
}

std::filesystem::path absolute_folder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
  return error ? std::filesystem::path(folder) : path.lexically_normal();
}

}  // namespace

view_plan plan_views(const matching::match_state& state, const std::vector<matching::diff_entry>& shown) {
  const auto& old_functions = state.old_table().functions;
  const auto& new_functions = state.new_table().functions;
  const auto old_counts = name_counts(old_functions);
  const auto new_counts = name_counts(new_functions);
  // As --function finds a pair: the first whose old or new function has the name.
  std::unordered_map<std::string, std::uint32_t> first_pair;
  for (const matching::matched_pair& p : state.pairs()) {
    first_pair.emplace(old_functions[p.old_index].name, p.old_index);
    first_pair.emplace(new_functions[p.new_index].name, p.old_index);
  }
  const auto finds = [&](const std::string& name, std::uint32_t old_index) {
    const auto at = [](const auto& counts, const std::string& n) {
      const auto it = counts.find(n);
      return it == counts.end() ? std::size_t{0} : it->second;
    };
    const auto first = first_pair.find(name);
    return at(old_counts, name) <= 1 && at(new_counts, name) <= 1 && first != first_pair.end() &&
           first->second == old_index;
  };
  view_plan plan;
  std::set<std::string> files;  // one page per file name
  for (const matching::diff_entry& e : shown) {
    if (e.kind != matching::entry_kind::changed) continue;
    for (const std::string* name : {&old_functions[e.old_index].name, &new_functions[e.new_index].name}) {
      if (!finds(*name, e.old_index) || !files.insert(viewer::safe_file_name(*name)).second) continue;
      plan.names.emplace(e.old_index, *name);
      break;
    }
  }
  return plan;
}

std::string page_folder(const link_setting& setting) {
  return setting.view_dir.empty() ? (setting.report_folder.empty() ? "." : setting.report_folder) : setting.view_dir;
}

report_context link_context(const view_plan& plan, const link_setting& setting) {
  report_context context{.old_path = setting.old_path, .new_path = setting.new_path, .links_note = {}, .link_of = {}};
  const std::string folder = page_folder(setting);
  context.links_note =
      setting.view_dir.empty()
          ? "Each changed pair's name links to its side-by-side page in this report's folder, which is drawn "
            "on demand: the link's tooltip gives the command (qtrell diff OLD NEW --function NAME --view " +
                folder + ")."
          : "Each changed pair's name links to its side-by-side page, drawn with this report into " + folder + ".";
  const std::filesystem::path report_dir = absolute_folder(setting.report_folder);
  const std::filesystem::path pages_dir = absolute_folder(folder);
  std::string prefix = pages_dir.lexically_relative(report_dir).generic_string();
  prefix = prefix.empty() || prefix == "." ? std::string() : prefix + "/";
  context.link_of = [names = plan.names, prefix, folder, setting](const matching::diff_entry& e) -> view_link {
    const auto name = names.find(e.old_index);
    if (name == names.end()) return {};
    return {.href = url_path(prefix + viewer::safe_file_name(name->second) + ".html"),
            .command = "qtrell diff " + shell_word(setting.old_path) + " " + shell_word(setting.new_path) +
                       " --function " + shell_word(name->second) + " --view " + shell_word(folder)};
  };
  return context;
}

}  // namespace cli
