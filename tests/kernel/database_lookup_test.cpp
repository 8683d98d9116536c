// Lookups over lazily decoded regions: a region is decoded when first
// touched, and stepping crosses regions and the gaps between them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <new>
#include <span>
#include <vector>

#include "kernel/database.h"
#include "tests/support/test_host.h"

namespace {

// Regions [0x100,0x110) with heads 0x100 and 0x108, [0x110,0x120) with no
// items, [0x200,0x210) with head 0x20c; a gap of no region between.
struct lazy_database {
  std::map<addr_t, int> decodes;  // by region start
  kernel::database db;

  lazy_database() {
    for (const auto& [start, end] : {std::pair{0x100u, 0x110u}, {0x110u, 0x120u}, {0x200u, 0x210u}}) {
      db.regions.push_back(kernel::region{.start = start, .end = end, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
    }
    db.decode_region = [this](kernel::region& r) {
      ++decodes[r.start];
      if (r.start == 0x100) {
        r.add(test::code(0x100, 8, "push"));
        r.add(test::code(0x108, 8, "ret"));
      } else if (r.start == 0x200) {
        r.add(test::data(0x20c, 4));
      }
    };
  }
};

TEST(database_lookup, regions_are_decoded_once_when_touched) {
  lazy_database lazy;
  EXPECT_EQ(lazy.db.item_at(0x108)->ea, 0x108u);
  EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}}));
  EXPECT_EQ(lazy.db.item_at(0x100)->ea, 0x100u);
  EXPECT_EQ(lazy.db.item_at(0x20c)->ea, 0x20cu);
  EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}, {0x200, 1}}));
}

TEST(database_lookup, stepping_crosses_regions_and_gaps) {
  struct step {
    addr_t ea;
    addr_t after;
    addr_t before;
  };
  lazy_database lazy;
  for (const step& s : {step{0x0, 0x100, NO_ADDR}, step{0x100, 0x108, NO_ADDR},
                        step{0x10f, 0x20c, 0x108}, step{0x115, 0x20c, 0x108},
                        step{0x150, 0x20c, 0x108}, step{0x20c, NO_ADDR, 0x108},
                        step{0x20d, NO_ADDR, 0x20c}, step{NO_ADDR, NO_ADDR, 0x20c}}) {
    SCOPED_TRACE(s.ea);
    const kernel::item* after = lazy.db.item_after(s.ea);
    const kernel::item* before = lazy.db.item_before(s.ea);
    EXPECT_EQ(after != nullptr ? after->ea : NO_ADDR, s.after);
    EXPECT_EQ(before != nullptr ? before->ea : NO_ADDR, s.before);
  }
}

TEST(database_lookup, covering_items_and_bytes_of_segments) {
  lazy_database lazy;
  static const std::string contents = "\x11\x22";
  lazy.db.segments.push_back(kernel::segment{.start = 0x300, .size = 4, .contents = contents});
  EXPECT_EQ(lazy.db.item_covering(0x10f)->ea, 0x108u);
  EXPECT_EQ(lazy.db.item_covering(0x110), nullptr);
  EXPECT_EQ(lazy.db.item_covering(0x20b), nullptr);
  EXPECT_EQ(lazy.db.byte_at(0x301), 0x22);
  EXPECT_EQ(lazy.db.byte_at(0x303), 0x00);  // in memory, not in the file
  EXPECT_EQ(lazy.db.byte_at(0x304), std::nullopt);
  EXPECT_EQ(lazy.db.byte_at(0x10f), 0x00);
}

TEST(database_lookup, decode_all_decodes_every_region) {
  lazy_database lazy;
  lazy.db.decode_all();
  EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}, {0x110, 1}, {0x200, 1}}));
}

// A decoder that fails half way (out of memory, say) leaves the region as
// if never touched: the lookup fails, and the next one decodes it anew and
// finds every item.
TEST(database_lookup, a_failed_decode_is_tried_again_at_the_next_lookup) {
  lazy_database lazy;
  const auto decode = lazy.db.decode_region;
  bool failed = false;
  lazy.db.decode_region = [&](kernel::region& r) {
    decode(r);
    if (failed) return;
    failed = true;
    r.items.pop_back();  // half the items are there when the failure comes
    throw std::bad_alloc();
  };
  EXPECT_THROW(static_cast<void>(lazy.db.item_at(0x100)), std::bad_alloc);
  EXPECT_FALSE(lazy.db.regions[0].decoded);
  EXPECT_EQ(lazy.db.regions[0].items.capacity(), 0u);
  ASSERT_NE(lazy.db.item_at(0x108), nullptr);
  EXPECT_EQ(lazy.db.item_before(0x108)->ea, 0x100u);
  EXPECT_EQ(lazy.decodes[0x100], 2);
}

