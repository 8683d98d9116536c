// The store of a region's texts: each item's detail is published once and
// reads back as it was made, however many details share the store's
// blocks, however large one is, and whichever of the threads that make
// the same texts at once publishes first.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/item_details.h"

namespace {

// Texts that differ from item to item, in length and number of operands;
// one every thousand has more operands than a block of the store holds.
kernel::item_texts texts_of(std::size_t i) {
  const std::size_t operands = i % 1000 == 999 ? 20000 : i % 4;
  kernel::item_texts texts{.mnemonic = "m" + std::to_string(i), .operands = {}, .line = std::string(i % 97, 'l')};
  for (std::size_t k = 0; k < operands; ++k) texts.operands.push_back("op" + std::to_string(k + i));
  return texts;
}

std::vector<kernel::item> items_at(std::size_t count) {
  std::vector<kernel::item> items(count);
  for (std::size_t i = 0; i < count; ++i) items[i].ea = static_cast<addr_t>(i);
  return items;
}

TEST(ItemDetails, EachDetailReadsBackAsMade) {
  const std::vector<kernel::item> items = items_at(3000);
  kernel::item_details store;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const kernel::item_detail& kept = store.publish(items[i], kernel::item_detail(texts_of(i), i % 2 ? "\x90" : ""));
    EXPECT_EQ(&kept, kernel::item_details::published(items[i])) << i;
  }
  // Read after all were published: none was overwritten by a later one.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const kernel::item_detail* kept = kernel::item_details::published(items[i]);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->texts(), texts_of(i)) << i;
    EXPECT_EQ(kept->bytes(), i % 2 ? "\x90" : "") << i;
  }
}

// A store told how many details to expect keeps them side by side in one
// block from the first; one told too late, or never, in growing blocks.
TEST(ItemDetails, AStoreToldWhatToExpectKeepsThatManyDetailsInOneBlock) {
  enum class told { before, too_late, never };
  for (const told when : {told::before, told::too_late, told::never}) {
    SCOPED_TRACE(static_cast<int>(when));
    const std::vector<kernel::item> items = items_at(1000);
    kernel::item_details store;
    if (when == told::before) store.expect(items.size());
    std::size_t side_by_side = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const kernel::item_detail& kept = store.publish(items[i], kernel::item_detail(texts_of(i)));
      if (i == 0 && when == told::too_late) store.expect(items.size());
      if (i > 0 && &kept == kernel::item_details::published(items[i - 1]) + 1) ++side_by_side;
    }
    EXPECT_EQ(side_by_side == items.size() - 1, when == told::before);
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(kernel::item_details::published(items[i])->texts(), texts_of(i)) << i;
  }
}

TEST(ItemDetails, AnItemKeepsTheFirstDetailPublished) {
  const std::vector<kernel::item> items = items_at(1);
  kernel::item_details store;
  const kernel::item_detail& first = store.publish(items[0], kernel::item_detail(texts_of(1)));
  const kernel::item_detail& second = store.publish(items[0], kernel::item_detail(texts_of(2)));
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(second.texts(), texts_of(1));
}

TEST(ItemDetails, ThreadsThatPublishTheSameItemsAtOnceReadOneDetail) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor";
  const std::vector<kernel::item> items = items_at(4000);
  kernel::item_details store;
  constexpr std::size_t THREADS = 4;
  std::vector<std::vector<const kernel::item_detail*>> seen(THREADS);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = 0; i < items.size(); ++i) {
          seen[t].push_back(&store.publish(items[i], kernel::item_detail(texts_of(i))));
        }
      });
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const kernel::item_detail* kept = kernel::item_details::published(items[i]);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->texts(), texts_of(i)) << i;
    for (std::size_t t = 0; t < THREADS; ++t) EXPECT_EQ(seen[t][i], kept) << i << " on thread " << t;
  }
}

}  // namespace
