// The stand-in host's database: functions, items and the bytes behind them.
// A database file fills it at once; a binary fills its regions lazily, one
// region (a function, a gap between functions, or a piece of a large one)
// when it is first touched.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "kernel/item_detail.h"

namespace kernel {

inline constexpr std::uint32_t FLAGS_CODE = 0x600;
inline constexpr std::uint32_t FLAGS_DATA = 0x400;
inline constexpr std::uint32_t FLAGS_UNEXPLORED = 0;

// An item with everything it shows, as a database file lists it (and as
// tests write one): the database keeps its bytes and texts beside it.
struct item_record {
  addr_t ea = 0;
  std::uint32_t size = 1;
  std::uint32_t flags = FLAGS_CODE;
  std::string bytes;  // `size` bytes; shorter ones read as 0 past their end
  std::string mnemonic;
  std::vector<std::string> operands;
  std::string line;  // tagged disassembly line
  addr_t target = NO_ADDR;
  bool call = false;

  [[nodiscard]] addr_t end() const noexcept { return ea + size; }
  friend bool operator==(const item_record&, const item_record&) = default;
};

// An item as the database holds it, in 32 bytes: what the host answers
// without a text. Its bytes are the image's (or, with own_bytes, its
// detail's), its texts its region's side store makes on first ask (see
// database::texts_of). Ask the database for them; `detail` is published
// there.
class item_details;

struct item {
  addr_t ea = 0;
  std::uint32_t size = 1;
  std::uint32_t flags = FLAGS_CODE;
  addr_t target = NO_ADDR;
  bool call = false;
  bool own_bytes = false;
  // Null until its texts are made; read and written only by item_details.
  mutable const item_detail* detail = nullptr;

  [[nodiscard]] addr_t end() const noexcept { return ea + size; }
  [[nodiscard]] bool is_code() const noexcept { return (flags & FLAGS_CODE) == FLAGS_CODE; }
};
static_assert(sizeof(item) <= 32, "an instruction costs at most 32 bytes until its text is asked for");

struct function {
  addr_t start = 0;
  addr_t end = 0;  // first address after the function
  std::string name;
  friend bool operator==(const function&, const function&) = default;
};

// Code of a function that lies apart from it: a cold path the compiler
// moved out of the function, reached from it by jumps. Its addresses are
// the function's (its number answers for them), but it is no function.
struct function_part {
  addr_t start = 0;
  addr_t end = 0;              // first address after the part
  std::int32_t function = 0;   // the number of the function it belongs to
  friend bool operator==(const function_part&, const function_part&) = default;
};

// Bytes of the loaded image, for images whose bytes are not all items'.
struct segment {
  addr_t start = 0;
  std::uint32_t size = 0;     // bytes in memory
  std::string_view contents;  // bytes in the file; the rest reads as 0
  // Where a segment is a piece of a larger stretch of bytes (a section
  // that another overlaps): the bytes in memory from start to the
  // stretch's end, which an item starting here may run on into; 0 for as
  // many as size. contents may then run on as far.
  std::uint32_t stretch = 0;

  [[nodiscard]] std::uint32_t stretch_size() const noexcept { return std::max(size, stretch); }
};

// A stretch of addresses whose items are decoded together.
struct region {
  addr_t start = 0;
  addr_t end = 0;  // exclusive
  bool decoded = false;
  std::vector<item> items;  // in address order once decoded
  // What its items show (see item_details); made with the items and let go
  // with them.
  std::shared_ptr<item_details> details;
  // Heads inside it from which its decoder decodes alike whether it starts
  // there or at the region's start: where database::split_regions cuts it,
  // so that a lookup in a large function decodes a piece of it, not all.
  std::vector<addr_t> piece_starts;

  // Appends an item that carries its own bytes and texts (a database
  // file's, a test's), after the others.
  void add(item_record record);
};

// What a released region held: its items and their details, no longer
// read by any lookup.
struct let_go_items {
  std::vector<item> items;
  std::shared_ptr<item_details> details;
};

// The items lookups found last, the latest first: the host asks several
// questions of one address in a row, and of the item before the one it
// stepped to. Copies start empty, as the items belong to the original.
struct recent_item {
  const item* found = nullptr;
  std::size_t region = 0;  // the index of the region that holds `found`
};

struct recent_items {
  std::array<recent_item, 2> latest{};

