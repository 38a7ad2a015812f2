/*
 * Turns token lists and parsed queries into one-line texts that tests compare as a whole.
 * DumpQuery writes the leading flags and then hands each list to DumpList, which joins the items
 * that a small function per item type has formatted. The exact blanks, separators and order are
 * part of what tests compare.
 */
#include "parse_dump.h"

#include <vector>

#include "values/utf8.h"

std::string Utf8(std::u16string_view text) { return ToUtf8(text); }

std::string DumpTokens(const TokenList& list) {
  std::string out;
  for (const SqlToken& token : list.tokens) {
    // The blank goes before each token but the first, so the text has none at its end.
    if (!out.empty()) out += ' ';
    out += '(' + std::to_string(token.code) + ',' + std::to_string(token.clause) + ",\"" +
           Utf8(token.text) + "\")";
  }
  return out;
}

namespace {

std::string DumpFrom(const FromItem& item) {
  std::string out = std::to_string(item.kind) + ':';
  // Only this kind shows a single source; any other is written as a pair of keys.
  if (item.kind == FromSingle) {
    out += Utf8(item.source);
  } else {
    out += Utf8(item.leftSource) + '.' + Utf8(item.leftKey) + '~' + Utf8(item.rightSource) +
           '.' + Utf8(item.rightKey);
  }
  if (!item.alias.empty()) out += " as " + Utf8(item.alias);
  return out;
}

std::string DumpSelect(const SelectItem& item) {
  std::string out = std::to_string(item.kind) + ':';
  if (!item.table.empty()) out += Utf8(item.table) + '.';
  out += Utf8(item.field);
  if (!item.alias.empty()) out += " as " + Utf8(item.alias);
  return out;
}

std::string DumpCondition(const ConditionItem& item) {
  std::string out;
  // A closing item shows no field, operator or value, but its connector and depth still follow.
  if (item.operator_ == OperatorGroupClose) {
    out = ")";
  } else {
    if (!item.table.empty()) out += Utf8(item.table) + '.';
    out += Utf8(item.field) + ' ' + std::to_string(item.operator_) + " \"" + Utf8(item.value) +
           '"';
  }
  out += " c=" + std::to_string(item.connector) + " d=" + std::to_string(item.depth);
  return out;
}

// An empty list adds nothing, not even its name, so an expectation mentions only lists that hold
// items.
template <typename Item, typename Dump>
void DumpList(std::string& out, const char* name, const std::vector<Item>& items, Dump dump) {
  if (items.empty()) return;
  if (!out.empty()) out += ' ';
  out += name;
  out += '{';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += "; ";
    out += dump(items[i]);
  }
  out += '}';
}

}  // namespace

std::string DumpQuery(const ParsedQuery& query) {
  std::string out;
  if (query.distinct != 0) out += "distinct";
  // A top of 0 is left out of the dump.
  if (query.top != 0) {
    if (!out.empty()) out += ' ';
    out += "top=" + std::to_string(query.top);
  }
  DumpList(out, "from", query.from, DumpFrom);
  DumpList(out, "select", query.select, DumpSelect);
  DumpList(out, "group", query.group, DumpSelect);
  DumpList(out, "order", query.order, DumpSelect);
  DumpList(out, "having", query.having, DumpCondition);
  DumpList(out, "where", query.where, DumpCondition);
  return out;
}
