/*
 * Tests the linked lists in two ways. A long random run applies each operation to a real list and
 * to a simple vector model, then compares links, bytes, current position and saved positions after
 * every step. The remaining tests pin single rules with fixed items: return values at the edges,
 * what happens to positions on removal, the limit of the save stack, and how byte, string, pointer
 * and mask lists decide that two items match. Guarded lists run in a wrapper that turns a wait for
 * their own busy word into a test failure instead of a hang.
 */
#include "list.h"

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// In one thread a guarded list is busy only inside its own operation, so any
// wait for the busy word is a nested lock that would never end. This list
// reports the wait and breaks it.
template <class List>
class NeverWaits : public List {
 public:
  // The argument 1 makes the list guarded; the tests pass 0 for a plain one.
  NeverWaits() : List(1) {}
  // Clearing the busy word lets the waiting operation go on, so the test ends with a failure
  // instead of looping.
  void idle() override {
    ADD_FAILURE() << "guarded list waited for its own busy word";
    this->busy = 0;
  }
};

// Walks the raw links without taking the guard or moving the position, so it can check the list's
// own lookups independently. A negative index, the model's "no current node", gives null, and so
// does an index beyond the end.
ListNode* nodeAt(ListCore* core, long index) {
  if (index < 0) return nullptr;
  ListNode* node = core->head;
  for (long i = 0; node != nullptr && i < index; ++i) node = node->next;
  return node;
}

void* dataAt(vxList& list, long index) {
  ListNode* node = nodeAt(list.core, index);
  return node != nullptr ? node->data : nullptr;
}

// Relies on the zero byte stored behind each item, and stops early at a zero inside the item. Null
// must not be passed, because std::string would be built from a null pointer.
std::string itemText(const void* data) { return static_cast<const char*>(data); }

// What a list should hold: its items, the current index (-1: no current
// node) and the saved positions, with the same rules for removals.
struct Model {
  std::vector<std::string> items;
  long current = -1;
  std::vector<long> saved;

  long size() const { return static_cast<long>(items.size()); }

  void clear() {
    items.clear();
    current = -1;
    saved.clear();
  }

  // Mirrors the removal rule for positions. Removing the only item also drops the saved positions.
  // Otherwise the index must be valid, since erase does not check it.
  void removeAt(long index) {
    if (size() == 1) {
      clear();
      return;
    }
    bool tail = index == size() - 1;
    // A position on the removed item keeps its number and so names the follower, unless the item
    // was the tail, when it steps back. With four items, removing index 1 turns position 3 into 2
    // and leaves 1 alone; removing index 3 turns 3 into 2.
    auto move = [&](long& position) {
      if (position < 0) return;
      if (position == index) {
        if (tail) --position;
      } else if (position > index) {
        --position;
      }
    };
    move(current);
    for (long& position : saved) move(position);
    items.erase(items.begin() + index);
  }
};

// Compares the whole core with the model: links, sizes, bytes and the zero
// byte behind them, the current node and index, and every saved position.
void expectMatches(vxList& list, const Model& model) {
  // The ASSERT macros leave only this function, so the caller has to test for a fatal failure
  // itself.
  ListCore* core = list.core;
  ASSERT_NE(core, nullptr);
  ASSERT_EQ(list.count(), static_cast<uint32_t>(model.size()));
  ListNode* before = nullptr;
  ListNode* node = core->head;
  for (long i = 0; i < model.size(); ++i) {
    ASSERT_NE(node, nullptr) << "index " << i;
    ASSERT_EQ(node->prev, before) << "index " << i;
    // The item's bytes lie directly behind the node header, in the same block.
    ASSERT_EQ(node->data, static_cast<void*>(node + 1));
    ASSERT_EQ(node->size, model.items[i].size()) << "index " << i;
    ASSERT_EQ(0, memcmp(node->data, model.items[i].data(), node->size)) << "index " << i;
    ASSERT_EQ(static_cast<const char*>(node->data)[node->size], 0);
    before = node;
    node = node->next;
  }
  ASSERT_EQ(node, nullptr);
  ASSERT_EQ(core->tail, before);
  ASSERT_EQ(core->current, nodeAt(core, model.current));
  // The index is 0 both without a current node and on the head. Only the node comparison above
  // tells these two states apart.
  ASSERT_EQ(core->currentIndex, static_cast<uint32_t>(model.current < 0 ? 0 : model.current));
  ASSERT_EQ(core->saveDepth, model.saved.size());
  for (size_t i = 0; i < model.saved.size(); ++i) {
    ASSERT_EQ(core->saveStack[i].node, nodeAt(core, model.saved[i])) << "saved " << i;
    ASSERT_EQ(core->saveStack[i].index, static_cast<uint32_t>(model.saved[i] < 0 ? 0 : model.saved[i]));
  }
}

