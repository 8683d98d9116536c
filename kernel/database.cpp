#include "kernel/database.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kernel/item_details.h"
#include "kernel/shared_lookups.h"

namespace kernel {
namespace {

// Whether r can be read in a shared-lookup scope, decoded now if need be
// (see shared_lookups). Inside a scope its flag is read and written only
// atomically; the items are filled aside and published with it.
bool ensure_decoded_shared(database& db, region& r, shared_lookups& shared) {
  std::atomic_ref<bool> decoded(r.decoded);
  if (decoded.load(std::memory_order_acquire)) return true;
  if (!db.decode_region || !db.decode_regions || shared.decoding) {
    shared.note_miss();
    return false;
  }
  const std::scoped_lock lock(shared_lookups::decoding_lock(r));
  if (decoded.load(std::memory_order_relaxed)) return true;  // filled meanwhile, under this lock
  region filled{.start = r.start, .end = r.end, .decoded = false, .items = {}, .details = {}, .piece_starts = {}};
  shared.decoding = true;
  try {
    if (shared.texts_on_touch(r)) {
      // decode_regions leaves a region it cannot fill undecoded.
      region* const one = &filled;
      db.decode_regions(std::span(&one, 1), db.texts_wanted(true));
      if (!filled.decoded) throw std::runtime_error("the region could not be decoded");
    } else {
      decode_region_with(filled, db.decode_region);
    }
  } catch (...) {
    // The scope's owner does the work again alone, where the failure shows.
    shared.decoding = false;
    shared.note_miss();
    return false;
  }
  shared.decoding = false;
  r.items = std::move(filled.items);
  r.details = std::move(filled.details);
  decoded.store(true, std::memory_order_release);
  return true;
}

// Whether r can be read, decoded now if need be.
bool ensure_decoded(database& db, region& r) {
  if (shared_lookups* shared = shared_lookups::on_this_thread()) return ensure_decoded_shared(db, r, *shared);
  if (r.decoded) return true;
  if (!db.decode_region) {
    r.decoded = true;  // nothing more to come
    return true;
  }
  try {
    decode_region_with(r, db.decode_region);
  } catch (...) {
    db.recent.latest = {};  // a lookup meanwhile may have noted one of its items
    throw;
  }
  return true;
}

// Index of the first region that starts after ea.
std::size_t first_region_after(const std::vector<region>& regions, addr_t ea) {
  const auto it = std::upper_bound(regions.begin(), regions.end(), ea,
                                   [](addr_t a, const region& r) { return a < r.start; });
  return static_cast<std::size_t>(it - regions.begin());
}

// The regions that overlap [start, end), decoded or not as `decoded` says,
// found from the first that may overlap it rather than from the first of all.
std::vector<region*> regions_overlapping(std::vector<region>& regions, addr_t start, addr_t end, bool decoded) {
  std::vector<region*> found;
  std::size_t i = first_region_after(regions, start);
  if (i > 0) --i;  // the one that holds start, if any
  for (; i < regions.size() && regions[i].start < end; ++i) {
    region& r = regions[i];
    if (r.decoded == decoded && start < r.end) found.push_back(&r);
  }
  return found;
}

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

// Drops a decoded region's items; the next lookup that touches the region
// decodes it anew.
void drop_items(region& r) {
  r.items = std::vector<item>{};  // frees the storage, not just the items
  r.details.reset();
  r.decoded = false;
}

void release_items(database& db, region& r) {
  db.recent.latest = {};  // may point into these items
  drop_items(r);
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
  for (const segment& s : segments) {
    if (ea - s.start < s.size) {
      const std::size_t offset = ea - s.start;
      return offset < s.contents.size() ? static_cast<std::uint8_t>(s.contents[offset]) : 0;
    }
  }
  return std::nullopt;
}

std::string_view database::bytes_of(const item& x) const {
  if (x.own_bytes) {
    const item_detail* detail = item_details::published(x);
    return detail != nullptr ? detail->bytes() : std::string_view();
  }
  // An image's item lies in one segment: its bytes are the segment's.
  for (const segment& s : segments) {
    if (x.ea - s.start < s.size) {
      const std::size_t offset = std::min<std::size_t>(x.ea - s.start, s.contents.size());
      return s.contents.substr(offset, std::min<std::size_t>(x.size, s.size - (x.ea - s.start)));
    }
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

void database::decode_all() {
  for (region& r : regions) {
    static_cast<void>(ensure_decoded(*this, r));
  }
}

namespace {

// Regions a pass decodes together ahead of its visits, and the bytes of
// code they may hold at most: enough to keep every processor busy, few
// enough to hold in memory. An instruction with its texts takes some 25
// times its bytes.
constexpr std::size_t REGIONS_AHEAD = 1024;
constexpr std::size_t BYTES_AHEAD = std::size_t{1} * 1024 * 1024;

// The regions from `first` on that are not decoded yet, up to the limits;
// at least one, however large.
std::vector<region*> regions_ahead(std::vector<region>& regions, std::size_t first) {
  std::vector<region*> ahead;
  std::size_t bytes = 0;
  for (std::size_t i = first; i < regions.size() && ahead.size() < REGIONS_AHEAD; ++i) {
    if (regions[i].decoded) continue;
    const std::size_t region_bytes = regions[i].end - regions[i].start;
    if (!ahead.empty() && bytes + region_bytes > BYTES_AHEAD) break;
    ahead.push_back(&regions[i]);
    bytes += region_bytes;
  }
  return ahead;
}

}  // namespace

void database::visit_regions(const std::function<bool(const region&)>& visit, bool with_texts) {
  std::vector<bool> decoded_before;
  decoded_before.reserve(regions.size());
  for (const region& r : regions) decoded_before.push_back(r.decoded);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    region& r = regions[i];
    if (!r.decoded && decode_regions) decode_regions(regions_ahead(regions, i), texts_wanted(with_texts));
    static_cast<void>(ensure_decoded(*this, r));
    const bool go_on = visit(r);
    if (!decoded_before[i] && decode_region) release_items(*this, r);
    if (!go_on) break;
  }
  // What was decoded ahead and not visited goes too.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!decoded_before[i] && regions[i].decoded && decode_region) release_items(*this, regions[i]);
  }
}

void database::decode_ahead(addr_t start, addr_t end, bool with_texts) {
  const std::pair<addr_t, addr_t> stretch{start, end};
  decode_ahead(std::span(&stretch, 1), with_texts);
}

void database::decode_ahead(std::span<const std::pair<addr_t, addr_t>> stretches, bool with_texts) {
  if (!decode_regions) return;
  std::vector<region*> pending;
  for (const auto& [start, end] : stretches) {
    const std::vector<region*> found = regions_overlapping(regions, start, end, false);
    pending.insert(pending.end(), found.begin(), found.end());
  }
  // Stretches that share a region list it once.
  std::sort(pending.begin(), pending.end());
  pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
  decode_regions(pending, texts_wanted(with_texts));
}

void database::release_regions(addr_t start, addr_t end) {
  if (!decode_region) return;
  const std::vector<region*> decoded = regions_overlapping(regions, start, end, true);
  if (decoded.empty()) return;
  recent.latest = {};  // may point into these items
  if (for_regions_at_once && decoded.size() > 1) {
    for_regions_at_once(decoded, drop_items);
  } else {
    for (region* r : decoded) drop_items(*r);
  }
}

std::vector<let_go_items> database::take_decoded_items(addr_t start, addr_t end) {
  std::vector<let_go_items> taken;
  if (!decode_region) return taken;
  const std::vector<region*> decoded = regions_overlapping(regions, start, end, true);
  recent.latest = {};  // may point into these items
  taken.reserve(decoded.size());
  for (region* r : decoded) {
    taken.push_back({.items = std::exchange(r->items, {}), .details = std::exchange(r->details, {})});
    r->decoded = false;
  }
  return taken;
}

void database::split_regions() {
  const auto splits = [](const region& r) { return !r.decoded && !r.piece_starts.empty(); };
  std::size_t added = 0;
  for (const region& r : regions) {
    if (splits(r)) added += r.piece_starts.size();
  }
  if (added == 0) return;
  recent.latest = {};  // indexes regions
  // In place, from the back: each region after the first one cut moves
  // once, to where the pieces before it put it, and those before it stay.
  // Drawing one function cuts one region of a hundred thousand.
  std::size_t from = regions.size();
  regions.resize(regions.size() + added);
  std::size_t to = regions.size();
  while (added > 0) {
    region& r = regions[--from];
    if (!splits(r)) {
      regions[--to] = std::move(r);
      continue;
    }
    // The last piece may land on r itself: what it needs is taken first.
    const std::vector<addr_t> cuts = std::move(r.piece_starts);
    const addr_t start = r.start;
    addr_t end = r.end;
    for (std::size_t k = cuts.size(); k-- > 0; end = cuts[k]) {
      regions[--to] = {.start = cuts[k], .end = end, .decoded = false, .items = {}, .details = {}, .piece_starts = {}};
    }
    regions[--to] = {.start = start, .end = end, .decoded = false, .items = {}, .details = {}, .piece_starts = {}};
    added -= cuts.size();
  }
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

void decode_region_with(region& r, const std::function<void(region&)>& decode) {
  r.decoded = true;
  try {
    if (!r.details) r.details = std::make_shared<item_details>();
    decode(r);
  } catch (...) {
    r.items = std::vector<item>{};  // frees the storage, not just the items
    r.details.reset();
    r.decoded = false;
    throw;
  }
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
