// The matcher against the plainest search there is, over generated bases
// and data: the same finds (record, offset, order), reports and result bits,
// whatever the sizes of the pieces the data comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "base_format.h"
#include "fake_host.h"
#include "host_services.h"
#include "signatures.h"

namespace {

struct Find {
  uint32_t record;
  uint32_t start;
  bool operator==(const Find& o) const { return record == o.record && start == o.start; }
};

struct Outcome {
  std::vector<Find> finds;
  std::vector<std::pair<std::string, uint32_t>> reports;
  uint32_t result = 0;
};

std::ostream& operator<<(std::ostream& out, const Find& f) {
  return out << "{record " << f.record << " at " << f.start << "}";
}

// Every end offset in turn; at each, the records ending in that byte longest
// pattern first and later record first, each record at its first match,
// each name reported at its first find.
Outcome plainSearch(const std::vector<TestRecord>& records, const std::string& data,
                    uint32_t heuristic) {
  std::vector<uint32_t> order(records.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    size_t la = records[a].pattern.size();
    size_t lb = records[b].pattern.size();
    return la != lb ? la > lb : a > b;
  });
  std::vector<uint32_t> endingIn[256];
  for (uint32_t r : order) endingIn[static_cast<uint8_t>(records[r].pattern.back())].push_back(r);
  Outcome out;
  std::vector<char> found(records.size());
  std::set<std::string> named;
  for (size_t end = 1; end <= data.size(); ++end) {
    for (uint32_t r : endingIn[static_cast<uint8_t>(data[end - 1])]) {
      const TestRecord& record = records[r];
      size_t length = record.pattern.size();
      if (length > end || found[r]) continue;
      size_t start = end - length;
      size_t same = 0;
      while (same < length && data[end - 1 - same] == record.pattern[length - 1 - same]) ++same;
      if (same != length) continue;
      if (record.offset >= 0 && start != static_cast<size_t>(record.offset)) continue;
      if (record.kind == virusKindSuspicious && heuristic == 0) continue;
      found[r] = true;
      out.finds.push_back({r, static_cast<uint32_t>(start)});
      out.result |= record.kind;
      if (named.insert(record.name).second) out.reports.push_back({record.name, record.kind});
    }
  }
  return out;
}

// The engine's matcher fed `data` in pieces of the given sizes, cycled, each
// in a block of its own as a reader hands them over.
Outcome engineSearch(FakeHost& host, const std::string& data, uint32_t heuristic,
                     const std::vector<uint32_t>& pieces) {
  host.reports.clear();
  setHostContext(host.context);
  ObjectFindings findings;
  beginObject(&findings);
  std::unique_ptr<MatchState> state(new MatchState);
  initMatchState(state.get(), heuristic, 0);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t at = 0, i = 0; at < data.size(); ++i) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(pieces[i % pieces.size()], data.size() - at));
    std::vector<uint8_t> piece(bytes + at, bytes + at + n);
    matchBytes(state.get(), piece.data(), n, &findings);
    at += n;
  }
  Outcome out;
  for (uint32_t i = 0; i < findings.count; ++i) {
    out.finds.push_back({findings.items[i].record, findings.items[i].start});
  }
  out.result = findings.result;
  EXPECT_FALSE(findings.lost);
  releaseFindings(&findings);
  setHostContext(0);
  out.reports = host.reports;
  return out;
}

struct Generated {
  std::vector<TestRecord> first;   // loaded first: the lower record numbers
  std::vector<TestRecord> second;
  std::string data;
  std::vector<TestRecord> all() const {
    std::vector<TestRecord> records = first;
    records.insert(records.end(), second.begin(), second.end());
    return records;
  }
};

