// Forms in the database: the system tables, loading and saving.

#include "designer/form_store.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "designer/dialogs.h"
#include "designer/form_table_columns.h"
#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/record_edit.h"
#include "engine/record/recordset.h"
#include "platform/core/case_map.h"
#include "platform/core/clock.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"
#include "query/statements/open_query.h"
#include "values/format_value.h"
#include "values/like_pattern.h"
#include "values/number_text.h"
#include "values/parse_value.h"
#include "values/property_string.h"

namespace {

struct StoredColumn {
  std::u16string name;
  FieldType type = 0;
};

// "NAME,10,SQL,10" into its columns.
std::vector<StoredColumn> SplitColumnList(std::u16string_view list) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : list) {
    if (c == u',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::vector<StoredColumn> columns;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    columns.push_back({parts[i], static_cast<FieldType>(ParseIntegerText(parts[i + 1]))});
  return columns;
}

// The number in a property: leading digits, 0 when there are none.
std::int32_t PropertyNumber(std::u16string_view properties, std::u16string_view key) {
  return static_cast<std::int32_t>(ParseIntegerText(GetProperty(properties, key)));
}

// A column by its name, with its number where that was looked up once for
// an open recordset: a walk reads the same few columns of every row. Without
// a number the column is read and written by name, which also reports a
// missing one.
struct ColumnRef {
  std::u16string_view name;
  std::int32_t number = 0;
  ColumnRef(std::u16string_view n) : name(n) {}  // NOLINT: a name reads as a column
  ColumnRef(const char16_t* n) : name(n) {}      // NOLINT: and so does a literal one
  ColumnRef(const Recordset& rs, std::u16string_view n) : name(n) {
    const std::int32_t found = FindField(rs, n);
    if (found >= 1 && found <= rs.totalColumns) number = found;
  }
};

std::u16string ReadField(Recordset& rs, const ColumnRef& column, FieldValue& value) {
  return column.number != 0 ? GetFieldValue(rs, column.number, value) : GetFieldValueByName(rs, column.name, value);
}

void WriteField(Recordset& rs, const ColumnRef& column, FieldValue& value, std::u16string_view text) {
  if (column.number != 0)
    SetFieldValue(rs, column.number, value, text, false);
  else
    SetFieldValueByName(rs, column.name, value, text);
}

std::u16string ReadText(Recordset& rs, const ColumnRef& column) {
  FieldValue value;
  return ReadField(rs, column, value);
}

// The whole number of a column; `present` tells whether the row holds one.
std::int64_t ReadNumber(Recordset& rs, const ColumnRef& column, bool* present = nullptr) {
  FieldValue value;
  const std::u16string text = ReadField(rs, column, value);
  if (present != nullptr) *present = value.state == StatusPresent;
  if (value.state != StatusPresent) return 0;
  switch (value.type) {
    case TypeInt8:
    case TypeInt8Alt:
    case TypeInt16:
    case TypeInt32:
    case TypeAutoNumber:
      // Written as text and read back, a whole number of up to 32 bits is
      // itself; a save reads one for every row it walks.
      return PayloadAsInteger(value);
    default:
      return ParseIntegerText(FormatValue(value, text, u""));
  }
}

void WriteText(Recordset& rs, const ColumnRef& column, std::u16string_view text) {
  FieldValue value;
  value.type = TypeText;
  WriteField(rs, column, value, text);
}

// A 16-bit whole number, converted to the column's type by the write.
// A save leaves most fields as they were, and a text written again costs its
// compression and the journal of its row: a field that already reads as the
// text is left alone. An empty text is always written, as an unset field and
// an empty one may read alike.
void WriteTextIfChanged(Recordset& rs, const ColumnRef& column, std::u16string_view text) {
  FieldValue value;
  const std::u16string stored = ReadField(rs, column, value);
  if (!text.empty() && value.state == StatusPresent && stored == text) return;
  WriteText(rs, column, text);
}

void WriteSmallNumber(Recordset& rs, const ColumnRef& column, std::int32_t number) {
  FieldValue value;
  value.type = TypeInt16;
  value.state = StatusPresent;
  const auto bits = static_cast<std::uint16_t>(number);
  value.value[0] = static_cast<std::uint8_t>(bits & 0xFF);
  value.value[1] = static_cast<std::uint8_t>(bits >> 8);
  WriteField(rs, column, value, u"");
}

void WriteValue(Recordset& rs, const ColumnRef& column, const FieldValue& original) {
  FieldValue value = original;
  WriteField(rs, column, value, u"");
}

// Row filters over a whole table, walked in table order.
bool IsFormRow(Recordset& rs, const ColumnRef& typColumn = ColumnRef(u"TYP")) {
  bool present = false;
  const std::int64_t typ = ReadNumber(rs, typColumn, &present);
  return present && typ == FormRowType;
}

// Leaves the recordset on the first form row (TYP 0) whose NAME matches:
// as a LIKE pattern, or, with `exact`, equal without regard to case.
bool MoveToFormRow(Recordset& rs, std::u16string_view name, bool exact) {
  LikePattern pattern;
  if (!exact) CompileLikePattern(name, pattern);
  for (MoveFirst(&rs); rs.endFlag == 0 && rs.cursor != 0; MoveNext(rs)) {
    if (!IsFormRow(rs)) continue;
    const std::u16string stored = ReadText(rs, u"NAME");
    const bool match = exact ? platform::EqualsIgnoreCase(stored, name)
                             : MatchCompiledLike(stored, pattern) == 1;
    if (match) return true;
  }
  return false;
}

// The columns of SysFormElements a save reads for every row.
struct ElementColumns {
  ColumnRef formId{u"FORMID"};
  ColumnRef typ{u"TYP"};
  ColumnRef attributes{u"ATTRIBUTES"};
  ColumnRef blob{u"BLOB"};
  ElementColumns() = default;
  explicit ElementColumns(const Recordset& rs)
      : formId(rs, u"FORMID"), typ(rs, u"TYP"), attributes(rs, u"ATTRIBUTES"), blob(rs, u"BLOB") {}
};

bool IsElementRowOf(Recordset& rs, std::int64_t formId, const ColumnRef& formIdColumn = ColumnRef(u"FORMID")) {
  bool present = false;
  const std::int64_t id = ReadNumber(rs, formIdColumn, &present);
  return present && id == formId;
}

std::int32_t CountElementRows(Recordset& rs, const ElementColumns& columns, std::int64_t formId) {
  std::int32_t count = 0;
  for (MoveFirst(&rs); rs.endFlag == 0 && rs.cursor != 0; MoveNext(rs))
    if (IsElementRowOf(rs, formId, columns.formId)) ++count;
  return count;
}

// Leaves the recordset on the last element row of the form; false when none.
bool MoveToLastElementRow(Recordset& rs, const ElementColumns& columns, std::int64_t formId) {
  std::int32_t last = 0;
  for (MoveFirst(&rs); rs.endFlag == 0 && rs.cursor != 0; MoveNext(rs))
    if (IsElementRowOf(rs, formId, columns.formId)) last = rs.cursor;
  if (last == 0) return false;
  for (MoveFirst(&rs); rs.endFlag == 0 && rs.cursor != 0; MoveNext(rs))
    if (rs.cursor == last) return true;
  return false;
}

// The picture of a stored BLOB: 0 when it is too large or cannot be decoded.
std::int32_t DecodeStoredPicture(Recordset& rs) {
  FieldValue size;
  size.type = TypeAskRawSize;
  GetFieldValueByName(rs, u"BLOB", size);
  const std::int64_t bytes = size.state == StatusPresent ? PayloadInt64(size) : 0;
  if (bytes <= 0 || bytes > MaxStoredPictureBytes) return 0;
  FieldValue blob;
  GetFieldValueByName(rs, u"BLOB", blob);
  if (blob.state != StatusPresent || blob.data.empty()) return 0;
  const std::int32_t picture = platform::CatchPicture(platform::AnyId, blob.data);
  return picture > 0 ? picture : 0;
}

// What an element row's BLOB holds: the picture of an image button, resized
// to the element's size, as a PNG; null for everything else.
FieldValue ElementBlob(const FormElement& element) {
  FieldValue blob;
  blob.type = TypeBlob;
  blob.state = StatusNull;
  if (element.typeId != ElementTypeId(ElementType::ImageButton)) return blob;
  const std::int32_t picture = PropertyNumber(element.attributes, u"IMG");
  if (picture == 0 || !platform::IsPicture(picture)) return blob;
  const std::int32_t width = std::max(1, PropertyNumber(element.attributes, u"W"));
  const std::int32_t height = std::max(1, PropertyNumber(element.attributes, u"H"));
  if (!platform::ResizePicture(picture, width, height)) return blob;
  std::vector<std::uint8_t> png = platform::EncodePicturePng(picture);
  if (png.empty()) return blob;
  blob.state = StatusPresent;
  blob.dataSize = static_cast<std::uint32_t>(png.size());
  blob.data = std::move(png);
  return blob;
}

// The two tables a save reads and writes, each opened when first needed and
// kept open until the file lock is released: opening one costs more than a
// walk of a form's rows, and a save reads each table several times under one
// hold of the lock. A table that did not open is tried again when next
// needed. Close before the lock is released.
struct FormTableSet {
  Database& db;
  Recordset* forms = nullptr;
  Recordset* elements = nullptr;
  ElementColumns elementColumns;

  explicit FormTableSet(Database& d) : db(d) {}
  ~FormTableSet() { Close(); }
  FormTableSet(const FormTableSet&) = delete;
  FormTableSet& operator=(const FormTableSet&) = delete;

  Recordset* Forms() {
    if (forms == nullptr) forms = OpenQuery(db, SysFormsName, u"", 0, 0);
    return forms;
  }
  Recordset* Elements() {
    if (elements == nullptr) {
      elements = OpenQuery(db, SysFormElementsName, u"", 0, 0);
      elementColumns = elements != nullptr ? ElementColumns(*elements) : ElementColumns();
    }
    return elements;
  }
  void Close() {
    if (elements != nullptr) CloseRecordset(elements);
    if (forms != nullptr) CloseRecordset(forms);
    elements = nullptr;
    forms = nullptr;
    elementColumns = ElementColumns();
  }
};

// The stored version of form `id` without its element rows: its SysForms
// row (TYP 0); id 0 when the row is gone. Run under the file lock.
StoredFormVersion ReadStoredFormRow(FormTableSet& tables, std::int64_t id) {
  StoredFormVersion version;
  Recordset* forms = tables.Forms();
  if (forms == nullptr) return version;
  for (MoveFirst(forms); forms->endFlag == 0 && forms->cursor != 0; MoveNext(*forms)) {
    bool present = false;
    if (!IsFormRow(*forms) || ReadNumber(*forms, u"ID", &present) != id || !present) continue;
    version.id = id;
    version.name = ReadText(*forms, u"NAME");
    FieldValue modified;
    const std::u16string text = GetFieldValueByName(*forms, u"MODIFIED", modified);
    if (modified.state == StatusPresent) version.modified = FormatValue(modified, text, u"");
    version.attributes = ReadText(*forms, u"ATTRIBUTES");
    version.comment = ReadText(*forms, u"COMMENT");
    break;
  }
  return version;
}

// The stored version of form `id`: its SysForms row (TYP 0) and its element
// rows in table order; id 0 when the row is gone. Run under the file lock.
StoredFormVersion ReadStoredVersion(FormTableSet& tables, std::int64_t id) {
  StoredFormVersion version = ReadStoredFormRow(tables, id);
  if (version.id == 0) return version;
  if (Recordset* rows = tables.Elements()) {
    const ElementColumns& columns = tables.elementColumns;
    for (MoveFirst(rows); rows->endFlag == 0 && rows->cursor != 0; MoveNext(*rows))
      if (IsElementRowOf(*rows, id, columns.formId))
        version.elements.emplace_back(static_cast<std::int32_t>(ReadNumber(*rows, columns.typ)),
                                      ReadText(*rows, columns.attributes));
  }
  return version;
}

// The ID of the form row (TYP 0) whose NAME equals `name` without regard to
// case: the row a save under that name writes over; 0 when there is none.
// Run under the file lock.
std::int64_t FormIdNamed(FormTableSet& tables, std::u16string_view name) {
  Recordset* forms = tables.Forms();
  if (forms == nullptr) return 0;
  return MoveToFormRow(*forms, name, true) ? ReadNumber(*forms, u"ID") : 0;
}

// The question a save under `name` must have answered before it writes,
// with the stored version it is asked about; none when the save writes a
// new row, or over the loaded form as this designer last read or wrote it,
// or over a version the user has agreed to overwrite. Run under the file
// lock.
struct SaveQuestion {
  std::u16string text;
  StoredFormVersion version;
};
std::optional<SaveQuestion> QuestionBeforeSave(FormTableSet& tables, const StoredFormVersion& loaded,
                                               std::u16string_view name,
                                               const std::optional<StoredFormVersion>& agreed) {
  // A form started empty writes over the form of the entered name, as it
  // always has: there is no version of its own to compare with.
  if (loaded.id == 0) return std::nullopt;
  const std::int64_t target = FormIdNamed(tables, name);
  // Under the loaded name the save replaces the loaded form, also when
  // another designer has removed its row meanwhile.
  if (target == loaded.id || (target == 0 && platform::EqualsIgnoreCase(name, loaded.name))) {
    StoredFormVersion stored = ReadStoredVersion(tables, loaded.id);
    if (stored == loaded || stored == agreed) return std::nullopt;
    return SaveQuestion{
        u"Das Formular wurde inzwischen von einem anderen Benutzer gespeichert. Trotzdem speichern?",
        std::move(stored)};
  }
  // Under a new name nothing stored is replaced, whatever became of the
  // loaded form.
  if (target == 0) return std::nullopt;
  StoredFormVersion stored = ReadStoredVersion(tables, target);
  if (stored == agreed) return std::nullopt;
  return SaveQuestion{u"Ein anderes Formular mit dem Namen " + std::u16string(name) +
                          u" ist schon gespeichert. Überschreiben?",
                      std::move(stored)};
}

std::u16string TwoDigits(int n) {
  std::u16string text = FormatIntegerText(n);
  if (text.size() < 2) text.insert(0, 1, u'0');
  return text;
}

// Puts the compress-texts flag back however SaveForm ends.
struct CompressTextsScope {
  Database& db;
  std::int8_t saved;
  explicit CompressTextsScope(Database& d) : db(d), saved(UseCompressTexts(d.store, 1)) {}
  ~CompressTextsScope() { UseCompressTexts(db.store, saved); }
  CompressTextsScope(const CompressTextsScope&) = delete;
  CompressTextsScope& operator=(const CompressTextsScope&) = delete;
};

void WriteElementRows(Database& db, Recordset& elements, const ElementColumns& columns, const FieldValue& formId,
                      std::int64_t id, const std::vector<FormElement>& list) {
  const auto wanted = static_cast<std::int32_t>(list.size());
  // Each loop ends when a step does not change the count: a row that cannot
  // be deleted or added must not keep the save going for ever.
  std::int32_t count = CountElementRows(elements, columns, id);
  while (count > wanted) {
    if (!MoveToLastElementRow(elements, columns, id)) break;
    DeleteRecord(elements, 0);
    const std::int32_t after = CountElementRows(elements, columns, id);
    if (after >= count) break;
    count = after;
  }
  ConsolidateFreeAreas(db, true);
  while (count < wanted) {
    if (AddRecord(elements) == 0) break;
    // The new row belongs to the form from its first write on, so that the
    // count sees it.
    WriteValue(elements, columns.formId, formId);
    const std::int32_t after = CountElementRows(elements, columns, id);
    if (after <= count) break;
    count = after;
  }
  std::size_t next = 0;
  for (MoveFirst(&elements); elements.endFlag == 0 && elements.cursor != 0 && next < list.size();
       MoveNext(elements)) {
    if (!IsElementRowOf(elements, id, columns.formId)) continue;
    const FormElement& element = list[next++];
    // The row already names the form (the walk picks it by its FORMID). Each
    // other field is written only where it does not read as the value the
    // save writes, which leaves the row reading as a rewrite would.
    WriteTextIfChanged(elements, columns.attributes, element.attributes);
    bool typPresent = false;
    if (ReadNumber(elements, columns.typ, &typPresent) != element.typeId || !typPresent)
      WriteSmallNumber(elements, columns.typ, element.typeId);
    const FieldValue blob = ElementBlob(element);
    FieldValue storedBlob;
    storedBlob.type = TypeAskStoredSize;
    ReadField(elements, columns.blob, storedBlob);
    if (blob.state != StatusNull || storedBlob.state != StatusNull) WriteValue(elements, columns.blob, blob);
  }
}

}  // namespace