// Lengths run from 0 to 12 and the bytes may include zeros, so such items have to be compared by
// size and memcmp, not as C strings.
std::string randomItem(std::mt19937& rng) {
  std::string item(rng() % 13, '\0');
  for (char& c : item) c = static_cast<char>(rng());
  return item;
}

// A random mix of every operation that moves, reads, adds or removes, each
// checked against the model, including the unlocked ListCore operations.
void runRandomOperations(vxList& list, unsigned seed) {
  // A fixed seed repeats the same operations, so a failure can be replayed from the seed and step
  // in the trace.
  std::mt19937 rng(seed);
  Model model;
  for (int step = 0; step < 4000; ++step) {
    long n = model.size();
    // With n items the index runs from 0 to n + 1, so 5 items give 0 to 6 and two of the seven
    // values miss. Adding 2 also avoids a remainder by zero on an empty list.
    long index = static_cast<long>(rng() % (n + 2));  // sometimes beyond the end
    bool exists = index < n;
    unsigned op = rng() % 24;
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                 std::to_string(op));
    switch (op) {
      case 0: case 1: case 2: case 3: {
        std::string item = randomItem(rng);
        ASSERT_EQ(list.add(item.data(), static_cast<uint32_t>(item.size())), static_cast<uint32_t>(n + 1));
        model.items.push_back(item);
        break;
      }
      // Unlike add, the core's append makes the new item the current one.
      case 4: {
        std::string item = randomItem(rng);
        ASSERT_EQ(list.core->append(item.data(), static_cast<uint32_t>(item.size())),
                  static_cast<uint32_t>(n + 1));
        model.items.push_back(item);
        model.current = n;
        break;
      }
      case 5:
        if (n > 0) model.removeAt(n - 1);
        ASSERT_EQ(list.removeLast(), static_cast<uint32_t>(model.size()));
        break;
      case 6:
        if (n > 0) model.removeAt(n - 1);
        ASSERT_EQ(list.core->removeTail(), static_cast<uint32_t>(model.size()));
        break;
      // Without a current node nothing is removed and the unchanged count comes back.
      case 7:
        if (model.current >= 0) model.removeAt(model.current);
        ASSERT_EQ(list.removeCurrent(), static_cast<uint32_t>(model.size()));
        break;
      case 8:
        if (exists) model.removeAt(index);
        // An index beyond the end gives 0, not the count, although the list may hold items.
        // Removing the only item gives 0 as well.
        ASSERT_EQ(list.removeAt(static_cast<uint32_t>(index)), exists ? static_cast<uint32_t>(n - 1) : 0u);
        break;
      case 9:
        if (exists) {
          // The key is the address of the stored data, which a byte list matches on. After the
          // removal it may only be treated as a used-up value, so just the count is checked.
          void* key = dataAt(list, index);
          model.removeAt(index);
          ASSERT_EQ(list.remove(key), static_cast<uint32_t>(n - 1));
        }
        break;
      case 10:
        model.current = n > 0 ? 0 : -1;
        ASSERT_EQ(rng() % 2 ? list.first() : list.core->first(), dataAt(list, model.current));
        break;
      case 11: {
        // At the tail, or without a current node, next gives null and leaves the position where it
        // was.
        bool moves = model.current >= 0 && model.current < n - 1;
        if (moves) ++model.current;
        void* data = rng() % 2 ? list.next() : list.core->next();
        ASSERT_EQ(data, moves ? dataAt(list, model.current) : nullptr);
        break;
      }
      case 12: {
        bool moves = model.current > 0;
        if (moves) --model.current;
        void* data = rng() % 2 ? list.prev() : list.core->prev();
        ASSERT_EQ(data, moves ? dataAt(list, model.current) : nullptr);
        break;
      }
      case 13:
        // On an empty list this gives -1, the model's value for no current node.
        model.current = n - 1;
        ASSERT_EQ(rng() % 2 ? list.last() : list.core->last(), dataAt(list, model.current));
        break;
      case 14:
        // From the tail the step wraps to index 0; without a current node it stays without one and
        // gives null.
        if (model.current >= 0) model.current = model.current == n - 1 ? 0 : model.current + 1;
        ASSERT_EQ(list.nextCyclic(), dataAt(list, model.current));
        break;
      case 15:
        ASSERT_EQ(list.at(static_cast<uint32_t>(index)), exists ? dataAt(list, index) : nullptr);
        break;
      case 16:
        // The list's seek reports the index and the core's seek the node. When the index is
        // missing they give 0 and null, and both leave the position alone.
        if (rng() % 2) {
          if (exists) model.current = index;
          ASSERT_EQ(list.seek(static_cast<uint32_t>(index)), exists ? static_cast<uint32_t>(index) : 0u);
        } else {
          ListNode* expected = nodeAt(list.core, exists ? index : -1);
          if (exists) model.current = index;
          ASSERT_EQ(list.core->seek(static_cast<uint32_t>(index)), expected);
        }
        break;
      case 17: {
        std::string item = randomItem(rng);
        // The index comes back whether or not an item was replaced, so only the comparison with
        // the model shows the difference.
        ASSERT_EQ(list.replaceAt(static_cast<uint32_t>(index), item.data(), static_cast<uint32_t>(item.size())),
                  static_cast<uint32_t>(index));
        if (exists) model.items[index] = item;
        break;
      }
      case 18:
        // Staying at 8 entries keeps the run well below the 64 that the save stack holds, so each
        // save here must succeed.
        if (model.saved.size() < 8) {
          ASSERT_EQ(list.savePosition(), 1);
          model.saved.push_back(model.current);
        }
        break;
      case 19:
        // The expected result is taken before the model pops its entry. An entry saved without a
        // current node restores that state too.
        ASSERT_EQ(list.restorePosition(), model.saved.empty() ? 0 : 1);
        if (!model.saved.empty()) {
          model.current = model.saved.back();
          model.saved.pop_back();
        }
        break;
      case 20:
        if (exists) {
          void* key = dataAt(list, index);
          ASSERT_EQ(list.find(key), key);
          ASSERT_EQ(list.indexOf(key), static_cast<uint32_t>(index));
          model.current = index;
        }
        break;
      case 21:
        ASSERT_EQ(list.current(), dataAt(list, model.current));
        ASSERT_EQ(list.headData(), dataAt(list, 0));
        break;
      case 22:
        // A clear happens in about one of 24 * 8 = 192 steps, some 20 times in 4000, which leaves
        // the list time to grow between clears.
        if (rng() % 8 == 0) {
          list.clear();
          model.clear();
        }
        break;
      default:
        // Every index read back without moving the position.
        for (long i = 0; i <= n; ++i) ASSERT_EQ(list.at(static_cast<uint32_t>(i)), dataAt(list, i));
        break;
    }
    expectMatches(list, model);
    // A fatal failure inside expectMatches does not end this function, and later steps would run
    // on a list that no longer fits the model.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(list.isBusy(), 0u);
  }
}

