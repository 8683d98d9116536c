#include "kernel/database.h"

#include <algorithm>
#include <utility>

#include "kernel/item_details.h"
#include "kernel/region_decoding.h"
#include "kernel/shared_lookups.h"

namespace kernel {
namespace {

// The recent items of this thread's lookups: the database's own, or those
// of the shared-lookup scope open on this thread.
recent_items& recent_of(database& db) {
  shared_lookups* shared = shared_lookups::on_this_thread();
  return shared != nullptr ? shared->recent() : db.recent;
}

// Notes an item found in regions[index] for the next lookups.
const item* remembered(database& db, const item* found, std::size_t index) {
  auto& latest = recent_of(db).latest;
  if (found != nullptr && found != latest[0].found) {
    latest[1] = latest[0];
    latest[0] = {.found = found, .region = index};
  }
  return found;
}

// Whether x holds ea; with `head`, whether ea is x's head.
bool holds(const item& x, addr_t ea, bool head) { return head ? x.ea == ea : ea - x.ea < x.size; }

// The recent item whose bytes hold ea; with `head`, only one whose head is ea.
const recent_item* recalled(database& db, addr_t ea, bool head) {
  for (const recent_item& recent : recent_of(db).latest) {
    const item* x = recent.found;
    if (x != nullptr && holds(*x, ea, head)) return &recent;
  }
  return nullptr;
}

// A recent item holding ea, or the item right after the latest one when it
// does (items are mostly asked for in address order); null otherwise.
const item* recent_or_next(database& db, addr_t ea, bool head) {
  if (const recent_item* recent = recalled(db, ea, head)) return recent->found;
  const recent_item latest = recent_of(db).latest[0];
  if (latest.found == nullptr) return nullptr;
  const std::vector<item>& items = db.regions[latest.region].items;
  const auto next = static_cast<std::size_t>(latest.found - items.data()) + 1;
  if (next >= items.size() || !holds(items[next], ea, head)) return nullptr;
  return remembered(db, &items[next], latest.region);
}

// The item with the greatest head <= ea, looking back across regions.
const item* last_head_at_or_before(database& db, addr_t ea) {
  for (std::size_t i = first_region_after(db.regions, ea); i > 0; --i) {
    region& r = db.regions[i - 1];
    // Past a region that cannot be read, the answer would be wrong anyway.
    if (!ensure_decoded(db, r)) return nullptr;
    const auto it = std::upper_bound(r.items.begin(), r.items.end(), ea,
                                     [](addr_t a, const item& x) { return a < x.ea; });
    if (it != r.items.begin()) {
      return remembered(db, &*std::prev(it), i - 1);
    }
  }
  return nullptr;
}

// The item after the recent one whose head is ea, when the next item lies
// in the same region; null otherwise.
const item* next_after_recent(database& db, addr_t ea) {
  const recent_item* recent = recalled(db, ea, true);
  if (recent == nullptr) {
    return nullptr;
  }
  const std::vector<item>& items = db.regions[recent->region].items;
  const auto next = static_cast<std::size_t>(recent->found - items.data()) + 1;
  return next < items.size() ? remembered(db, &items[next], recent->region) : nullptr;
}

// The last item whose head is before ea, when a recent item or the one
// before it in its region is that item; null otherwise.
const item* previous_from_recent(database& db, addr_t ea) {
  for (const recent_item& recent : recent_of(db).latest) {
    if (recent.found == nullptr) continue;
    const std::vector<item>& items = db.regions[recent.region].items;
    const auto at = static_cast<std::size_t>(recent.found - items.data());
    // The answer is the item at `last` when the next one starts at or after ea.
    const std::size_t last = items[at].ea < ea ? at : at - 1;
    if (last == static_cast<std::size_t>(-1) || last + 1 >= items.size()) continue;
    if (items[last].ea < ea && items[last + 1].ea >= ea) return remembered(db, &items[last], recent.region);
  }
  return nullptr;
}

// The segment that holds ea, or null.
const segment* segment_holding(const std::vector<segment>& segments, addr_t ea) {
  const auto after = std::upper_bound(segments.begin(), segments.end(), ea,
                                      [](addr_t a, const segment& s) { return a < s.start; });
  if (after == segments.begin()) return nullptr;
  const segment& s = *std::prev(after);
  return ea - s.start < s.size ? &s : nullptr;
}

}  // namespace

const item* database::item_at(addr_t ea) {
  if (const item* known = recent_or_next(*this, ea, true)) return known;
  const item* found = last_head_at_or_before(*this, ea);
  return found != nullptr && found->ea == ea ? found : nullptr;
}

const item* database::item_covering(addr_t ea) {
  if (const item* known = recent_or_next(*this, ea, false)) return known;
  const item* found = last_head_at_or_before(*this, ea);
  return found != nullptr && ea - found->ea < found->size ? found : nullptr;
}

const item* database::item_after(addr_t ea) {
  if (const item* next = next_after_recent(*this, ea)) return next;
  // A region that starts at or before ea may still hold heads after it.
  std::size_t i = first_region_after(regions, ea);
  if (i > 0) {
    --i;
  }
  for (; i < regions.size(); ++i) {
    region& r = regions[i];
    if (!ensure_decoded(*this, r)) return nullptr;  // the answer would be wrong anyway
    const auto it = std::upper_bound(r.items.begin(), r.items.end(), ea,
                                     [](addr_t a, const item& x) { return a < x.ea; });
    if (it != r.items.end()) {
      return remembered(*this, &*it, i);
    }
  }
  return nullptr;
}

const item* database::item_before(addr_t ea) {
  if (ea == 0) return nullptr;
  if (const item* known = previous_from_recent(*this, ea)) return known;
  return last_head_at_or_before(*this, ea - 1);
}

std::int32_t database::function_number(addr_t ea) const {
  const auto it = std::upper_bound(functions.begin(), functions.end(), ea,
                                   [](addr_t a, const function& f) { return a < f.start; });
  if (it != functions.begin() && ea < std::prev(it)->end) {
    return static_cast<std::int32_t>(std::prev(it) - functions.begin());
  }
  const auto part = std::upper_bound(parts.begin(), parts.end(), ea,
                                     [](addr_t a, const function_part& p) { return a < p.start; });
  if (part != parts.begin() && ea < std::prev(part)->end) return std::prev(part)->function;
  return NO_FUNCTION;
}

const function* database::function_by_number(std::int32_t number) const {
  if (number < 0 || static_cast<std::size_t>(number) >= functions.size()) {
    return nullptr;
  }
  return &functions[static_cast<std::size_t>(number)];
}

region* database::region_starting_at(addr_t start) {
  const std::size_t after = first_region_after(regions, start);
  return after > 0 && regions[after - 1].start == start ? &regions[after - 1] : nullptr;
}

std::optional<std::uint8_t> database::byte_at(addr_t ea) {
  if (const item* covering = item_covering(ea)) {
    const std::string_view bytes = bytes_of(*covering);
    const std::size_t offset = ea - covering->ea;
    return offset < bytes.size() ? static_cast<std::uint8_t>(bytes[offset]) : 0;
  }
  if (const segment* s = segment_holding(segments, ea)) {
    const std::size_t offset = ea - s->start;
    return offset < s->contents.size() ? static_cast<std::uint8_t>(s->contents[offset]) : 0;
  }
  return std::nullopt;
}

std::string_view database::bytes_of(const item& x) const {
  if (x.own_bytes) {
    const item_detail* detail = item_details::published(x);
    return detail != nullptr ? detail->bytes() : std::string_view();
  }
  // An image's item lies in one segment: its bytes are the segment's.
  if (const segment* s = segment_holding(segments, x.ea)) {
    const std::size_t offset = std::min<std::size_t>(x.ea - s->start, s->contents.size());
    return s->contents.substr(offset, std::min<std::size_t>(x.size, s->stretch_size() - (x.ea - s->start)));
  }
  return {};
}

const item_detail& database::texts_of(const item& x) {
  if (const item_detail* detail = item_details::published(x)) return *detail;
  static const item_detail none;
  const std::size_t after = first_region_after(regions, x.ea);
  if (!make_texts || after == 0 || !regions[after - 1].details) return none;
  // Made here on any thread, published once (see item_details).
  return regions[after - 1].details->publish(x, make_texts(x, texts_wanted(true)));
}

std::string_view database::line_of(const item& x, std::string& room) {
  const item_detail& texts = texts_of(x);
  if (texts.has_line() || !make_texts) return texts.line();
  room = make_texts(x, texts_made::with_lines).line();
  return room;
}

texts_made database::texts_wanted(bool with_texts) const {
  if (!with_texts) return texts_made::none;
  return lines_left_out ? texts_made::without_lines : texts_made::with_lines;
}

item_record database::record_of(const item& x) {
  const item_detail& texts = texts_of(x);
  std::string line_room;
  return {.ea = x.ea,
          .size = x.size,
          .flags = x.flags,
          .bytes = std::string(bytes_of(x)),
          .mnemonic = std::string(texts.mnemonic()),
          .operands = texts.operands(),
          .line = std::string(line_of(x, line_room)),
          .target = x.target,
          .call = x.call};
}

database database::from_items(std::vector<item_record> items, std::vector<function> functions,
                              std::string processor) {
  // Sorting makes room for a copy of what it sorts: a database file written
  // in order, as export writes it, needs none.
  const auto by_ea = [](const item_record& a, const item_record& b) { return a.ea < b.ea; };
  if (!std::is_sorted(items.begin(), items.end(), by_ea)) std::stable_sort(items.begin(), items.end(), by_ea);
  const auto by_start = [](const function& a, const function& b) { return a.start < b.start; };
  if (!std::is_sorted(functions.begin(), functions.end(), by_start)) {
    std::stable_sort(functions.begin(), functions.end(), by_start);
  }
  database db;
  db.processor = std::move(processor);
  db.functions = std::move(functions);
  if (!items.empty()) {
    region all{.start = items.front().ea, .end = items.front().ea, .decoded = true, .items = {}, .details = {}, .piece_starts = {}};
    all.items.reserve(items.size());
    for (item_record& x : items) {
      all.end = std::max(all.end, x.end());
      all.add(std::move(x));
    }
    db.regions.push_back(std::move(all));
  }
  return db;
}

void region::add(item_record record) {
  if (!details) details = std::make_shared<item_details>();
  const item& added = items.emplace_back(item{.ea = record.ea,
                                              .size = record.size,
                                              .flags = record.flags,
                                              .target = record.target,
                                              .call = record.call,
                                              .own_bytes = true,
                                              .detail = nullptr});
  static_cast<void>(details->publish(added, item_detail(record.mnemonic, record.operands, record.line, record.bytes)));
}

std::string default_line(std::string_view mnemonic, const std::vector<std::string>& operands) {
  std::string line(mnemonic);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    line += i == 0 ? " " : ", ";
    line += operands[i];
  }
  return line;
}

}  // namespace kernel
