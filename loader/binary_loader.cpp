/*
 * Turns an ELF or PE file's bytes into a database. Both entry points meet in load_file_bytes,
 * which reads the image, lays it out at its base and hands it to database_of; a failure on the way
 * comes back as one line naming the file. database_of surveys the functions, splits parts off them
 * and, where there is a decoder, moves the address space and names into a context that the
 * database's callbacks share.
 */
#include "loader/binary_loader.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <tuple>
#include <utility>


#include "loader/address_space.h"
#include "loader/binary_context.h"
#include "loader/file_bytes.h"
#include "loader/function_survey.h"
#include "loader/image.h"
#include "loader/image_segments.h"
#include "loader/pe_directories.h"
#include "loader/region_prefetch.h"
#include "loader/split_parts.h"
#include "loader/start_up_main.h"
#include "common/refused.h"

namespace kernel::binary {
namespace {

// "FILE: WHAT" as one line. The problem's text carries names read from the
// file (sections, symbols), so every byte outside printable ASCII in it is
// written as \xNN.
std::string line_about(std::string_view file_name, std::string_view what) {
  std::string line(file_name);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += ": ";
  static constexpr char DIGITS[] = "0123456789abcdef";
  for (const char c : what) {
    // Plain char may be signed, and a negative value would index DIGITS out of range. The UTF-8
    // bytes C3 A9 come out as \xc3\xa9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      line += c;
    } else {
      line += "\\x";
      line += DIGITS[byte >> 4];
      line += DIGITS[byte & 0xF];
    }
  }
  return line;
}

std::vector<std::string> warning_lines(std::string_view file_name, const image_warnings& warnings) {
  std::vector<std::string> lines;
  for (const std::string& what : warnings.shown) lines.push_back(line_about(file_name, "warning: " + what));
  if (warnings.more > 0) {
    lines.push_back(line_about(file_name, "warning: " + std::to_string(warnings.more) + " more problems"));
  }
  return lines;
}

// The database of a mapped image; x86 code gets its regions, decoded when
// first touched.
database database_of(mapped_image mapped, std::shared_ptr<const void> file) {
  database db;
  db.processor = mapped.processor;
  db.cursor = mapped.entry;
  db.segments = segments_of(mapped.space);
  // The database holds the file's bytes from here on, as the sections and symbols only view them.
  db.image = std::move(file);

  auto decoder = instruction_decoder::for_mode(mapped.space.mode);
  // Null when the mode has no decoder; the survey and functions_from_starts still run then, with
  // no instructions to look at.
  const instruction_decoder* decoding = decoder ? &*decoder : nullptr;
  address_names names{.space = &mapped.space, .decoder = nullptr, .symbols = {}, .cleaned = {}, .made = {},
                      .function_starts = {}};
  if (decoding != nullptr) add_start_up_main(mapped, *decoding);
  const function_survey survey = survey_functions(mapped, names, decoding);
  const symbol_stops stops = symbol_stops::of(mapped.symbols, survey.order);
  for (const function_start& start : survey.starts) names.function_starts.push_back(start.address);
  const std::vector<function> found = functions_from_starts(survey.starts, stops, names, decoding);
  // Without a decoder the functions stay whole: no parts, no regions and no callbacks.
  if (!decoder) {
    db.functions = found;
    return db;
  }
  split_functions split = split_off_parts(
      found,
      {.frame_functions = mapped.frame_functions,
       .inside_frame_starts = mapped.inside_frame_starts,
       .has_own_name = [&](addr_t ea) { return names.symbol_at(ea).has_value(); },
       .entry = mapped.entry},
      mapped.space, *decoder);
  db.functions = std::move(split.functions);
  db.parts = std::move(split.parts);
  // A part's address is a place in its function, no function's start.
  std::vector<addr_t> part_starts;
  // The binary search below needs these sorted, so it relies on db.parts being in order of their
  // starts.
  for (const function_part& part : db.parts) part_starts.push_back(part.start);
  std::erase_if(names.function_starts,
                [&](addr_t ea) { return std::binary_search(part_starts.begin(), part_starts.end(), ea); });

  // The space moves away here, so whatever reads mapped.space, the split and the segments
  // included, has to come before. From here on `names` points at an emptied space and only its
  // tables are still good.
  auto context = binary_context::make(std::move(mapped.space), *decoder);
  // If the formatter cannot be set up, the database keeps its functions and parts but gets no
  // regions.
  if (!context) return db;
  // The tables are moved one by one because the context's names already point at its own space and
  // decoder; assigning `names` whole would bring back the pointers to this function's locals.
  context->names.symbols = std::move(names.symbols);
  context->names.cleaned = std::move(names.cleaned);
  context->names.made = std::move(names.made);
  context->names.function_starts = std::move(names.function_starts);
  // Parts are decoded and end as functions do.
  for (const function& f : found) context->function_ends.push_back(f.end);
  db.regions = code_regions(context->space, found);
  // Each callback that needs the context holds a shared_ptr to it, so it lives as long as the last
  // of them.
  db.decode_region = [context](region& r) { context->decode(r); };
  db.make_texts = [context](const item& x, texts_made texts) { return context->texts_of(x, texts); };
  db.last_item_end_of = [context](const region& r) { return context->last_item_end(r); };
  db.piece_starts_of = [context](const region& r) { return context->piece_starts(r); };
  db.decode_regions = [context](std::span<region* const> pending, texts_made texts) {
    decode_in_parallel(pending, [&context, texts](region& r) { context->decode(r, texts); });
  };
  db.for_regions_at_once = [](std::span<region* const> regions, const std::function<void(region&)>& work) {
    constexpr std::size_t BYTES_PER_THREAD = std::size_t{64} * 1024;
    spread_over_regions(regions, BYTES_PER_THREAD, work);
  };
  return db;
}

// The file's image; a PE file that LLVM refuses for a directory it follows
// on opening, without that directory.
image_result read_repaired(file_bytes& file) {
  image_result read = read_image(file.bytes);
  if (read.read) return read;
  std::optional<repaired_file> repaired = without_unreadable_directories(file.bytes);
  // When the repair does not help, the first error is returned, as it is about the file as given.
  if (!repaired) return read;
  image_result again = read_image(repaired->file.bytes);
  if (!again.read) return read;
  // The image just read views the repaired bytes, so their owner must replace the caller's `file`,
  // which load_file_bytes then keeps alive.
  file = std::move(repaired->file);
  image_warnings warnings;
  for (std::string& problem : repaired->problems) warnings.add(std::move(problem));
  for (std::string& problem : again.read->warnings.shown) warnings.add(std::move(problem));
  // Added rather than assigned, so that anything `add` has counted there itself is not lost.
  warnings.more += again.read->warnings.more;
  again.read->warnings = std::move(warnings);
  return again;
}

loaded_binary load_file_bytes(file_bytes file, std::string_view file_name, const load_options& options) {
  image_result read = read_repaired(file);
  if (!read.read) return refused(line_about(file_name, read.error));
  layout_result laid = lay_out(*read.read, options.base);
  if (!laid.mapped) return refused(line_about(file_name, laid.error));
  using kept_bytes = std::tuple<std::shared_ptr<const void>, std::shared_ptr<const std::deque<std::string>>,
                                std::shared_ptr<const std::deque<std::string>>>;
  // The symbols view the file's bytes and the names made while reading it;
  // the sections view the file's bytes or the copies the relocations changed.
  auto kept = std::make_shared<const kept_bytes>(std::move(file.owner), std::move(read.read->made_names),
                                                 laid.mapped->patched);
  std::string note = laid.note.empty() ? std::string() : std::string(file_name) + ": " + laid.note;
  // `kept` is passed as a shared_ptr to const void, which still destroys the tuple by its real
  // type once the database lets go. The mapped image is moved from here, so `patched` had to be
  // copied out before.
  return {.db = database_of(std::move(*laid.mapped), std::move(kept)),
          .error = {},
          .note = std::move(note),
          .warnings = warning_lines(file_name, read.read->warnings)};
}

}  // namespace

loaded_binary load_binary(const std::string& path, const load_options& options) {
  file_bytes file = read_file_bytes(path);
  // Only `error` tells a failed read: a file with no bytes but no error goes on to the image
  // reader.
  if (!file.error.empty()) return refused(line_about(path, file.error));
  return load_file_bytes(std::move(file), path, options);
}

// Nothing is opened by file_name; it only labels the messages.
loaded_binary load_binary_bytes(std::string_view bytes, std::string_view file_name, const load_options& options) {
  return load_file_bytes(file_bytes_of(bytes), file_name, options);
}

}  // namespace kernel::binary