// Each seed starts with new lists, and the plain and the guarded one go through the same sequence.
// A failure in only the second therefore points to the guard.
TEST(ListRandom, PlainAndGuardedListsFollowTheModel) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    vxList plain(0);
    runRandomOperations(plain, seed);
    if (HasFatalFailure()) return;
    NeverWaits<vxList> guarded;
    runRandomOperations(guarded, seed);
    if (HasFatalFailure()) return;
  }
}

// Expects items in the order given and leaves the position untouched, so a list that was empty
// before still has no current node afterwards.
vxStringList* filled(vxStringList* list, std::initializer_list<const char*> items) {
  for (const char* item : items) list->addString(item);
  return list;
}

TEST(ListItems, ZeroByteItemReadsAsZeroByte) {
  vxList list(0);
  const char text[] = "x";
  ASSERT_EQ(list.add(text, 0), 1u);
  ASSERT_EQ(list.add(nullptr, 0), 2u);
  // The loop can end on null because even an empty item has a data address that is not null.
  for (void* data = list.first(); data != nullptr; data = list.next()) {
    EXPECT_EQ(list.core->current->size, 0u);
    EXPECT_EQ(*static_cast<char*>(data), 0);
  }
  // A null source is accepted only with size 0; with a size it is refused and the count stays.
  EXPECT_EQ(list.add(nullptr, 1), 0u);
  EXPECT_EQ(list.count(), 2u);
}