// Data over a four-letter alphabet with random stretches, so that short and
// long patterns over the alphabet match by themselves, and patterns planted
// on and around the 64 KB piece borders; records of every length class,
// suffixes and prefixes of each other, duplicates, shared names, fixed
// offsets that do and do not hold, and all three kinds.
Generated generate(uint32_t seed) {
  std::mt19937 rnd(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rnd() % n); };
  auto letters = [&](size_t n) {
    std::string s(n, 'a');
    for (char& c : s) c = static_cast<char>('a' + below(4));
    return s;
  };
  auto bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  };
  Generated g;
  const size_t dataSize = 330000;
  for (uint32_t part = 0; g.data.size() < dataSize; ++part) {
    g.data += part % 2 == 0 ? letters(1 + below(2000)) : bytes(1 + below(8000));
  }
  g.data.resize(dataSize);
  const uint32_t kinds[] = {virusKindKnown, virusKindModification, virusKindSuspicious};
  std::vector<TestRecord> records;
  auto add = [&](std::string pattern, int64_t offset) {
    std::string name = "Gen." + std::to_string(records.size());
    if (below(8) == 0 && !records.empty()) name = records[below(static_cast<uint32_t>(records.size()))].name;
    records.push_back({name, kinds[below(3)], baseCureNone, 0, offset, pattern});
  };
  for (uint32_t i = 0; i < 60; ++i) add(letters(1 + below(7)), -1);      // short
  for (uint32_t i = 0; i < 60; ++i) add(letters(8 + below(6)), -1);      // long, over the alphabet
  // (offset, length) of the planted patterns, about the 64 KB borders;
  // length 0: 8 to 307 bytes.
  const std::pair<size_t, uint32_t> plants[] = {
      {0, 0},
      {65536 - 2048, baseMaxPatternLength},   // across the border
      {131072 - 4096, baseMaxPatternLength},  // up to it
      {131072, 30},                           // from it on
      {196608 - 1, baseMaxPatternLength},     // from the byte before it
      {262144 - 7, 20},
      {327680 - 12, 12},
      {327680, 0},
      {dataSize - 300, 300}};
  for (const auto& plant : plants) {
    std::string pattern = bytes(plant.second != 0 ? plant.second : 8 + below(300));
    g.data.replace(plant.first, pattern.size(), pattern);
    add(pattern, -1);
  }
  // The object starts with the end of a long pattern: its last bytes match
  // before the whole of it can.
  g.data.replace(0, 20, records.back().pattern.substr(records.back().pattern.size() - 20));
  // Kin of the records so far: suffixes (sharing the last bytes, and so the
  // filter word and bucket), prefixes, exact duplicates, fixed offsets.
  size_t planted = records.size();
  for (size_t i = 0; i < planted; ++i) {
    const std::string p = records[i].pattern;
    if (p.size() > 1) add(p.substr(below(static_cast<uint32_t>(p.size()))), -1);
    if (p.size() > 2) add(p.substr(0, p.size() - 1 - below(static_cast<uint32_t>(p.size() - 1))), -1);
    if (below(4) == 0) add(p, -1);
    size_t at = g.data.find(p);
    if (at != std::string::npos) add(p, below(2) == 0 ? static_cast<int64_t>(at) : static_cast<int64_t>(at) + 1);
  }
  add(g.data.substr(0, 5), 0);
  add(g.data.substr(70000, 12), 70000);
  add(g.data.substr(70000, 12), 70001);
  size_t half = records.size() / 2;
  g.first.assign(records.begin(), records.begin() + half);
  g.second.assign(records.begin() + half, records.end());
  return g;
}

TEST(MatcherCrossCheck, SameFindsAsThePlainSearch) {
  const std::vector<std::vector<uint32_t>> pieceSizes = {
      {65536}, {330000}, {1, 2, 3, 7, 8, 9, 4095, 4096, 4097}, {5000, 1, 63, 30000}, {3, 5}};
  for (uint32_t seed : {1u, 2u}) {
    Generated g = generate(seed);
    FakeHost host;
    ASSERT_EQ(host.loadBases({host.write("first.vdb", makeBase(g.first)),
                              host.write("second.vdb", makeBase(g.second))}),
              static_cast<int>(g.first.size() + g.second.size()));
    std::vector<TestRecord> records = g.all();
    for (uint32_t heuristic : {0u, 1u}) {
      Outcome expected = plainSearch(records, g.data, heuristic);
      ASSERT_GT(expected.finds.size(), 100u) << "the data should hold many matches";
      for (const std::vector<uint32_t>& pieces : pieceSizes) {
        Outcome got = engineSearch(host, g.data, heuristic, pieces);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " heuristic " << heuristic
                                        << " first piece " << pieces[0]);
        EXPECT_EQ(got.finds, expected.finds);
        EXPECT_EQ(got.reports, expected.reports);
        EXPECT_EQ(got.result, expected.result);
      }
    }
  }
}

// Many records whose last eight bytes are one key: one filter word and one
// bucket hold them all, and each is told apart by its whole pattern.
TEST(MatcherCrossCheck, RecordsSharingTheirLastBytes) {
  std::mt19937 rnd(7);
  std::string tail(8, '\0');
  for (char& c : tail) c = static_cast<char>(rnd());
  std::vector<TestRecord> records;
  std::string data;
  for (uint32_t i = 0; i < 500; ++i) {
    std::string head(1 + rnd() % 40, '\0');
    for (char& c : head) c = static_cast<char>(rnd());
    records.push_back({"Tail." + std::to_string(i), virusKindKnown, baseCureNone, 0, -1, head + tail});
    if (i % 5 == 0) data += head + tail;
    data += std::string(1 + rnd() % 30, 'x');
  }
  FakeHost host;
  ASSERT_EQ(host.loadBases({host.write("tail.vdb", makeBase(records))}), 500);
  Outcome expected = plainSearch(records, data, 1);
  ASSERT_GE(expected.finds.size(), 100u);
  Outcome got = engineSearch(host, data, 1, {65536});
  EXPECT_EQ(got.finds, expected.finds);
  EXPECT_EQ(got.reports, expected.reports);
}

}  // namespace
