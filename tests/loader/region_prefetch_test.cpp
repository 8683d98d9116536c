// Decoding regions ahead, on several threads: the same items as decoding
// each region at its first lookup, and nothing lost when a region fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "loader/region_prefetch.h"
#include "kernel/item_details.h"
#include "kernel/shared_lookups.h"
#include "tests/loader/sample_files.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

struct prefetch_case {
  const char* name;
  const std::string* sample;
};

// Cases are shown by name, not as bytes.
void PrintTo(const prefetch_case& c, std::ostream* out) { *out << c.name; }

class RegionPrefetch : public ::testing::TestWithParam<prefetch_case> {};

// Ahead or lazily, with the texts made by the decoding thread or on first
// ask, the items and what they show are the same.
TEST_P(RegionPrefetch, GivesTheItemsOfLazyDecoding) {
  if (GetParam().sample->empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  for (const bool with_texts : {false, true}) {
    SCOPED_TRACE(with_texts);
    kernel::database lazy = test::load_or_fail(*GetParam().sample);
    kernel::database ahead = test::load_or_fail(*GetParam().sample);
    ASSERT_EQ(lazy.regions.size(), ahead.regions.size());
    ahead.decode_ahead(0, NO_ADDR, with_texts);
    lazy.decode_all();
    for (std::size_t i = 0; i < lazy.regions.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(ahead.regions[i].decoded);
      if (with_texts) {
        for (const kernel::item& x : ahead.regions[i].items) ASSERT_NE(kernel::item_details::published(x), nullptr) << x.ea;
      }
      EXPECT_EQ(test::records_in(ahead, ahead.regions[i]), test::records_in(lazy, lazy.regions[i]));
    }
  }
}

// Texts made without their lines, ahead or on first ask, still give every
// item's line when it is asked for.
TEST_P(RegionPrefetch, LinesLeftOutAreMadeWhenAskedFor) {
  if (GetParam().sample->empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  kernel::database full = test::load_or_fail(*GetParam().sample);
  kernel::database ahead = test::load_or_fail(*GetParam().sample);
  kernel::database on_ask = test::load_or_fail(*GetParam().sample);
  ahead.lines_left_out = true;
  on_ask.lines_left_out = true;
  ahead.decode_ahead(0, NO_ADDR, true);
  on_ask.decode_all();
  full.decode_all();
  std::size_t without_line = 0;
  for (std::size_t i = 0; i < full.regions.size(); ++i) {
    SCOPED_TRACE(i);
    for (kernel::database* db : {&ahead, &on_ask}) {
      for (const kernel::item& x : db->regions[i].items) if (!db->texts_of(x).has_line()) ++without_line;
      EXPECT_EQ(test::records_in(*db, db->regions[i]), test::records_in(full, full.regions[i]));
    }
  }
  EXPECT_GT(without_line, 0U);
}

// A thread that works on one function decodes its regions with their texts
// on first touch; a region it reaches beyond them gets texts only where
// they are asked for.
TEST_P(RegionPrefetch, AScopeMakesTheTextsOfItsOwnCodeOnFirstTouch) {
  if (GetParam().sample->empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  kernel::database db = test::load_or_fail(*GetParam().sample);
  kernel::database lazy = test::load_or_fail(*GetParam().sample);
  ASSERT_GE(db.functions.size(), 2U);
  const kernel::function own = db.functions[0];
  const kernel::function other = db.functions[1];
  {
    kernel::shared_lookups scope;
    scope.make_texts_on_touch(own.start, own.end);
    ASSERT_NE(db.item_at(own.start), nullptr);
    ASSERT_NE(db.item_at(other.start), nullptr);
    EXPECT_FALSE(scope.missed());
  }
  lazy.decode_all();
  std::size_t with_texts = 0;
  for (std::size_t i = 0; i < db.regions.size(); ++i) {
    const kernel::region& r = db.regions[i];
    if (!r.decoded) continue;
    const bool own_code = r.start < own.end && own.start < r.end;
    for (const kernel::item& x : r.items) {
      EXPECT_EQ(kernel::item_details::published(x) != nullptr, own_code) << std::hex << x.ea;
      if (own_code) ++with_texts;
    }
    EXPECT_EQ(test::records_in(db, r), test::records_in(lazy, lazy.regions[i]));
  }
  EXPECT_GT(with_texts, 0U);
}

INSTANTIATE_TEST_SUITE_P(Samples, RegionPrefetch,
                         ::testing::Values(prefetch_case{"pe", &test::sample_pe},
                                           prefetch_case{"elf", &test::sample_elf},
                                           prefetch_case{"stripped_pe", &test::stripped_pe}),
                         test::case_name{});

TEST(RegionPrefetchRange, DecodesOnlyTheRegionsThatOverlapIt) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  const kernel::function* main = test::function_named(db, "_main");
  ASSERT_NE(main, nullptr);
  db.decode_ahead(main->start, main->end);
  for (const kernel::region& r : db.regions) {
    const bool overlaps = r.start < main->end && main->start < r.end;
    EXPECT_EQ(r.decoded, overlaps) << std::hex << r.start;
  }
}

// Several stretches at once, two of them sharing regions: each region that
// any of them overlaps is handed to the decoder once, in one pass.
TEST(RegionPrefetchRange, DecodesTheRegionsOfSeveralStretchesOnceInOnePass) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  const kernel::function* main = test::function_named(db, "_main");
  ASSERT_NE(main, nullptr);
  const kernel::function& other = db.functions.front().start != main->start ? db.functions.front() : db.functions.back();
  ASSERT_NE(other.start, main->start);
  const std::vector<std::pair<addr_t, addr_t>> stretches = {
      {main->start, main->end}, {other.start, other.end}, {main->start + 1, main->end}};
  std::vector<kernel::region*> handed;
  std::size_t passes = 0;
  const auto decode = db.decode_regions;
  db.decode_regions = [&](std::span<kernel::region* const> pending, kernel::texts_made texts) {
    ++passes;
    handed.insert(handed.end(), pending.begin(), pending.end());
    decode(pending, texts);
  };
  db.decode_ahead(stretches, true);
  EXPECT_EQ(passes, 1U);
  std::vector<kernel::region*> once = handed;
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  EXPECT_EQ(once.size(), handed.size());
  for (const kernel::region& r : db.regions) {
    const bool overlaps = std::any_of(stretches.begin(), stretches.end(),
                                      [&](const auto& s) { return r.start < s.second && s.first < r.end; });
    EXPECT_EQ(r.decoded, overlaps) << std::hex << r.start;
  }
}

TEST(RegionPrefetchRange, LeavesARegionWhoseDecodingFailsForItsFirstLookup) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = test::load_or_fail(test::sample_pe);
  const kernel::function* main = test::function_named(db, "_main");
  ASSERT_NE(main, nullptr);
  const addr_t failing = main->start;
  const auto decode = db.decode_region;
  std::vector<kernel::region*> all;
  for (kernel::region& r : db.regions) all.push_back(&r);
  kernel::binary::decode_in_parallel(all, [decode, failing](kernel::region& r) {
    if (r.start == failing) throw std::bad_alloc();
    decode(r);
  });
  for (const kernel::region& r : db.regions) {
    EXPECT_EQ(r.decoded, r.start != failing) << std::hex << r.start;
    if (r.start == failing) {
      EXPECT_TRUE(r.items.empty());
    }
  }
  const kernel::item* first = db.item_at(failing);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ea, failing);
}

}  // namespace