// Every block reaches (size + 32) rounded down to 16 bytes and is zero behind
// the copy: reading up to its end is clean under the address sanitizer.
TEST(ListItems, NodeBlockIsZeroFilledToItsRoundedSize) {
  vxList list(0);
  // The 0xFF source bytes cannot be mistaken for the zero fill behind them.
  std::string bytes(64, '\xFF');
  for (uint32_t size = 0; size <= 48; ++size) {
    ASSERT_EQ(list.add(bytes.data(), size), size + 1);
    ListNode* node = list.core->tail;
    const unsigned char* data = static_cast<const unsigned char*>(node->data);
    // Size 17 gives 49, rounded down to 48; the header takes its share and the rest is the room
    // for data.
    uint32_t room = ((size + 32) & ~15u) - static_cast<uint32_t>(sizeof(ListNode));
    EXPECT_EQ(0, memcmp(data, bytes.data(), size));
    for (uint32_t i = size; i < room; ++i) ASSERT_EQ(data[i], 0) << "size " << size << " byte " << i;
  }
}

// A size whose block size would wrap around is an allocation failure: no
// node, nothing copied from the (short) source, the list unchanged.
TEST(ListItems, HugeSizeIsAnAllocationFailure) {
  // The values lie on both sides of the wrap: 0xFFFFFFE0 + 32 becomes 0 in 32 bits, while
  // 0xFFFFFFDF + 32 is 0xFFFFFFFF and just fits. Both must be refused.
  const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFE0u, 0xFFFFFFDFu, 0xFFFFFF00u};
  char small[4] = "abc";
  vxStringList list(0);
  filled(&list, {"one", "two"});
  list.first();
  for (uint32_t size : sizes) {
    EXPECT_EQ(list.add(small, size), 0u) << size;
    EXPECT_EQ(list.core->append(small, size), 0u) << size;
    // The result is the index even on failure, so the text read back below is what proves that the
    // old item survived.
    EXPECT_EQ(list.replaceAt(1, small, size), 1u) << size;
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(itemText(list.at(1)), "two");
    EXPECT_EQ(itemText(list.current()), "one");
  }
}

TEST(ListPosition, AddKeepsThePosition) {
  vxStringList list(0);
  list.addString("a");
  EXPECT_EQ(list.current(), nullptr) << "an add to an empty list places no position";
  list.addString("b");
  EXPECT_EQ(list.current(), nullptr);
  EXPECT_EQ(itemText(list.first()), "a");
  list.addString("c");
  // The search for a duplicate must not move the position either.
  list.addUniqueString("d");
  EXPECT_EQ(itemText(list.current()), "a");
  EXPECT_EQ(itemText(list.next()), "b");
  EXPECT_EQ(list.count(), 4u);
}

TEST(ListPosition, NextStopsAtTheTailAndNextCyclicWraps) {
  vxStringList list(0);
  EXPECT_EQ(list.next(), nullptr);
  EXPECT_EQ(list.nextCyclic(), nullptr);
  filled(&list, {"a", "b", "c"});
  EXPECT_EQ(itemText(list.last()), "c");
  EXPECT_EQ(list.next(), nullptr);
  EXPECT_EQ(itemText(list.current()), "c");
  EXPECT_EQ(list.core->currentIndex, 2u);
  EXPECT_EQ(itemText(list.nextCyclic()), "a");
  EXPECT_EQ(list.core->currentIndex, 0u);
  // A refused step back leaves the position on "a", which is why the next cyclic step gives "b".
  EXPECT_EQ(list.prev(), nullptr);
  EXPECT_EQ(itemText(list.nextCyclic()), "b");
}

// From every current position, at of every index gives that item and leaves
// the position alone: the walks from head, current node and tail agree.
TEST(ListPosition, AtFromEveryStartingPoint) {
  vxStringList list(0);
  const int n = 11;
  for (int i = 0; i < n; ++i) list.addString(std::to_string(i).c_str());
  for (int start = 0; start < n; ++start) {
    for (int index = 0; index <= n; ++index) {
      // Seeking again for each index keeps the cases independent, even if an earlier lookup had
      // moved the position.
      list.seek(static_cast<uint32_t>(start));
      void* data = list.at(static_cast<uint32_t>(index));
      if (index == n) {
        EXPECT_EQ(data, nullptr);
      } else {
        EXPECT_EQ(itemText(data), std::to_string(index)) << "from " << start;
      }
      EXPECT_EQ(itemText(list.current()), std::to_string(start));
      EXPECT_EQ(list.core->currentIndex, static_cast<uint32_t>(start));
    }
  }
}