// Every lookup's answer at each address around the regions, as text.
std::vector<std::string> every_answer(kernel::database& db) {
  const auto head = [](const kernel::item* x) { return x != nullptr ? std::to_string(x->ea) : "none"; };
  std::vector<std::string> answers;
  for (addr_t ea = 0xf0; ea < 0x220; ++ea) {
    const std::optional<std::uint8_t> byte = db.byte_at(ea);
    answers.push_back(head(db.item_at(ea)) + " " + head(db.item_covering(ea)) + " " + head(db.item_after(ea)) +
                      " " + head(db.item_before(ea)) + " " + (byte ? std::to_string(*byte) : "none"));
  }
  return answers;
}

TEST(database_lookup, a_pass_visits_each_region_decoded_and_lets_go_what_it_decoded) {
  lazy_database lazy;
  ASSERT_NE(lazy.db.item_at(0x20c), nullptr);  // decoded before the pass: it stays
  std::vector<addr_t> visited;
  lazy.db.visit_regions([&](const kernel::region& r) {
    EXPECT_TRUE(r.decoded);
    visited.push_back(r.start);
    EXPECT_EQ(r.items.size(), r.start == 0x110 ? 0u : r.start == 0x100 ? 2u : 1u);
    return true;
  });
  EXPECT_EQ(visited, (std::vector<addr_t>{0x100, 0x110, 0x200}));
  EXPECT_EQ(lazy.db.regions[0].decoded, false);
  EXPECT_EQ(lazy.db.regions[0].items.capacity(), 0u);
  EXPECT_EQ(lazy.db.regions[1].decoded, false);
  EXPECT_EQ(lazy.db.regions[2].decoded, true);
  EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}, {0x110, 1}, {0x200, 1}}));
  // Touched again, a released region is decoded anew.
  EXPECT_EQ(lazy.db.item_at(0x108)->ea, 0x108u);
  EXPECT_EQ(lazy.decodes[0x100], 2);
}

TEST(database_lookup, a_visit_that_returns_false_ends_the_pass) {
  lazy_database lazy;
  std::vector<addr_t> visited;
  lazy.db.visit_regions([&](const kernel::region& r) {
    visited.push_back(r.start);
    return r.start != 0x110;
  });
  EXPECT_EQ(visited, (std::vector<addr_t>{0x100, 0x110}));
  EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}, {0x110, 1}}));
  EXPECT_FALSE(lazy.db.regions[1].decoded);
}

// With a decoder of several regions at once, a pass hands it the regions
// ahead that are not decoded yet, visits each decoded, and lets go of every
// one it decoded, those decoded ahead and never visited among them.
TEST(database_lookup, a_pass_decodes_ahead_in_batches_and_lets_all_of_them_go) {
  for (const bool stop_early : {false, true}) {
    SCOPED_TRACE(stop_early);
    lazy_database lazy;
    ASSERT_NE(lazy.db.item_at(0x20c), nullptr);  // decoded before the pass: not handed over, kept
    std::vector<std::vector<addr_t>> batches;
    lazy.db.decode_regions = [&](std::span<kernel::region* const> pending, kernel::texts_made) {
      batches.emplace_back();
      for (kernel::region* r : pending) {
        batches.back().push_back(r->start);
        lazy.db.decode_region(*r);
        r->decoded = true;
      }
    };
    std::vector<addr_t> visited;
    lazy.db.visit_regions([&](const kernel::region& r) {
      EXPECT_TRUE(r.decoded);
      visited.push_back(r.start);
      return !(stop_early && r.start == 0x100);
    });
    EXPECT_EQ(batches, (std::vector<std::vector<addr_t>>{{0x100, 0x110}}));
    const std::vector<addr_t> expected = stop_early ? std::vector<addr_t>{0x100} : std::vector<addr_t>{0x100, 0x110, 0x200};
    EXPECT_EQ(visited, expected);
    EXPECT_FALSE(lazy.db.regions[0].decoded);
    EXPECT_FALSE(lazy.db.regions[1].decoded);
    EXPECT_TRUE(lazy.db.regions[2].decoded);
    EXPECT_EQ(lazy.decodes, (std::map<addr_t, int>{{0x100, 1}, {0x110, 1}, {0x200, 1}}));
  }
}

