#include "kernel/region_decoding.h"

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

}  // namespace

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

}  // namespace kernel