TEST(ListRemoval, RemovingTheCurrentItemMovesToItsNeighbour) {
  vxStringList list(0);
  filled(&list, {"a", "b", "c", "d"});
  // Removing "b" at index 1 makes its follower "c" current. Removing the tail "d" has no follower
  // to offer, so the position steps back to "c" at index 1.
  list.seek(1);
  EXPECT_EQ(list.removeCurrent(), 3u);
  EXPECT_EQ(itemText(list.current()), "c");
  list.last();
  EXPECT_EQ(list.removeCurrent(), 2u);
  EXPECT_EQ(itemText(list.current()), "c");
  EXPECT_EQ(list.core->currentIndex, 1u);
  const char* rest[] = {"a", "c"};
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(itemText(list.at(i)), rest[i]);
  EXPECT_EQ(list.at(2), nullptr);
}

// The only item's removal gives 0, as a key that is not stored does.
TEST(ListRemoval, RemovingTheOnlyItemEmptiesTheList) {
  vxStringList list(0);
  list.addString("only");
  EXPECT_EQ(list.remove("absent"), 0u);
  EXPECT_EQ(list.count(), 1u);
  list.first();
  // Leaves an entry on the save stack to show that emptying the list drops it: the restore below
  // finds nothing.
  list.savePosition();
  EXPECT_EQ(list.remove("ONLY"), 0u);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.core->head, nullptr);
  EXPECT_EQ(list.core->tail, nullptr);
  EXPECT_EQ(list.current(), nullptr);
  EXPECT_EQ(list.core->saveDepth, 0u);
  EXPECT_EQ(list.restorePosition(), 0);

  list.addString("again");
  EXPECT_EQ(list.removeAt(0), 0u);
  EXPECT_EQ(list.removeAt(0), 0u);
  EXPECT_EQ(list.removeLast(), 0u);
  EXPECT_EQ(list.removeCurrent(), 0u);
}

// A saved position stays on a live node of the right index when items are
// removed or replaced: on the removed node it moves on, behind it it keeps
// its node.
TEST(ListRemoval, SavedPositionsFollowRemovalAndReplacement) {
  vxStringList list(0);
  filled(&list, {"a", "b", "c", "d", "e"});
  list.seek(2);
  list.savePosition();  // on "c"
  list.seek(4);
  list.savePosition();  // on "e", the tail
  list.seek(3);
  list.savePosition();  // on "d"
  // The entries hold indexes 2, 4 and 3. Removing index 1 makes them 1, 3 and 2, and replacing
  // index 1 keeps the first on the new "C". Removing the tail "e" moves its entry from 3 to 2,
  // onto "d". Restoring takes them last in, first out: 2, 2, 1.
  EXPECT_EQ(list.removeAt(1), 4u);
  EXPECT_EQ(list.replaceString(1, "C"), 1u);
  EXPECT_EQ(list.remove("e"), 3u);
  EXPECT_EQ(list.restorePosition(), 1);
  EXPECT_EQ(itemText(list.current()), "d");
  EXPECT_EQ(list.core->currentIndex, 2u);
  EXPECT_EQ(list.restorePosition(), 1);
  EXPECT_EQ(itemText(list.current()), "d") << "the tail's position moves to the new tail";
  EXPECT_EQ(list.core->currentIndex, 2u);
  EXPECT_EQ(list.restorePosition(), 1);
  EXPECT_EQ(itemText(list.current()), "C");
  EXPECT_EQ(list.core->currentIndex, 1u);
}

TEST(ListSave, SixtyFifthSaveStoresNothing) {
  vxStringList list(0);
  for (int i = 0; i < 70; ++i) list.addString(std::to_string(i).c_str());
  for (uint32_t i = 0; i < 64; ++i) {
    list.seek(i);
    ASSERT_EQ(list.savePosition(), 1) << i;
  }
  list.seek(69);
  // With 64 entries stored a further save reports 0 and leaves the depth as it is.
  EXPECT_EQ(list.savePosition(), 0);
  EXPECT_EQ(list.lockAndSave(), 0);
  EXPECT_EQ(list.core->saveDepth, 64u);
  for (int i = 63; i >= 0; --i) {
    ASSERT_EQ(list.restorePosition(), 1);
    EXPECT_EQ(itemText(list.current()), std::to_string(i));
  }
  // A restore from the empty stack reports 0 and leaves the position on the last restored item.
  EXPECT_EQ(list.restorePosition(), 0);
  EXPECT_EQ(itemText(list.current()), "0");
}