// A batch holds at most a megabyte of code, so that a pass over large
// functions does not hold all their items and texts at once; a region
// larger than that is a batch of its own.
TEST(database_lookup, a_pass_decodes_ahead_at_most_a_megabyte_at_once) {
  constexpr addr_t KB = 1024;
  kernel::database db;
  addr_t start = 0x10000;
  for (const addr_t bytes : {600 * KB, 300 * KB, 200 * KB, 3000 * KB, 100 * KB, 100 * KB}) {
    db.regions.push_back(kernel::region{.start = start, .end = start + bytes, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
    start += bytes;
  }
  db.decode_region = [](kernel::region&) {};
  std::vector<std::vector<addr_t>> batches;  // the sizes of each batch's regions, in KB
  db.decode_regions = [&](std::span<kernel::region* const> pending, kernel::texts_made) {
    batches.emplace_back();
    for (kernel::region* r : pending) {
      batches.back().push_back((r->end - r->start) / KB);
      r->decoded = true;
    }
  };
  db.visit_regions([](const kernel::region&) { return true; });
  EXPECT_EQ(batches, (std::vector<std::vector<addr_t>>{{600, 300}, {200}, {3000}, {100, 100}}));
}

// Released one by one, handed over to be let go of at once, or taken out
// for the caller to free.
TEST(database_lookup, releasing_a_range_lets_go_the_regions_it_overlaps) {
  enum class how { one_by_one, at_once, taken };
  for (const how way : {how::one_by_one, how::at_once, how::taken}) {
    SCOPED_TRACE(static_cast<int>(way));
    const bool at_once = way == how::at_once;
    lazy_database lazy;
    std::vector<addr_t> handed;  // the starts of the regions let go of at once
    if (at_once) {
      lazy.db.for_regions_at_once = [&](std::span<kernel::region* const> regions,
                                        const std::function<void(kernel::region&)>& work) {
        for (kernel::region* r : regions) {
          handed.push_back(r->start);
          work(*r);
        }
      };
    }
    lazy.db.decode_all();
    ASSERT_EQ(lazy.db.item_at(0x108)->ea, 0x108u);  // a recent item in the first region
    std::vector<kernel::let_go_items> taken;
    if (way == how::taken) {
      const std::size_t first_items = lazy.db.regions[0].items.size();
      taken = lazy.db.take_decoded_items(0x10f, 0x111);
      ASSERT_EQ(taken.size(), 2u);
      EXPECT_EQ(taken[0].items.size(), first_items);
      EXPECT_EQ(taken[0].items.front().ea, 0x100u);
    } else {
      lazy.db.release_regions(0x10f, 0x111);
    }
    EXPECT_FALSE(lazy.db.regions[0].decoded);
    EXPECT_EQ(lazy.db.regions[0].items.capacity(), 0u);
    EXPECT_FALSE(lazy.db.regions[1].decoded);
    EXPECT_TRUE(lazy.db.regions[2].decoded);
    EXPECT_EQ(handed, (at_once ? std::vector<addr_t>{0x100, 0x110} : std::vector<addr_t>{}));
    EXPECT_EQ(lazy.db.item_at(0x108)->ea, 0x108u);
    EXPECT_EQ(lazy.decodes[0x100], 2);
  }

  kernel::database undecodable = kernel::database::from_items({test::code(0x100, 4, "ret")}, {});
  undecodable.release_regions(0, NO_ADDR);
  EXPECT_TRUE(undecodable.take_decoded_items(0, NO_ADDR).empty());
  EXPECT_TRUE(undecodable.regions[0].decoded);
  EXPECT_NE(undecodable.item_at(0x100), nullptr);
}

// Lookups made during a visit leave recent items pointing into the region
// the pass then lets go: they are forgotten with it, and every lookup
// answers as on a database that no pass went over.
TEST(database_lookup, lookups_answer_alike_after_a_pass) {
  lazy_database untouched;
  const std::vector<std::string> expected = every_answer(untouched.db);
  lazy_database lazy;
  lazy.db.visit_regions([&](const kernel::region& r) {
    if (r.start == 0x100) {
      EXPECT_EQ(lazy.db.item_at(0x108)->ea, 0x108u);
      EXPECT_EQ(lazy.db.item_before(0x108)->ea, 0x100u);
    }
    return true;
  });
  ASSERT_FALSE(lazy.db.regions[0].decoded);
  for (const kernel::recent_item& recent : lazy.db.recent.latest) EXPECT_EQ(recent.found, nullptr);
  EXPECT_EQ(every_answer(lazy.db), expected);
}

TEST(database_lookup, a_pass_keeps_items_that_no_decoder_can_fill_again) {
  kernel::database db = kernel::database::from_items({test::code(0x10, 2, "nop")}, {});
  int visits = 0;
  db.visit_regions([&](const kernel::region& r) {
    ++visits;
    EXPECT_EQ(r.items.size(), 1u);
    return true;
  });
  EXPECT_EQ(visits, 1);
  EXPECT_TRUE(db.regions[0].decoded);
  EXPECT_EQ(db.texts_of(*db.item_at(0x10)).mnemonic(), "nop");

  // Regions without a decoder are never filled, so a pass over them keeps
  // nothing to drop either.
  kernel::database undecodable;
  undecodable.regions.push_back(kernel::region{.start = 0x10, .end = 0x20, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
  undecodable.visit_regions([](const kernel::region&) { return true; });
  EXPECT_TRUE(undecodable.regions[0].decoded);
  EXPECT_EQ(undecodable.item_after(0), nullptr);
}

TEST(database_lookup, from_items_orders_items_and_functions) {
  kernel::database db = kernel::database::from_items(
      {test::code(0x20, 1, "ret"), test::code(0x10, 2, "nop")},
      {test::function(0x20, 0x21, "b"), test::function(0x10, 0x12, "a")});
  EXPECT_EQ(db.item_after(0)->ea, 0x10u);
  EXPECT_EQ(db.item_after(0x10)->ea, 0x20u);
  EXPECT_EQ(db.function_by_number(0)->name, "a");
  EXPECT_EQ(db.function_number(0x20), 1);
  EXPECT_EQ(db.function_number(0x12), NO_FUNCTION);
}

}  // namespace

// Regions with piece starts are cut there, in place, wherever they lie
// among the others; a decoded region stays whole.
TEST(database_lookup, regions_are_cut_at_their_piece_starts) {
  struct span {
    addr_t start;
    addr_t end;
    bool operator==(const span&) const = default;
  };
  const struct {
    const char* name;
    std::vector<std::vector<addr_t>> cuts;  // of the regions [0x100,0x200), [0x200,0x300), [0x300,0x400)
    std::vector<span> pieces;
  } cases[] = {
      {"none", {{}, {}, {}}, {{0x100, 0x200}, {0x200, 0x300}, {0x300, 0x400}}},
      {"first", {{0x180}, {}, {}}, {{0x100, 0x180}, {0x180, 0x200}, {0x200, 0x300}, {0x300, 0x400}}},
      {"middle", {{}, {0x240, 0x280}, {}}, {{0x100, 0x200}, {0x200, 0x240}, {0x240, 0x280}, {0x280, 0x300}, {0x300, 0x400}}},
      {"last", {{}, {}, {0x3f0}}, {{0x100, 0x200}, {0x200, 0x300}, {0x300, 0x3f0}, {0x3f0, 0x400}}},
      {"all", {{0x110}, {0x210}, {0x310, 0x320}},
       {{0x100, 0x110}, {0x110, 0x200}, {0x200, 0x210}, {0x210, 0x300}, {0x300, 0x310}, {0x310, 0x320}, {0x320, 0x400}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::database db;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      const addr_t start = 0x100 * static_cast<addr_t>(i + 1);
      db.regions.push_back(kernel::region{.start = start, .end = start + 0x100, .decoded = false, .items = {}, .details = {}, .piece_starts = c.cuts[i]});
    }
    db.split_regions();
    std::vector<span> found;
    for (const kernel::region& r : db.regions) {
      found.push_back({r.start, r.end});
      EXPECT_TRUE(r.piece_starts.empty());
    }
    EXPECT_EQ(found, c.pieces);
  }
  kernel::database decoded;
  decoded.regions.push_back(kernel::region{.start = 0x100, .end = 0x200, .decoded = true, .items = {}, .details = {}, .piece_starts = {0x180}});
  decoded.split_regions();
  ASSERT_EQ(decoded.regions.size(), 1u);
  EXPECT_EQ(decoded.regions[0].end, 0x200u);
}