  recent_items() = default;
  recent_items(const recent_items&) noexcept {}
  recent_items& operator=(const recent_items&) noexcept {
    latest = {};
    return *this;
  }
};

// The texts that decoding makes with a region's items: none (they are made
// on first ask), all but the tagged lines, or all.
enum class texts_made : std::uint8_t { none, without_lines, with_lines };

struct database {
  std::string processor = "metapc";
  std::optional<addr_t> cursor;
  std::vector<function> functions;  // in start order, no two overlapping
  // In start order, none overlapping a function or another part.
  std::vector<function_part> parts;
  std::vector<region> regions;      // in address order, no two overlapping
  // In address order, no two overlapping; empty: bytes come from the items.
  std::vector<segment> segments;
  // Fills a region's items the first time it is touched (binaries only).
  // Where decode_regions is set too, it may run on several threads at once,
  // each filling a region of its own.
  std::function<void(region&)> decode_region;
  // Fills several regions at once, on several processors where it can; a
  // region it could not fill stays undecoded (binaries only, optional).
  // Unless told none, the thread that fills a region makes its items'
  // texts too, before any lookup can see them: for passes that will ask
  // for every text, so that texts are made on every processor.
  std::function<void(std::span<region* const>, texts_made)> decode_regions;
  // Runs work on each of several regions, on several processors where it
  // can (binaries only, optional): letting go of a batch's items and texts
  // frees each of their texts.
  std::function<void(std::span<region* const>, const std::function<void(region&)>& work)> for_regions_at_once;
  // Where the last item a region would be filled with ends, found without
  // keeping its items; safe on several threads at once (binaries only,
  // optional).
  std::function<std::optional<addr_t>(const region&)> last_item_end_of;
  // Where a large region may be cut (see region::piece_starts), found
  // without keeping its items; safe on several threads at once (binaries
  // only, optional).
  std::function<std::vector<addr_t>(const region&)> piece_starts_of;
  // Makes the texts of an item with none of its own (binaries only), with
  // its line or without; it must be safe to call on several threads at once.
  std::function<item_detail(const item&, texts_made)> make_texts;
  // While set, the texts made leave out the tagged lines, which take as
  // much room as the rest: for work that shows no listing, such as the
  // analysis of every function. A line asked for after all is made anew.
  bool lines_left_out = false;
  // Keeps the image's bytes alive for `segments` and `decode_region`.
  std::shared_ptr<const void> image;
  recent_items recent;

  // ---- lookups the host operations are made of ----
  [[nodiscard]] const item* item_at(addr_t ea);      // the item whose head is ea
  [[nodiscard]] const item* item_covering(addr_t ea);
  [[nodiscard]] const item* item_after(addr_t ea);   // first head > ea
  [[nodiscard]] const item* item_before(addr_t ea);  // last head < ea
  // The number of the function that holds ea, in its body or in one of its
  // parts; or NO_FUNCTION.
  [[nodiscard]] std::int32_t function_number(addr_t ea) const;
  [[nodiscard]] const function* function_by_number(std::int32_t number) const;
  [[nodiscard]] std::optional<std::uint8_t> byte_at(addr_t ea);
  // The region that starts at `start`, or null.
  [[nodiscard]] region* region_starting_at(addr_t start);

  // ---- what an item found by a lookup shows ----
  // Its bytes: `size` of them, or fewer, which read as 0 past their end.
  [[nodiscard]] std::string_view bytes_of(const item& x) const;
  // Its texts, made on first ask. Safe on several threads at once, as long
  // as no region is decoded or let go meanwhile (see item_details).
  [[nodiscard]] const item_detail& texts_of(const item& x);
  // Its tagged line: in its texts, or made in `room` when they left it out.
  [[nodiscard]] std::string_view line_of(const item& x, std::string& room);
  // What a decoding with texts or without makes, as lines_left_out says.
  [[nodiscard]] texts_made texts_wanted(bool with_texts) const;
  // All of it at once.
  [[nodiscard]] item_record record_of(const item& x);
  void decode_all();  // decodes every region not yet decoded

  // Calls visit with each region in address order, decoded, until it returns
  // false. A region the pass decoded is released again after its visit when
  // the decoder can fill it anew, so a pass over a large binary holds one
  // region's items at a time; a database file's items have no decoder and
  // stay. Lookups give the same answers after the pass as before it.
  void visit_regions(const std::function<bool(const region&)>& visit, bool with_texts = false);
  // Decodes the regions overlapping [start, end) not decoded yet, together
  // through decode_regions (with their texts, if asked); without it they
  // wait for their first lookup. Call it only between lookups.
  void decode_ahead(addr_t start, addr_t end, bool with_texts = false);
  // The same for several stretches, [start, end) each, in one pass: the
  // processors share them all rather than waiting for each one's last
  // region before the next starts.
  void decode_ahead(std::span<const std::pair<addr_t, addr_t>> stretches, bool with_texts = false);
  // Releases the decoded items of the regions overlapping [start, end), when
  // the decoder can fill them anew.
  void release_regions(addr_t start, addr_t end);
  // The same, but hands their storage over rather than freeing it, for the
  // caller to free elsewhere (on a thread of its own while work goes on).
  [[nodiscard]] std::vector<let_go_items> take_decoded_items(addr_t start, addr_t end);
  // Cuts each region not decoded at its piece_starts into regions of their
  // own. Lookups give the same answers after as before; call it only
  // between lookups.
  void split_regions();

  // Builds a database whose items are all known: one decoded region over
  // them (used by the database-file loader and by tests).
  static database from_items(std::vector<item_record> items, std::vector<function> functions,
                             std::string processor = "metapc");
};

// Fills an undecoded region's items through decode, the one way regions are
// decoded, one at a time or several at once. The region counts as decoded
// while decode runs, so that a decoder that looks something up does not
// re-enter itself; should decode throw, the region is left empty and
// undecoded, for the next lookup to try again, and the failure goes on.
void decode_region_with(region& r, const std::function<void(region&)>& decode);

// An item's disassembly line when none is given: the mnemonic, then one blank
// and the operands joined by ", ".
std::string default_line(std::string_view mnemonic, const std::vector<std::string>& operands);

}  // namespace kernel