FieldValue CurrentDateValue() {
  const platform::LocalDateTime now = platform::LocalNow();
  std::u16string year = FormatIntegerText(now.year);
  while (year.size() < 4) year.insert(0, 1, u'0');
  const std::u16string text = TwoDigits(now.day) + u"." + TwoDigits(now.month) + u"." + year +
                              u" " + TwoDigits(now.hour) + u":" + TwoDigits(now.minute) + u":" +
                              TwoDigits(now.second);
  FieldValue value;
  ParseValue(text, value, TypeDate);
  return value;
}

std::int32_t CreateFormTables(Database* db) {
  if (db == nullptr) return 0;
  for (const FormTableDefinition& table : FormTables) {
    // A table that exists already is refused for its name; that is the point.
    CreateTable(*db, table.name, DefaultTableKind, u"", u"", OwnSourceKind, table.columns);
    TableInfo info;
    if (ReadTableInfo(*db, table.name, info, false) == 0) continue;
    for (const StoredColumn& column : SplitColumnList(table.columns)) {
      bool found = false;
      for (int i = 1; i <= info.header.columnCount && !found; ++i)
        found = platform::EqualsIgnoreCase(info.texts[static_cast<std::size_t>(i)], column.name);
      if (!found) AddColumn(*db, table.name, column.name, column.type, true);
    }
  }
  db->lastError = 0;
  db->lastErrorText.clear();
  return 0;
}