// When a saved operation cannot save (the stack holds the caller's 64, or
// 63 so that only a nested save fails), it must not take back an entry that
// the caller saved.
TEST(ListSave, OperationsOnAFullStackKeepTheCallersEntries) {
  for (uint32_t depth : {63u, 64u}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    NeverWaits<vxStringList> list;
    for (int i = 0; i < 70; ++i) list.addString(std::to_string(i).c_str());
    NeverWaits<vxStringList> other;
    filled(&other, {"x"});
    for (uint32_t i = 0; i < depth; ++i) {
      list.seek(i);
      ASSERT_EQ(list.savePosition(), 1);
    }
    // The operations below change the list only behind index 63, apart from replacing item 7 with
    // the same text, so the saved entries must come back with their old indexes and texts.
    list.seek(65);
    list.add("p", 2);
    list.addUniqueString("q");
    list.addUniqueString("0");
    list.at(3);
    list.find("5");
    list.replaceString(7, "7");
    list.forEach([](void*, void*) {}, nullptr);
    list.equals(&other);
    list.indexOf("absent");
    list.indexOf("3");
    list.removeAt(68);
    // Removing index 68 moved "69" down to that index, so the value is found elsewhere and slot 69
    // is dropped.
    list.set(69, "69");
    other.copyFrom(&list);
    ASSERT_EQ(list.core->saveDepth, depth);
    for (int i = static_cast<int>(depth) - 1; i >= 0; --i) {
      ASSERT_EQ(list.restorePosition(), 1);
      EXPECT_EQ(itemText(list.current()), std::to_string(i));
      EXPECT_EQ(list.core->currentIndex, static_cast<uint32_t>(i));
    }
    EXPECT_EQ(list.restorePosition(), 0);
    EXPECT_EQ(other.count(), list.count());
  }
}

TEST(ListSearch, IndexOfMakesTheMatchCurrent) {
  vxStringList list(0);
  filled(&list, {"a", "b", "c"});
  list.seek(1);
  EXPECT_EQ(list.indexOf("C"), 2u);
  EXPECT_EQ(itemText(list.current()), "c");
  EXPECT_EQ(list.core->saveDepth, 0u);
  list.seek(1);
  // A miss gives 0, the same as a match at index 0. The position tells them apart, because only a
  // match moves it.
  EXPECT_EQ(list.indexOf("z"), 0u);
  EXPECT_EQ(itemText(list.current()), "b");
  EXPECT_EQ(list.find("z"), nullptr);
  EXPECT_EQ(list.find(static_cast<const char*>(nullptr)), nullptr);
}

// The two small-letter blocks fold by different distances: 0xA0 to 0x80 is 0x20, and 0xE0 to 0x90
// is 0x50. The pair 0xB0 and 0x90 is also 0x20 apart, so it checks that the first block ends at
// 0xAF.
TEST(vxStringList, FindIgnoresCp866CaseOnly) {
  struct Case {
    const char* stored;
    const char* key;
    bool found;
  } cases[] = {
      {"readme.txt", "README.TXT", true},
      {"\xA0\xA5\xAF", "\x80\x85\x8F", true},      // CP866 small letters of the first block
      {"\xE0\xE7\xEF", "\x90\x97\x9F", true},      // and of the second
      {"\x80\x90z", "\xA0\xE0Z", true},
      {"\xB0", "\x90", false},                     // not a letter
      {"\xF0", "\xF1", false},                     // beyond the folded blocks
      {"abc", "ab", false},
      {"ab", "abc", false},
  };
  for (const Case& c : cases) {
    vxStringList list(0);
    filled(&list, {"first", c.stored, "last"});
    void* found = list.find(c.key);
    EXPECT_EQ(found, c.found ? list.at(1) : nullptr) << c.stored;
    // The unique add follows the same matching rule as find: a match is refused with 0, otherwise
    // the key becomes the fourth item.
    EXPECT_EQ(list.addUniqueString(c.key), c.found ? 0u : 4u) << c.stored;
  }
}

TEST(vxStringList, ReplaceSetAndUpcase) {
  vxStringList list(0);
  filled(&list, {"alpha", "beta", "gamma"});
  EXPECT_EQ(list.replaceString(1, "BETA2"), 1u);
  ListNode* node = list.core->head->next;
  EXPECT_EQ(node->size, 5u) << "stored without the terminator";
  EXPECT_EQ(itemText(node->data), "BETA2");
  EXPECT_EQ(list.replaceString(9, "none"), 9u);
  EXPECT_EQ(list.count(), 3u);

  EXPECT_EQ(list.set(0, "Delta"), 0u);
  EXPECT_EQ(itemText(list.at(0)), "Delta");
  EXPECT_EQ(list.set(0, "delta"), 0u) << "the item at the index itself is no duplicate";
  EXPECT_EQ(itemText(list.at(0)), "delta");
  // "gamma" already stands at index 2, so slot 0 is removed instead of written; "BETA2" moves to
  // index 0 and two items remain.
  EXPECT_EQ(list.set(0, "GAMMA"), 2u) << "a value stored elsewhere drops the slot";
  EXPECT_EQ(itemText(list.at(0)), "BETA2");

  list.addString("\xA0\xE0mixed");
  list.upcaseAll();
  EXPECT_EQ(itemText(list.at(0)), "BETA2");
  EXPECT_EQ(itemText(list.at(1)), "GAMMA");
  EXPECT_EQ(itemText(list.at(2)), "\x80\x90MIXED");
}

