// The nodes of the byte-range maps are shelved when freed and taken again
// by the next ones: counted here, since what they save is time.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "engine/file/file_state.h"

namespace {

struct Node {
  char bytes[48];
};
using Nodes = RecycledNodes<Node>;
constexpr std::size_t kNodeBytes = sizeof(Node);

std::size_t Shelved() { return recycled_nodes::ShelvedCount<kNodeBytes>(); }

TEST(RecycledNodesTest, freed_nodes_wait_on_the_shelf_and_serve_the_next_ones) {
  Nodes nodes;
  const std::size_t before = Shelved();
  std::vector<Node*> taken;
  std::set<Node*> freed;
  for (int i = 0; i < 100; ++i) taken.push_back(nodes.allocate(1));
  for (Node* node : taken) {
    freed.insert(node);
    nodes.deallocate(node, 1);
  }
  EXPECT_EQ(Shelved(), before + 100);
  // The next hundred are the freed ones, and the shelf is as it was.
  taken.clear();
  for (int i = 0; i < 100; ++i) {
    taken.push_back(nodes.allocate(1));
    EXPECT_EQ(freed.count(taken.back()), 1u) << i;
  }
  EXPECT_EQ(Shelved(), before);
  for (Node* node : taken) nodes.deallocate(node, 1);
}

TEST(RecycledNodesTest, a_full_shelf_gives_further_nodes_back_to_the_heap) {
  Nodes nodes;
  std::vector<Node*> taken;
  for (std::size_t i = 0; i < recycled_nodes::kShelvedNodes + 50; ++i) taken.push_back(nodes.allocate(1));
  for (Node* node : taken) nodes.deallocate(node, 1);
  EXPECT_EQ(Shelved(), recycled_nodes::kShelvedNodes);
  // Arrays never come from the shelf.
  Node* array = nodes.allocate(4);
  nodes.deallocate(array, 4);
  EXPECT_EQ(Shelved(), recycled_nodes::kShelvedNodes);
}

TEST(RecycledNodesTest, nodes_made_on_one_thread_are_freed_and_reused_on_another) {
  Nodes nodes;
  std::vector<Node*> taken;
  for (int i = 0; i < 64; ++i) taken.push_back(nodes.allocate(1));
  const std::size_t here = Shelved();
  std::size_t shelvedThere = 0;
  std::thread other([&] {
    // A database handed to a background closer lets go of its maps there.
    for (Node* node : taken) nodes.deallocate(node, 1);
    shelvedThere = Shelved();
    Node* again = nodes.allocate(1);
    EXPECT_EQ(again, taken.back());
    nodes.deallocate(again, 1);
  });
  other.join();  // its shelf gives the nodes back as it ends
  EXPECT_EQ(shelvedThere, 64u);
  EXPECT_EQ(Shelved(), here);
}

TEST(RecycledNodesTest, byte_ranges_emptied_and_filled_again_keep_their_ranges_apart) {
  ByteRanges ranges;
  for (int round = 0; round < 3; ++round) {
    for (int64_t i = 0; i < 1000; ++i) AddByteRange(ranges, 100000 + i * 10, 100000 + i * 10 + 4);
    ASSERT_EQ(ranges.ends.size(), 1000u) << round;
    EXPECT_TRUE(InsideByteRanges(ranges, 100010, 100014));
    EXPECT_FALSE(OverlapsByteRanges(ranges, 100004, 100010));
    ranges.ends.clear();
  }
}

}  // namespace