std::int32_t LoadForm(DesignerState& state, std::u16string_view name) {
  if (name == u"*") {
    platform::PostEvent(RedrawFormEvent, state.formWindow, 0);
    return 1;
  }
  if (state.database == nullptr) return 0;
  Database& db = *state.database;
  CreateFormTables(&db);
  LockDatabase(db);
  Recordset* forms = OpenQuery(db, SysFormsName, u"", 0, 0);
  if (forms == nullptr || !MoveToFormRow(*forms, name, false)) {
    platform::MessageRequester(u"ACHTUNG", u"Formular " + std::u16string(name) + u" nicht gefunden");
    if (forms != nullptr) CloseRecordset(forms);
    UnlockDatabase(db);
    return 0;
  }
  state.formAttributes = ReadText(*forms, u"ATTRIBUTES");
  const std::u16string defaults = GetProperty(state.formAttributes, u"DEFAULT");
  if (!defaults.empty()) {
    state.defaults = defaults;
    platform::SetControlText(DefaultsField, defaults);
  }
  state.formComment = ReadText(*forms, u"COMMENT");
  const std::int64_t id = ReadNumber(*forms, u"ID");
  state.formCreated = FieldValue{};
  GetFieldValueByName(*forms, u"CREATE", state.formCreated);
  if (state.formCreated.state != StatusPresent) state.formCreated.state = StatusNull;

  // The element rows as stored, for the version the save compares with:
  // read here, under the same hold of the lock, they are what a walk of their
  // own would read.
  std::vector<std::pair<std::int32_t, std::u16string>> storedElements;
  if (Recordset* rows = OpenQuery(db, SysFormElementsName, u"", 0, 0)) {
    for (MoveFirst(rows); rows->endFlag == 0 && rows->cursor != 0; MoveNext(*rows)) {
      if (!IsElementRowOf(*rows, id)) continue;
      FormElement element;
      element.attributes = ReadText(*rows, u"ATTRIBUTES");
      element.x = PropertyNumber(element.attributes, u"X");
      element.y = PropertyNumber(element.attributes, u"Y");
      element.width = PropertyNumber(element.attributes, u"W");
      element.height = PropertyNumber(element.attributes, u"H");
      element.typeId = static_cast<std::int32_t>(ReadNumber(*rows, u"TYP"));
      storedElements.emplace_back(element.typeId, element.attributes);
      for (const FormElement& type : state.elementTypes) {
        if (type.typeId != element.typeId) continue;
        element.typeName = type.typeName;
        element.propertyList = type.propertyList;
        break;
      }
      if (element.typeId == ElementTypeId(ElementType::ImageButton)) {
        FieldValue blob;
        blob.type = TypeAskStoredSize;
        GetFieldValueByName(*rows, u"BLOB", blob);
        const bool stored = blob.state == StatusPresent;
        const std::int32_t picture = stored ? DecodeStoredPicture(*rows) : 0;
        element.attributes = SetProperty(element.attributes, u"IMG",
                                         stored ? FormatIntegerText(picture) : u"");
      }
      state.elements.push_back(std::move(element));
    }
    CloseRecordset(rows);
  }

  state.formAttributes = ReadText(*forms, u"ATTRIBUTES");
  {
    FormTableSet tables(db);
    state.loadedForm = ReadStoredFormRow(tables, id);
  }
  if (state.loadedForm.id != 0) state.loadedForm.elements = std::move(storedElements);
  const std::int32_t width = PropertyNumber(state.formAttributes, u"W");
  const std::int32_t height = PropertyNumber(state.formAttributes, u"H");
  if (width > 0 && height > 0)
    platform::ResizeWindow(state.formWindow, platform::Ignore, platform::Ignore, width, height);
  platform::SetWindowTitle(state.formWindow, GetProperty(state.formAttributes, u"CAPTION"));
  CloseRecordset(forms);
  UnlockDatabase(db);
  platform::PostEvent(RedrawFormEvent, state.formWindow, 0);
  return 1;
}