TEST(vxPointerList, AddPtrStoresTwiceUniqueFormsRefuse) {
  int a = 0, b = 0;
  void* pa = &a;
  void* pb = &b;
  vxPointerList list(0);
  EXPECT_EQ(list.addPtr(pa), 1u);
  EXPECT_EQ(list.addPtr(pa), 2u);
  // The item is the pointer value itself, so add takes the address of a pointer variable. Unlike
  // addPtr, it refuses a value that is already stored.
  EXPECT_EQ(list.add(&pa, sizeof pa), 0u);
  EXPECT_EQ(list.addUniquePtr(pa), 0u);
  EXPECT_EQ(list.addUnique(&pa, sizeof pa), 0u);
  EXPECT_EQ(list.add(&pb, 1), 0u) << "an item is one pointer";
  EXPECT_EQ(list.add(&pb, sizeof pb), 3u);
  EXPECT_EQ(list.addUniquePtr(nullptr), 4u);

  EXPECT_EQ(list.findPtr(pb), pb);
  EXPECT_EQ(list.findPtr(&list), nullptr);
  EXPECT_EQ(list.firstPtr(), pa);
  EXPECT_EQ(list.nextPtr(), pa);
  EXPECT_EQ(list.nextPtr(), pb);
  EXPECT_EQ(list.currentPtr(), pb);
  EXPECT_EQ(list.prevPtr(), pa);
  EXPECT_EQ(list.headPtr(), pa);
  // A null result is ambiguous in a pointer list, since null can be a stored value as well as the
  // sign for no item.
  EXPECT_EQ(list.lastPtr(), nullptr) << "the stored null";
  EXPECT_EQ(list.count(), 4u);

  // Each call takes out one copy: the count falls from 4 to 3 and then 2, and the third call finds
  // none and gives 0.
  EXPECT_EQ(list.removePtr(pa), 3u);
  EXPECT_EQ(list.removePtr(pa), 2u);
  EXPECT_EQ(list.removePtr(pa), 0u);
  EXPECT_EQ(list.firstPtr(), pb);
}

TEST(vxWildStringList, FindGivesTheFirstMaskThatCoversTheKey) {
  // Order decides between masks that overlap: "abc.txt" fits the first three and gets "*.TXT".
  // "xtxt" has no dot and fits none.
  vxWildStringList list(0);
  const char* masks[] = {"*.TXT", "a*", "*.t?t", "report.*"};
  for (const char* mask : masks) list.addString(mask);
  struct Case {
    const char* key;
    const char* mask;  // null: none
  } cases[] = {
      {"abc.txt", "*.TXT"}, {"abc", "a*"},   {"x.tat", "*.t?t"},
      {"report.doc", "report.*"}, {"b.doc", nullptr}, {"xtxt", nullptr},
  };
  for (const Case& c : cases) {
    // A copy of the key is searched for, so that the comparison after the search can show that
    // find left its text unchanged.
    std::string key = c.key;
    void* found = list.find(key.c_str());
    if (c.mask == nullptr) {
      EXPECT_EQ(found, nullptr) << c.key;
    } else {
      ASSERT_NE(found, nullptr) << c.key;
      EXPECT_EQ(itemText(found), c.mask) << c.key;
    }
    EXPECT_EQ(key, c.key);
  }
  EXPECT_EQ(list.addUniqueString("any.txt"), 0u) << "a covered text is refused";
  EXPECT_EQ(list.addUniqueString("b.doc"), 5u);
}

