#include "query/execution/source_filter.h"

#include <algorithm>
#include <cstdlib>

#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/row_slots.h"
#include "query/planning/lookup_table.h"
#include "engine/store/text_store.h"
#include "query/planning/condition_ops.h"
#include "query/parsing/parsed_query.h"

namespace {


bool FixedWidth(FieldType t) {
  return (t >= TypeInt8 && t <= TypeDate) || t == TypeAutoNumber || IsFixedType(t);
}

bool IsAscii(std::u16string_view text) {
  for (const char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

// The comparison of a slot of the type (one of each way SignedOf and
// DoubleOf read) by one operator, through the one Holds.
template <FieldType Type, ConditionOp Op>
bool HoldsAtSlot(std::span<const std::uint8_t> record, const SourceTest& t) {
  if constexpr (Type == TypeFloat || Type == TypeDouble)
    return Holds(SlotDoubleAt(record, t.offset, Type), t.literalReal, Op);
  else
    return Holds(SlotSignedAt(record, t.offset, Type), t.literalNumber, Op);
}

template <FieldType Type>
SlotComparison ComparisonFor(ConditionOp op) {
  switch (op) {
    case ConditionOp::Equal: return &HoldsAtSlot<Type, ConditionOp::Equal>;
    case ConditionOp::NotEqual: return &HoldsAtSlot<Type, ConditionOp::NotEqual>;
    case ConditionOp::GreaterEqual: return &HoldsAtSlot<Type, ConditionOp::GreaterEqual>;
    case ConditionOp::LessEqual: return &HoldsAtSlot<Type, ConditionOp::LessEqual>;
    case ConditionOp::Less: return &HoldsAtSlot<Type, ConditionOp::Less>;
    case ConditionOp::Greater: return &HoldsAtSlot<Type, ConditionOp::Greater>;
    default: return nullptr;
  }
}

// Chosen by the same cases as SignedOf and DoubleOf read a slot.
SlotComparison ComparisonFor(FieldType type, ConditionOp op) {
  switch (type) {
    case TypeFloat: return ComparisonFor<TypeFloat>(op);
    case TypeDouble: return ComparisonFor<TypeDouble>(op);
    case TypeInt8:
    case TypeInt8Alt: return ComparisonFor<TypeInt8>(op);
    case TypeInt16: return ComparisonFor<TypeInt16>(op);
    case TypeInt32:
    case TypeAutoNumber: return ComparisonFor<TypeInt32>(op);
    default: return ComparisonFor<TypeInt64>(op);
  }
}

// The test of one condition, or false when it is not one the filter takes.
bool Take(Recordset& result, const QueryCondition& q, SourceTest& t) {
  if (q.column < 1 || q.column > result.totalColumns || q.valueColumn != 0) return false;
  if (q.value.type == TypeExpression && q.formula != nullptr) return false;
  const bool like = q.operator_ == ConditionOp::Like;
  if (!like && !IsComparison(q.operator_)) return false;
  const auto c = static_cast<std::size_t>(q.column);
  if (result.columns[c].formula != 0 || result.columns[c].lookup != 0) return false;
  const std::int32_t s = result.columns[c].source;
  if (s < 1 || static_cast<std::size_t>(s) > result.derived.sources.size()) return false;
  Recordset* source = result.derived.sources[static_cast<std::size_t>(s - 1)];
  const std::int32_t sc = result.columns[c].sourceColumn;
  if (source->kind != TableCursor || sc < 1 || sc > source->totalColumns) return false;
  const auto si = static_cast<std::size_t>(sc);
  if (si >= source->columns.size() || source->columns[si].lookup != 0) return false;
  const FieldType type = result.columns[c].type;
  if (source->columns[si].type != type) return false;
  if (like ? type != TypeText : !FixedWidth(type)) return false;
  t.source = source;
  t.sourceColumn = sc;
  t.offset = source->columns[si].offset;
  if (t.offset < 0 || t.offset + (like ? 8 : StoredWidth(type)) > source->rowSize) return false;
  t.type = type;
  t.op = q.operator_;
  t.like = like;
  if (like) {
    const std::u16string text = q.value.state == StatusPresent ? q.valueText : std::u16string();
    CompileLikePattern(text, t.pattern);
    t.emptyMatches = MatchCompiledLike(u"", t.pattern) != 0;
    const LikePattern& p = t.pattern;
    if (p.active != 0 && p.hasWildcards != 0 && p.segments.size() == 1 && p.segments[0].skip == 0 &&
        p.trailingSkip == -1 && IsAscii(p.segments[0].text))
      t.prefix = p.segments[0].text;
    return true;
  }
  t.floating = type == TypeFloat || type == TypeDouble;
  t.literalState = q.value.state;
  if (t.floating)
    t.literalReal = DoubleOf(q.value.value, type);
  else
    t.literalNumber = SignedOf(q.value.value, type);
  t.width = StoredWidth(type);
  t.compare = ComparisonFor(type, t.op);
  return true;
}

// 1 match, 0 none, -1 undecided: the stored bytes of a text against an
// ASCII prefix, while the bytes are ASCII too.
int PrefixOnBytes(const std::uint8_t* bytes, std::int32_t n, std::u16string_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (i >= static_cast<std::size_t>(n)) return 0;
    std::uint8_t b = bytes[i];
    if (b >= 0x80) return -1;
    if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 32);
    if (b != prefix[i]) return 0;
  }
  return 1;
}

bool TestLike(SourceTest& t, std::span<const std::uint8_t> record) {
  if (record.empty() || !StoredValuePresent(record, t.sourceColumn)) return t.emptyMatches;
  const TextRef ref = StoredTextAt(record, t.offset);
  if (ref.reference == 0 || ref.storedLength == 0) return t.emptyMatches;
  Database& db = *t.source->database;
  // A shared text's node holds its text while no byte this handle reads has
  // changed (a stamp of kind SharedText holds: under the lock nobody else
  // writes, and outside it every commit of another process that a read saw
  // dropped the cache), so its answer holds for as long as the stamp.
  const bool memo = ref.reference < 0;
  if (memo) {
    if (!t.nodeStamp.Holds(db.file)) {
      t.nodeMatches.clear();
      t.nodeStamp = TakeFileStamp(db.file, StampKind::SharedText);
    }
    const auto hit = t.nodeMatches.find(ref.reference);
    if (hit != t.nodeMatches.end()) return hit->second;
  }
  int match = -1;
  std::array<std::uint8_t, 256> bytes;
  const std::int32_t n = ReadPlainTextBytes(db, ref, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  if (n >= 0 && !t.prefix.empty()) match = PrefixOnBytes(bytes.data(), n, t.prefix);
  if (n >= 0 && match < 0) {
    // Plain ASCII is its own UTF-16: widened and lowered in one pass and
    // matched without decoding into a string.
    std::array<char16_t, 256> wide;
    std::uint8_t high = 0;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::uint8_t b = bytes[static_cast<std::size_t>(k)];
      high |= b;
      wide[static_cast<std::size_t>(k)] = static_cast<char16_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
    if (high < 0x80) match = MatchLoweredAsciiLike(std::u16string_view(wide.data(), static_cast<std::size_t>(n)), t.pattern);
  }
  if (match < 0) match = MatchCompiledLike(ReadText(db, ref.reference, ref.storedLength), t.pattern);
  if (memo) t.nodeMatches.emplace(ref.reference, match != 0);
  return match != 0;
}

bool TestFixed(const SourceTest& t, std::span<const std::uint8_t> record) {
  // A deleted record reads as no record: its state equals no literal's.
  if (record.empty()) return false;
  const bool present = StoredValuePresent(record, t.sourceColumn);
  const std::int8_t state = present ? StatusPresent : StatusNull;
  if (state != t.literalState) return false;
  if (present && t.compare != nullptr && static_cast<std::size_t>(t.offset) + static_cast<std::size_t>(t.width) <= record.size())
    return t.compare(record, t);
  // A NULL's slot reads as zeros. The number is read in place, by its width.
  const bool inRecord = present && static_cast<std::size_t>(t.offset + StoredWidth(t.type)) <= record.size();
  if (t.floating) return Holds(inRecord ? SlotDoubleAt(record, t.offset, t.type) : 0.0, t.literalReal, t.op);
  return Holds(inRecord ? SlotSignedAt(record, t.offset, t.type) : std::int64_t{0}, t.literalNumber, t.op);
}

}  // namespace

bool SourceFilter::Prepare(Recordset& result, const QueryPlan& plan) {
  tests.clear();
  std::size_t k = 0;
  for (; k < plan.where.size(); ++k) {
    const QueryCondition& q = plan.where[k];
    // Negated or OR-connected conditions, groups and the last condition's
    // connector all take the rest to the evaluator.
    if (q.depth != 0 || (q.connector != ConnectorAnd && k + 1 < plan.where.size())) break;
    if (q.connector != ConnectorAnd && std::abs(q.connector) != ConnectorOr) break;
    if (q.connector < 0) break;
    SourceTest t;
    if (!Take(result, q, t)) break;
    tests.push_back(std::move(t));
  }
  return !tests.empty();
}

bool SourceFilter::Test(std::size_t condition) {
  SourceTest& t = tests[condition];
  const std::span<const std::uint8_t> record = StoredRecordBytes(*t.source);
  return t.like ? TestLike(t, record) : TestFixed(t, record);
}