std::int32_t SaveForm(DesignerState& state) {
  if (state.database == nullptr) return 1;
  Database& db = *state.database;
  CompressTextsScope compress(db);

  // The rows the save writes over are written only while they hold what
  // this designer loaded, or what the user has agreed to overwrite; that
  // check and the write run under one hold of the file lock, and the
  // question is asked with the lock released.
  NameComment record;
  std::optional<StoredFormVersion> agreed;
  FormTableSet tables(db);
  for (bool locked = false; !locked;) {
    if (!AskSaveNameAndComment(state, record)) return 1;
    state.formAttributes = SetProperty(state.formAttributes, u"NAME", record.name);
    for (;;) {
      LockDatabase(db);
      locked = true;
      std::optional<SaveQuestion> question = QuestionBeforeSave(tables, state.loadedForm, record.name, agreed);
      if (!question) break;
      tables.Close();
      UnlockDatabase(db);
      locked = false;
      const platform::MessageAnswer answer =
          platform::MessageRequester(u"Achtung", question->text, platform::MessageButtons::YesNo);
      if (answer != platform::MessageAnswer::Yes) break;  // back to the save dialog
      agreed = std::move(question->version);
    }
  }
  Recordset* forms = tables.Forms();
  if (forms == nullptr) {
    tables.Close();
    platform::MessageRequester(u"FEhler", u"Konnte Tabelle nicht öffnen");
    UnlockDatabase(db);
    return 1;
  }
  // Saving looks the form up by its exact name: read as a pattern, a name
  // holding * or ? would overwrite another form.
  bool haveRow = MoveToFormRow(*forms, record.name, true);
  if (!haveRow && AddRecord(*forms) != 0) {
    haveRow = true;
    WriteSmallNumber(*forms, u"TYP", FormRowType);
  }
  if (haveRow) {
    const FieldValue now = CurrentDateValue();
    WriteTextIfChanged(*forms, u"COMMENT", record.comment);
    WriteTextIfChanged(*forms, u"ATTRIBUTES", SetProperty(state.formAttributes, u"DEFAULT", state.defaults));
    WriteTextIfChanged(*forms, u"NAME", record.name);
    WriteValue(*forms, u"MODIFIED", now);
    WriteValue(*forms, u"CREATE", state.formCreated.state == StatusPresent ? state.formCreated : now);

    FieldValue formId;
    GetFieldValueByName(*forms, u"ID", formId);
    const std::int64_t id = ReadNumber(*forms, u"ID");
    if (formId.state == StatusPresent) {
      if (Recordset* elements = tables.Elements())
        WriteElementRows(db, *elements, tables.elementColumns, formId, id, state.elements);
      state.loadedForm = ReadStoredVersion(tables, id);
    }
  }
  tables.Close();
  UnlockDatabase(db);
  return 1;
}