// copyFrom takes copies in order (the last one current); equals uses the
// class's rule, so byte lists equal only themselves and string lists ignore
// case and order.
TEST(ListCopy, CopyFromAndEquals) {
  vxList bytes(0);
  bytes.add("ab", 2);
  bytes.add("cde", 3);
  bytes.first();
  vxList copy(0);
  copy.add("old", 3);
  ASSERT_EQ(copy.copyFrom(&bytes), 1);
  ASSERT_EQ(copy.count(), 2u);
  EXPECT_EQ(copy.core->head->size, 2u);
  EXPECT_EQ(0, memcmp(copy.at(1), "cde", 3));
  EXPECT_NE(copy.at(1), bytes.at(1));
  EXPECT_EQ(copy.current(), copy.at(1));
  EXPECT_EQ(bytes.current(), bytes.at(0)) << "the source keeps its position";
  // The bytes are the same but the copies lie at other addresses, and a plain list matches items
  // by address.
  EXPECT_EQ(copy.equals(&bytes), 0);
  EXPECT_EQ(copy.equals(copy), 1);
  EXPECT_EQ(copy.equals(nullptr), 0);
  // Copying a list from itself must not empty it first, or its own source would be gone.
  EXPECT_EQ(copy.copyFrom(&copy), 1);
  EXPECT_EQ(copy.count(), 2u);
  EXPECT_EQ(copy.copyFrom(nullptr), 0);
  EXPECT_EQ(copy.count(), 2u);

  vxList emptyA(0), emptyB(0);
  EXPECT_EQ(emptyA.equals(&emptyB), 1);
  EXPECT_EQ(copy.copyFrom(&emptyA), 1);
  EXPECT_EQ(copy.count(), 0u);

  vxStringList names(0), others(0);
  filled(&names, {"one", "Two", "three"});
  filled(&others, {"THREE", "one", "two"});
  EXPECT_EQ(names.equals(&others), 1);
  others.addString("four");
  EXPECT_EQ(names.equals(&others), 0);
  others.removeLast();
  // The counts are equal again, so the difference has to be found in the items, not in their
  // number.
  others.replaceString(0, "thre");
  EXPECT_EQ(names.equals(others), 0);

  int x = 0;
  vxPointerList pointers(0), samePointers(0);
  pointers.addPtr(&x);
  pointers.addPtr(&pointers);
  // The copied nodes have new addresses, yet the lists are equal because the stored pointer values
  // are compared.
  ASSERT_EQ(samePointers.copyFrom(&pointers), 1);
  EXPECT_EQ(samePointers.equals(&pointers), 1);
}

TEST(ListCopy, CopyConstructorTakesItemsAndGuard) {
  NeverWaits<vxStringList> guarded;
  filled(&guarded, {"a", "b"});
  // The copy takes over the guard but not the wrapper, so only waits on the source list are
  // reported as failures.
  vxStringList copy(guarded);
  EXPECT_EQ(copy.isThreadSafe(), 1u);
  EXPECT_EQ(copy.count(), 2u);
  EXPECT_EQ(copy.equals(&guarded), 1);
  EXPECT_EQ(itemText(copy.current()), "b");
  // A guarded list compared with or copied from itself must not wait for
  // itself.
  EXPECT_EQ(guarded.equals(&guarded), 1);
  EXPECT_EQ(guarded.copyFrom(&guarded), 1);
  EXPECT_EQ(guarded.count(), 2u);
  EXPECT_EQ(copy.isBusy(), 0u);
  EXPECT_EQ(guarded.isBusy(), 0u);
}

TEST(ListState, ModifiedWordAndForEachOrder) {
  NeverWaits<vxStringList> list;
  EXPECT_EQ(list.isModified(), 0u);
  list.addString("a");
  EXPECT_EQ(list.isModified(), 1u);
  // The word stays set until it is reset, so each step clears it first to see its own effect.
  list.setModified(0);
  EXPECT_EQ(list.addUniqueString("A"), 0u);
  EXPECT_EQ(list.isModified(), 0u) << "a refused addition changes nothing";
  list.addUniqueString("b");
  EXPECT_EQ(list.isModified(), 1u);
  list.setModified(0);
  list.remove("a");
  EXPECT_EQ(list.isModified(), 1u);
  list.setModified(0);
  list.clear();
  EXPECT_EQ(list.isModified(), 1u);

  filled(&list, {"x", "y", "z"});
  list.seek(1);
  std::string seen;
  // The callback has no captures, so its target string travels through the argument pointer. The
  // visit runs from head to tail and leaves the position on "y".
  list.forEach([](void* data, void* argument) { *static_cast<std::string*>(argument) += itemText(data); },
               &seen);
  EXPECT_EQ(seen, "xyz");
  EXPECT_EQ(itemText(list.current()), "y");
  EXPECT_EQ(list.isBusy(), 0u);
}

}  // namespace
