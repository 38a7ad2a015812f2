// Forms in the database: the system tables, loading a form into the state,
// and saving it back through the save dialog.

#include "designer_fixture.h"

#include "designer/element_types.h"
#include "engine/upward_calls.h"
#include "engine/table/column_attributes.h"
#include "platform/gui/events.h"
#include "platform/gui/pictures.h"
#include "query/statements/open_query.h"
#include "values/property_string.h"

using namespace designer_test;
namespace h = platform::harness;
using platform::MessageAnswer;

namespace {

// A form's attributes are one text of names and values in turn, parted by bars: here W is 460 and
// H is 140. NAME is missing on purpose, since a state without a name gets the save dialog titled
// "Neu Speichern", and one with a name gets "Speichern als". A test that scripts the wrong title
// stops in its step with "no dialog".
constexpr std::u16string_view EmptyFormAttributes = u"w|460|h|140|bg|$a0a0a0|caption|form|edit|1|addnew|1";
// Kept in the state apart from the form's attributes. A save writes this text as DEFAULT into the
// stored attributes, and a load takes it out of there again.
constexpr std::u16string_view StartDefaults = u"FONT|$0a$0000Arial";

// Gives each test an open database with the two form tables and a state that looks like a designer
// with an empty, unnamed form. The store helpers write rows directly through recordsets, so what a
// load or save finds does not depend on an earlier SaveForm.
class FormStoreTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // The file is named after the running test, so two tests of this fixture do not work on the
    // same database.
    path = TestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db = CreateDatabase(path, 0, 0);
    ASSERT_NE(db, nullptr);
    CreateFormTables(db.get());
    // A plain pointer: the fixture's db stays the owner. A test that closes or replaces db has to
    // set this again before it uses the state, and copies of the state point to the same database
    // until they are given another.
    state.database = db.get();
    state.formWindow = platform::OpenWindow(platform::AnyId, 0, 0, 800, 600, u"FORM",
                                            platform::WindowCloseBox);
    std::u16string attributes, list;
    // Fills the element types that a load looks up by type number; the other two results are
    // needed for the call alone. The entry of the form itself is then taken out of the table.
    ReadElementTypeTable(0, state.elementTypes, attributes, list);
    RemoveFormEntry(state.elementTypes);
    state.formAttributes = std::u16string(EmptyFormAttributes);
    state.defaults = std::u16string(StartDefaults);
  }
  void TearDown() override {
    // The pointer is empty when CreateDatabase failed, or when a test has handed the database to
    // CloseDatabase itself, as the kill test does before it copies the file.
    if (db != nullptr) CloseDatabase(std::move(db), 0);
    DesignerTest::TearDown();
  }

  // A SysForms row; result: its ID.
  std::int32_t StoreForm(std::u16string_view typ, std::u16string_view name,
                         std::u16string_view attributes, std::u16string_view comment = u"") {
    // The function returns a value, so ASSERT, which returns nothing, cannot be used here; a
    // failed query is reported by EXPECT and gives ID 0. Both dates are fixed and lie in the past,
    // so a date written by a later save can be told from the stored one.
    Recordset* rs = OpenQuery(*db, SysFormsName, u"", 0, 0);
    EXPECT_NE(rs, nullptr);
    if (rs == nullptr) return 0;
    AddRow(*rs, {{u"TYP", std::u16string(typ)}, {u"NAME", std::u16string(name)},
                 {u"ATTRIBUTES", std::u16string(attributes)}, {u"COMMENT", std::u16string(comment)},
                 {u"CREATE", u"01.02.2023 08:00:00"}, {u"MODIFIED", u"01.02.2023 08:00:00"}});
    // No ID is passed to AddRow: the table gives the row its number. It is read from the row just
    // added, which has to happen while the recordset is still open.
    FieldValue id;
    GetFieldValueByName(*rs, u"ID", id);
    CloseRecordset(rs);
    return static_cast<std::int32_t>(ParseIntegerText(FormatValue(id, u"", u"")));
  }
  // Appends one element row for the form. Without a blob the BLOB column is left unset, which
  // differs from a stored picture that cannot be decoded: the load tests expect different IMG
  // values for the two.
  void StoreElement(std::int32_t formId, std::int32_t typ, std::u16string_view attributes,
                    const std::vector<std::uint8_t>* blob = nullptr) {
    Recordset* rs = OpenQuery(*db, SysFormElementsName, u"", 0, 0);
    ASSERT_NE(rs, nullptr);
    AddRow(*rs, {{u"FORMID", FormatIntegerText(formId)}, {u"TYP", FormatIntegerText(typ)},
                 {u"ATTRIBUTES", std::u16string(attributes)}});
    // Goes to the row AddRow has just made, so it must follow that call directly.
    if (blob != nullptr) AddBlob(*rs, *blob);
    CloseRecordset(rs);
  }
  // The element rows of one form in the order ReadTable gives them, picked by comparing FORMID as
  // text. Rows of other forms may lie between them in the table; the index in the result counts
  // the form's own rows, which is what the tests compare with the order of the elements.
  std::vector<StoredRow> ElementRowsOf(std::int32_t formId) {
    std::vector<StoredRow> rows;
    for (StoredRow& row : ReadTable(*db, SysFormElementsName))
      if (row.texts[ElementFormId] == FormatIntegerText(formId)) rows.push_back(std::move(row));
    return rows;
  }

  std::u16string path;
  std::unique_ptr<Database> db;
  DesignerState state;
};

// Sets the type and the attribute text and leaves the other members as they start. Position and
// size meant for the stored form therefore belong in the text: a picture saved from such an
// element takes its size from W and H there.
FormElement Element(std::int32_t typeId, std::u16string attributes) {
  FormElement e;
  e.typeId = typeId;
  e.attributes = std::move(attributes);
  return e;
}

// The save dialog of the given title: the texts typed into its fields (none
// when empty), then "Speichern".
void ScriptSave(std::u16string_view title, std::u16string name = {}, std::u16string comment = {}) {
  // Has to be called before SaveForm, which shows the dialog and returns only when it is over; the
  // step runs in between. The title is held as a view, so its characters must live until then, as
  // the literals passed here do, while name and comment are copied. An empty name or comment
  // leaves the field as the dialog filled it, so this helper cannot clear a field.
  h::AddScriptStep([title, name, comment] {
    const std::int32_t dialog = h::FindWindowByTitle(title);
    ASSERT_NE(dialog, 0) << "no dialog " << ToUtf8(title);
    const std::int32_t nameLabel = h::FindControlByText(dialog, h::ControlType::Label, u"Name");
    ASSERT_NE(nameLabel, 0);
    // The fields follow their labels: the name field, the "Komentar" label, the comment field.
    if (!name.empty()) platform::SetControlText(nameLabel + 1, name);
    if (!comment.empty()) platform::SetControlText(nameLabel + 3, comment);
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Speichern"), 5, 5);
  });
}

// Takes events from the queue until it is empty and counts those of the given kind; the others are
// dropped as well. Tests therefore also call it for its effect alone, before the action they
// watch, so that older redraws are not counted.
std::int32_t CountPending(std::int32_t kind) {
  std::int32_t n = 0;
  for (platform::Event e = platform::PollEvent(); e.kind != platform::NoEvent; e = platform::PollEvent())
    if (e.kind == kind) ++n;
  return n;
}

// A hand-made PNG header: signature and an IHDR chunk of the given size.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG numbers have their highest byte first, so the shift runs from 24 down to 0: 100000, which
  // is 0x000186A0, becomes 00 01 86 A0. Width lands at byte 16 and height at byte 20, where
  // PngSize reads them.
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  for (std::uint8_t x : {8, 2, 0, 0, 0, 0, 0, 0, 0}) b.push_back(x);
  return b;
}

// Width and height from the IHDR of PNG file bytes, read without our codec.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::vector<std::uint8_t>& b) {
  // The height ends at byte 23, so 24 bytes are the least that can be read. Anything shorter, an
  // empty BLOB included, or with another first chunk gives 0 by 0, so the comparison in the test
  // fails instead of reading past the end.
  if (b.size() < 24 || b[12] != 'I' || b[13] != 'H' || b[14] != 'D' || b[15] != 'R') return {0, 0};
  auto be = [&](std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
  };
  return {be(16), be(20)};
}

TEST_F(FormStoreTest, the_form_tables_get_their_columns_in_order_and_a_second_call_changes_nothing) {
  for (const FormTableDefinition& table : FormTables) {
    TableInfo info;
    ASSERT_NE(ReadTableInfo(*db, table.name, info, false), 0) << ToUtf8(table.name);
    std::u16string list;
    // Columns are counted from 1. The loop joins name and type number in the form
    // "name,type,name,type", the same shape as the definition's column text, so one comparison
    // covers names, types and order.
    for (int i = 1; i <= info.header.columnCount; ++i)
      list += (i > 1 ? u"," : u"") + info.texts[static_cast<std::size_t>(i)] + u"," +
              FormatIntegerText(info.types[static_cast<std::size_t>(i)]);
    EXPECT_EQ(list, table.columns);
  }
  // The row is there to be lost: a second call that made the table anew would leave no row, and
  // one that filled it again would leave more than one. The call without a database has to come
  // back with 0 too.
  StoreForm(u"0", u"Kunden", u"name|Kunden");
  EXPECT_EQ(CreateFormTables(db.get()), 0);
  EXPECT_EQ(CreateFormTables(nullptr), 0);
  EXPECT_EQ(ReadTable(*db, SysFormsName).size(), 1u);
}

TEST_F(FormStoreTest, a_new_form_is_saved_with_its_name_comment_dates_and_defaults) {
  state.elements.push_back(Element(13, u"x|50|y|60|w|100|h|20|name|Bezeichnungsfeld|caption|Kunde"));
  ScriptSave(u"Neu Speichern", u"Kunden", u"Test");
  EXPECT_EQ(SaveForm(state), 1);

  const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
  ASSERT_EQ(forms.size(), 1u);
  const StoredRow& form = forms[0];
  EXPECT_EQ(form.texts[FormTyp], u"0");
  EXPECT_EQ(form.texts[FormName], u"Kunden");
  EXPECT_EQ(form.texts[FormComment], u"Test");
  EXPECT_FALSE(form.texts[FormCreate].empty());
  // A first save gives both dates the same value; later saves move MODIFIED alone, as the test of
  // the creation date shows.
  EXPECT_EQ(form.texts[FormCreate], form.texts[FormModified]);
  EXPECT_EQ(form.texts[FormCreate], FormatValue(CurrentDateValue(), u"", u""));
  // DEFAULT goes into the stored text only.
  EXPECT_EQ(GetProperty(form.texts[FormAttributes], u"DEFAULT"), StartDefaults);
  EXPECT_EQ(GetProperty(form.texts[FormAttributes], u"NAME"), u"Kunden");
  EXPECT_EQ(GetProperty(form.texts[FormAttributes], u"W"), u"460");
  EXPECT_EQ(GetProperty(state.formAttributes, u"DEFAULT"), u"");
  EXPECT_EQ(GetProperty(state.formAttributes, u"NAME"), u"Kunden");

  const std::vector<StoredRow> elements = ReadTable(*db, SysFormElementsName);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].texts[ElementFormId], form.texts[FormId]);
  EXPECT_EQ(elements[0].texts[ElementTyp], u"13");
  EXPECT_EQ(elements[0].texts[ElementAttributes], u"x|50|y|60|w|100|h|20|name|Bezeichnungsfeld|caption|Kunde");
  // Type 13 is a label here, so its BLOB has to stay unset; the image button tests show the other
  // case.
  EXPECT_NE(elements[0].values[ElementBlob].state, StatusPresent);
}

TEST_F(FormStoreTest, saving_rewrites_the_element_rows_in_place_and_removes_or_adds_the_rest) {
  struct Case {
    int storedRows;
    const char* why;
  } const cases[] = {{5, "surplus rows go from the end"}, {1, "missing rows are appended"}, {3, "same count"}};
  // With 5 stored rows and 3 elements, rows 0 to 2 are rewritten and two go; with 1 stored row,
  // row 0 is rewritten and two are added; with 3, the rows are rewritten and the count stays. The
  // form name carries the row count, so each pass loads and saves a form of its own.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    const std::int32_t other = StoreForm(u"0", u"Andere", u"name|Andere");
    const std::int32_t id = StoreForm(u"0", u"Kunden" + FormatIntegerText(k.storedRows),
                                      u"name|Kunden" + FormatIntegerText(k.storedRows));
    for (int i = 0; i < k.storedRows; ++i) {
      // The rows of the two forms are stored in turn, so the form's own rows do not lie side by
      // side. A save that went by neighbouring rows instead of FORMID would change or remove rows
      // of the other form, which the count at the end of the pass would show.
      StoreElement(id, 2, u"x|" + FormatIntegerText(i));
      StoreElement(other, 2, u"andere");
    }
    const std::vector<StoredRow> before = ElementRowsOf(id);
    DesignerState loaded = state;
    loaded.elements.clear();
    // Loading first makes the state remember the stored version, so the save below knows the form
    // it replaces. The elements are then swapped for three whose types and texts differ from the
    // stored ones.
    ASSERT_EQ(LoadForm(loaded, u"Kunden" + FormatIntegerText(k.storedRows)), 1);
    ASSERT_EQ(loaded.elements.size(), static_cast<std::size_t>(k.storedRows));
    loaded.elements = {Element(13, u"x|10"), Element(2, u"x|20"), Element(5, u"x|30")};
    ScriptSave(u"Speichern als");
    SaveForm(loaded);

    const std::vector<StoredRow> after = ElementRowsOf(id);
    ASSERT_EQ(after.size(), 3u);
    const std::u16string expected[] = {u"x|10", u"x|20", u"x|30"};
    const std::u16string types[] = {u"13", u"2", u"5"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(after[i].texts[ElementAttributes], expected[i]);
      EXPECT_EQ(after[i].texts[ElementTyp], types[i]);
      // An equal cursor means the same record was rewritten rather than deleted and added again.
      // Rows beyond the old count have nothing to compare with: after one stored row, only row 0
      // is checked here.
      if (i < before.size()) EXPECT_EQ(after[i].cursor, before[i].cursor) << "row " << i << " in place";
    }
    EXPECT_EQ(ElementRowsOf(other).size(), static_cast<std::size_t>(k.storedRows)) << "another form";
  }
}

// The version a save keeps as loaded is read back under the same hold of
// the lock as its writes; it must be what a designer loading the form then
// reads, whether the save added the form row, added element rows or removed
// them, or went to another name; and the next save of it asks nothing.
TEST_F(FormStoreTest, the_version_a_save_keeps_is_the_one_a_load_then_reads) {
  const std::int32_t other = StoreForm(u"0", u"Andere", u"name|Andere");
  StoreElement(other, 2, u"andere 1");
  struct Step {
    const char16_t* title;
    const char16_t* name;
    int elements;
  } const steps[] = {{u"Neu Speichern", u"Kunden", 3},
                     {u"Speichern als", u"", 5},
                     {u"Speichern als", u"", 2},
                     {u"Speichern als", u"Lieferanten", 4},
                     {u"Speichern als", u"", 4}};
  // The state is carried from step to step, so each save is measured against the version the one
  // before it kept. The counts 3, 5, 2, 4, 4 make the form row and three elements, add two, remove
  // three, write a second form with four, and rewrite those four.
  for (const Step& step : steps) {
    SCOPED_TRACE(ToUtf8(step.name) + " " + std::to_string(step.elements));
    state.elements.clear();
    for (int i = 0; i < step.elements; ++i)
      state.elements.push_back(Element(i % 2 == 0 ? 13 : 2, u"x|" + FormatIntegerText(10 * i) + u"|name|F" +
                                                                FormatIntegerText(i)));
    ScriptSave(step.title, step.name);
    SaveForm(state);
    EXPECT_TRUE(h::TakeShownDialogs().empty());
    // Added after the version was taken and before it is compared: rows of another form must not
    // count as a change to this one.
    StoreElement(other, 2, u"andere danach");  // another form's row between the saves
    ASSERT_NE(state.loadedForm.id, 0);
    // A copy is loaded, so the version that the save put into state is still there to compare
    // with, and the next step goes on from it and not from a loaded one.
    DesignerState fresh = state;
    fresh.elements.clear();
    ASSERT_EQ(LoadForm(fresh, state.loadedForm.name), 1);
    EXPECT_TRUE(fresh.loadedForm == state.loadedForm);
    EXPECT_EQ(state.loadedForm.elements.size(), static_cast<std::size_t>(step.elements));
  }
}

TEST_F(FormStoreTest, a_save_over_rows_that_hold_part_of_the_form_already_reads_as_a_full_rewrite) {
  // Each stored row shares some fields with the element saved over it: the
  // fields that differ must change, the others must still read as saved.
  const std::int32_t id = StoreForm(u"0", u"Teile", u"name|Teile", u"alt");
  const std::vector<std::uint8_t> png = PngHeader(5, 5);
  struct Case {
    std::int32_t storedTyp;
    const char16_t* storedText;
    bool storedBlob;
    std::int32_t typ;
    const char16_t* text;
    const char* why;
  } const cases[] = {
      {2, u"x|1|y|1", false, 2, u"x|1|y|1", "nothing changed"},
      {2, u"x|2", false, 2, u"x|20", "the text changed"},
      {3, u"x|3", false, 5, u"x|3", "the type changed"},
      {2, u"x|4", true, 2, u"x|4", "a BLOB a label does not keep"},
      {5, u"x|5", false, 5, u"", "the text emptied"},
      {5, u"", false, 5, u"", "empty before and after"},
      {2, u"x|7", false, 5, u"x|70", "both changed"},
  };
  // One stored row for each case, in the order of the cases, so the index of a row, of a case and
  // of an element is the same throughout the test.
  for (const Case& k : cases) StoreElement(id, k.storedTyp, k.storedText, k.storedBlob ? &png : nullptr);
  const std::vector<StoredRow> before = ElementRowsOf(id);
  ASSERT_EQ(before.size(), std::size(cases));
  for (const Case& k : cases) state.elements.push_back(Element(k.typ, k.text));
  state.formAttributes = SetProperty(state.formAttributes, u"NAME", u"Teile");
  // The first pass saves over rows that match in part, with the comment already stored. The second
  // finds the element rows as the first left them and has just the comment to change. Both must
  // leave the same rows under the same cursors.
  for (const char16_t* comment : {u"alt", u"neu"}) {
    SCOPED_TRACE(ToUtf8(comment));
    ScriptSave(u"Speichern als", u"Teile", comment);
    SaveForm(state);
    const std::vector<StoredRow> after = ElementRowsOf(id);
    ASSERT_EQ(after.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].why);
      EXPECT_EQ(after[i].texts[ElementAttributes], cases[i].text);
      EXPECT_EQ(after[i].texts[ElementTyp], FormatIntegerText(cases[i].typ));
      EXPECT_NE(after[i].values[ElementBlob].state, StatusPresent);
      EXPECT_EQ(after[i].cursor, before[i].cursor) << "in place";
    }
    const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].texts[FormName], u"Teile");
    EXPECT_EQ(forms[0].texts[FormComment], comment);
    EXPECT_EQ(GetProperty(forms[0].texts[FormAttributes], u"NAME"), u"Teile");
    // A designer loading the form reads what was saved.
    DesignerState loaded = state;
    loaded.elements.clear();
    ASSERT_EQ(LoadForm(loaded, u"Teile"), 1);
    ASSERT_EQ(loaded.elements.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(loaded.elements[i].attributes, cases[i].text) << cases[i].why;
      EXPECT_EQ(loaded.elements[i].typeId, cases[i].typ) << cases[i].why;
    }
    // The second pass then starts from the version just read, as a designer would who had loaded
    // the form after the first save.
    state.loadedForm = loaded.loadedForm;
  }
}

TEST_F(FormStoreTest, an_image_button_stores_its_picture_as_a_png_of_the_element_size) {
  const std::int32_t id = StoreForm(u"0", u"Bilder", u"name|Bilder");
  const std::vector<std::uint8_t> oldPicture = PngHeader(5, 5);
  // All three rows start with a picture, so a BLOB that is empty after the save was cleared by it
  // and not merely never set.
  StoreElement(id, 12, u"x|0", &oldPicture);
  StoreElement(id, 12, u"x|0", &oldPicture);
  StoreElement(id, 2, u"x|0", &oldPicture);
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, 200, 100, 0x3366CC);
  ASSERT_NE(picture, 0);
  state.formAttributes = SetProperty(state.formAttributes, u"NAME", u"Bilder");
  // The three elements part the conditions for a stored picture: an image button with a picture,
  // an image button without one, and a label that names a picture in its text. The first alone may
  // end with a BLOB.
  state.elements = {Element(12, u"x|0|y|0|w|60|h|40|img|" + FormatIntegerText(picture)),
                    Element(12, u"x|0|y|0|w|60|h|40"),
                    Element(2, u"x|0|y|0|w|60|h|40|img|" + FormatIntegerText(picture))};
  ScriptSave(u"Speichern als");
  SaveForm(state);

  const std::vector<StoredRow> rows = ElementRowsOf(id);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].values[ElementBlob].state, StatusPresent);
  EXPECT_EQ(PngSize(rows[0].values[ElementBlob].data), (std::pair<std::uint32_t, std::uint32_t>{60, 40}));
  // The save scales the picture itself, not just the bytes it stores: 200 by 100 became 60 by 40,
  // the element's W and H, without keeping the proportions.
  EXPECT_EQ(platform::PictureWidth(picture), 60);
  EXPECT_NE(rows[1].values[ElementBlob].state, StatusPresent) << "no picture: null, though a picture was stored";
  EXPECT_NE(rows[2].values[ElementBlob].state, StatusPresent) << "not an image button";
}

TEST_F(FormStoreTest, a_size_below_1_still_makes_a_picture_of_at_least_one_pixel) {
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, 20, 10, 0);
  // Zero and a negative size are each raised to 1, so the 20 by 10 picture is stored as 1 by 1.
  state.elements = {Element(12, u"w|0|h|-5|img|" + FormatIntegerText(picture))};
  ScriptSave(u"Neu Speichern", u"Klein");
  SaveForm(state);
  const std::vector<StoredRow> rows = ReadTable(*db, SysFormElementsName);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(PngSize(rows[0].values[ElementBlob].data), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
}

TEST_F(FormStoreTest, saving_overwrites_only_the_form_of_the_same_name_without_regard_to_case) {
  // Row 0 is a form, row 1 a macro (TYP 1) with the same name as the form in row 2. Taken as a
  // pattern, "Kunde?" would fit all three names, and a search that ignored TYP would find the
  // macro before the form.
  StoreForm(u"0", u"Kunde1", u"name|Kunde1", u"erste");
  StoreForm(u"1", u"Kunden", u"name|Kunden", u"ein Makro");
  StoreForm(u"0", u"Kunden", u"name|Kunden", u"zweite");
  struct Case {
    std::u16string entered;
    std::size_t rowsAfter;
    std::size_t overwritten;  // the row that carries the entered name afterwards
    const char* why;
  } const cases[] = {
      {u"Kunde?", 4, 3, "a pattern character is part of the name: a new row, Kunde1 kept"},
      {u"*", 5, 4, "a star overwrites no form"},
      {u"kunden", 5, 2, "the form of that name, not the macro, case ignored"},
  };
  // The table grows from case to case: "Kunde?" becomes row 3, "*" becomes row 4, and "kunden" is
  // written into row 2, which then carries the name as it was typed. The cases therefore depend on
  // their order.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    DesignerState fresh = state;
    // The name is not stored anywhere. It is there to bring up the dialog "Speichern als", and the
    // script types another one over it.
    fresh.formAttributes = SetProperty(fresh.formAttributes, u"NAME", u"Irgendwas");
    ScriptSave(u"Speichern als", k.entered, u"neu");
    SaveForm(fresh);
    const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
    ASSERT_EQ(forms.size(), k.rowsAfter);
    EXPECT_EQ(forms[k.overwritten].texts[FormName], k.entered);
    EXPECT_EQ(forms[k.overwritten].texts[FormComment], u"neu");
    EXPECT_EQ(forms[0].texts[FormName], u"Kunde1");
    EXPECT_EQ(forms[0].texts[FormComment], u"erste");
    EXPECT_EQ(forms[1].texts[FormComment], u"ein Makro");
  }
}

TEST_F(FormStoreTest, the_compress_texts_flag_is_restored_on_every_way_out) {
  for (const std::int8_t flag : {std::int8_t{0}, std::int8_t{-1}}) {
    SCOPED_TRACE(flag);
    // Both values of the flag are tried, because a save that simply set one fixed value at its end
    // would pass with the other left out.
    db->store.compressTexts = flag;
    const std::size_t rowsBefore = ReadTable(*db, SysFormsName).size();
    // Close without saving, Yes.
    h::AddScriptStep([] {
      h::InjectClick(h::FindControlByText(h::FindWindowByTitle(u"Neu Speichern"), h::ControlType::Button,
                                          u"Schliessen ohne Speichern"),
                     5, 5);
    });
    // The button leads to a question, and Yes gives up the save. This way out writes no row, yet
    // it has to give the flag back just like the one that saves.
    h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
    SaveForm(state);
    EXPECT_EQ(db->store.compressTexts, flag);
    EXPECT_EQ(ReadTable(*db, SysFormsName).size(), rowsBefore) << "nothing written";
    // Saved.
    ScriptSave(u"Neu Speichern", u"Gepackt" + FormatIntegerText(flag));
    SaveForm(state);
    EXPECT_EQ(db->store.compressTexts, flag);
    // The save has put its name into the state. Without this the second round would be shown
    // "Speichern als", and the steps look for "Neu Speichern".
    state.formAttributes = std::u16string(EmptyFormAttributes);
  }
}

// Two rounds run inside one SaveForm. The first types "Getippt" and closes the window, and the
// answer No brings the dialog back; the second reads the fields and leaves by the button, answered
// with Yes. The typed text has to be gone by then, and nothing may be stored.
TEST_F(FormStoreTest, closing_the_dialog_asks_and_no_shows_it_again_with_the_stored_texts) {
  state.formAttributes = SetProperty(state.formAttributes, u"NAME", u"Kunden");
  state.formComment = u"Alt";
  std::u16string nameAgain, commentAgain;
  h::AddScriptStep([] {
    const std::int32_t dialog = h::FindWindowByTitle(u"Speichern als");
    ASSERT_NE(dialog, 0);
    platform::SetControlText(h::FindControlByText(dialog, h::ControlType::Edit, u"Kunden"), u"Getippt");
    h::InjectCloseRequest(dialog);
  });
  h::AddScriptStep([&] {
    const std::int32_t dialog = h::FindWindowByTitle(u"Speichern als");
    ASSERT_NE(dialog, 0);
    // The field is found by the text it should hold. If "Getippt" had stayed, the search for
    // "Kunden" would not find the name field, and the comparison below would fail.
    nameAgain = platform::GetControlText(h::FindControlByText(dialog, h::ControlType::Edit, u"Kunden"));
    commentAgain = platform::GetControlText(h::FindControlByText(dialog, h::ControlType::Edit, u"Alt"));
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Schliessen ohne Speichern"), 5, 5);
  });
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::No, u"Achtung"),
                    h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  SaveForm(state);
  EXPECT_EQ(nameAgain, u"Kunden");
  EXPECT_EQ(commentAgain, u"Alt");
  EXPECT_TRUE(ReadTable(*db, SysFormsName).empty());
  EXPECT_EQ(h::TakeShownDialogs().size(), 2u);
}

TEST_F(FormStoreTest, loading_takes_the_first_form_matching_the_pattern_and_its_elements_in_order) {
  StoreForm(u"1", u"Kundenmakro", u"name|Kundenmakro");
  const std::int32_t other = StoreForm(u"0", u"Artikel", u"name|Artikel");
  // The value of DEFAULT contains a bar of its own, stored as a bar followed by a tab so that it
  // does not end the value. The load has to give it back as "X|100".
  const std::int32_t id = StoreForm(
      u"0", u"Kunden", u"w|320|h|210|caption|Kundenliste|name|Kunden|default|X|\t100", u"Alle Kunden");
  StoreForm(u"0", u"Kundin", u"name|Kundin");
  StoreElement(id, 13, u"x|10|y|20|w|30|h|40|name|unten");
  StoreElement(other, 13, u"x|1|name|fremd");
  StoreElement(id, 2, u"x|15|y|25|w|35|h|45|name|oben");
  // A type missing from the type table and a position without digits: the element is still loaded,
  // with an empty type name and x as 0, so that a later save does not drop its row.
  StoreElement(id, 99, u"x|abc|name|unbekannt");
  CountPending(RedrawFormEvent);

  // The question mark stands for one character and case does not matter, so both "Kunden" and
  // "Kundin" fit; the one stored first is taken.
  ASSERT_EQ(LoadForm(state, u"kund?n"), 1);
  ASSERT_EQ(state.elements.size(), 3u);
  EXPECT_EQ(GetProperty(state.elements[0].attributes, u"NAME"), u"unten");
  EXPECT_EQ(state.elements[0].typeId, 13);
  EXPECT_EQ(state.elements[0].typeName, u"Bezeichnungsfeld");
  EXPECT_FALSE(state.elements[0].propertyList.empty());
  EXPECT_EQ((std::vector<std::int32_t>{state.elements[0].x, state.elements[0].y, state.elements[0].width,
                                       state.elements[0].height}),
            (std::vector<std::int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(GetProperty(state.elements[1].attributes, u"NAME"), u"oben");
  EXPECT_EQ(state.elements[2].typeName, u"") << "an unknown type";
  EXPECT_EQ(state.elements[2].x, 0) << "no digits";
  EXPECT_EQ(state.formComment, u"Alle Kunden");
  EXPECT_EQ(state.formCreated.state, StatusPresent);
  EXPECT_EQ(state.defaults, u"X|100");
  EXPECT_EQ(GetProperty(state.formAttributes, u"CAPTION"), u"Kundenliste");
  EXPECT_EQ(platform::GetWindowTitle(state.formWindow), u"Kundenliste");
  EXPECT_EQ(platform::WindowWidth(state.formWindow), 320);
  EXPECT_EQ(platform::WindowHeight(state.formWindow), 210);
  // One redraw for the whole load, however many elements it brought; the queue was emptied just
  // before it.
  EXPECT_EQ(CountPending(RedrawFormEvent), 1);
}

TEST_F(FormStoreTest, a_loaded_form_keeps_its_creation_date_when_saved_again) {
  const std::int32_t id = StoreForm(u"0", u"Kunden", u"name|Kunden");
  (void)id;
  ASSERT_EQ(LoadForm(state, u"Kunden"), 1);
  ScriptSave(u"Speichern als");
  SaveForm(state);
  const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
  ASSERT_EQ(forms.size(), 1u);
  // The expected text is made from the date StoreForm writes, parsed and formatted by the same
  // functions as the stored value, so the comparison does not rest on how a date is printed.
  FieldValue created;
  ParseValue(u"01.02.2023 08:00:00", created, TypeDate);
  EXPECT_EQ(forms[0].texts[FormCreate], FormatValue(created, u"", u""));
  EXPECT_EQ(forms[0].texts[FormModified], FormatValue(CurrentDateValue(), u"", u""));
}

TEST_F(FormStoreTest, stored_pictures_are_decoded_and_damaged_or_oversized_ones_give_no_picture) {
  const std::int32_t id = StoreForm(u"0", u"Bilder", u"name|Bilder");
  const std::int32_t source = platform::CreatePicture(platform::AnyId, 30, 20, 0x00FF00);
  const std::vector<std::uint8_t> good = platform::EncodePicturePng(source);
  std::vector<std::uint8_t> damaged = good;
  damaged.resize(damaged.size() / 2);
  // A few bytes that claim a picture of 100000 by 100000, ten thousand million pixels. The load
  // has to turn it down for its size and not try to make room for it.
  const std::vector<std::uint8_t> huge = PngHeader(100000, 100000);
  // The numbers 77 to 80 stand for picture numbers of an earlier run, which mean nothing now. A
  // picture that decodes gets a new number, a BLOB that does not decode gives 0, and a row without
  // a BLOB loses the number altogether.
  StoreElement(id, 12, u"x|0|img|77", &good);
  StoreElement(id, 12, u"x|0|img|78", &damaged);
  StoreElement(id, 12, u"x|0|img|79", &huge);
  StoreElement(id, 12, u"x|0|img|80");
  ASSERT_EQ(LoadForm(state, u"Bilder"), 1);
  ASSERT_EQ(state.elements.size(), 4u);
  const std::int32_t loaded = static_cast<std::int32_t>(ParseIntegerText(GetProperty(state.elements[0].attributes, u"IMG")));
  EXPECT_NE(loaded, 0);
  EXPECT_NE(loaded, 77) << "the stored number is replaced";
  EXPECT_EQ(platform::PictureWidth(loaded), 30);
  EXPECT_EQ(platform::PictureHeight(loaded), 20);
  EXPECT_EQ(GetProperty(state.elements[1].attributes, u"IMG"), u"0") << "damaged";
  EXPECT_EQ(GetProperty(state.elements[2].attributes, u"IMG"), u"0") << "too large";
  EXPECT_EQ(GetProperty(state.elements[3].attributes, u"IMG"), u"") << "no BLOB";
}

TEST_F(FormStoreTest, loading_a_star_reads_nothing_and_posts_one_redraw) {
  // The fixture's database already has the form tables, so it is replaced by one without them. Any
  // table the load made or needed would then show, and the check that SysForms is still missing
  // proves that the star reads nothing.
  CloseDatabase(std::move(db), 0);
  const std::u16string bare = TestDatabasePath("form_store_bare");
  db = CreateDatabase(bare, 0, 0);
  ASSERT_NE(db, nullptr);
  state.database = db.get();
  CountPending(RedrawFormEvent);
  EXPECT_EQ(LoadForm(state, u"*"), 1);
  EXPECT_EQ(FindTable(*db, SysFormsName), 0) << "no table touched";
  EXPECT_EQ(state.formAttributes, EmptyFormAttributes);
  EXPECT_EQ(CountPending(RedrawFormEvent), 1);
}

TEST_F(FormStoreTest, no_matching_form_says_so_and_returns_0) {
  StoreForm(u"0", u"Kunden", u"name|Kunden");
  // This message is titled "ACHTUNG" in capitals, while the questions of a save are titled
  // "Achtung"; the scripted answer has to name the right one.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"ACHTUNG")});
  EXPECT_EQ(LoadForm(state, u"Lager"), 0);
  const auto shown = h::TakeShownDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Formular Lager nicht gefunden");
  EXPECT_TRUE(state.elements.empty());
  // A failed load leaves the state as it was, so the form being edited is not lost to a mistyped
  // name.
  EXPECT_EQ(state.formAttributes, EmptyFormAttributes);
}

TEST_F(FormStoreTest, rows_that_cannot_be_added_end_the_save_instead_of_looping) {
  // A column with a default value refuses new rows while the formula
  // language is not there to compute it: a table that takes no rows.
  const FormulaCalls registered = RegisteredFormulaCalls();
  // Taking the formula calls away makes AddRow fail for the element table once its column has a
  // default. SysForms has no such column and still takes its row.
  RegisterFormulaCalls(FormulaCalls{});
  ASSERT_EQ(SetColumnDefault(*db, SysFormElementsName, u"ATTRIBUTES", u"1"), 0);
  state.elements = {Element(2, u"x|1"), Element(2, u"x|2")};
  ScriptSave(u"Neu Speichern", u"Ohne");
  // The result is kept and checked later, so that the formula calls are registered again first:
  // they are shared by the whole process and other tests need them.
  const std::int32_t saved = SaveForm(state);
  RegisterFormulaCalls(registered);
  // The save ends with 1 although no element could be stored: the form row is there and the
  // element table is empty. The point is that it returns at all, instead of trying the first
  // element for ever.
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(ReadTable(*db, SysFormsName).size(), 1u);
  EXPECT_TRUE(ReadTable(*db, SysFormElementsName).empty());
}

}  // namespace

#include "../engine/section_census.h"

namespace {

// A save is one lock section: a designer killed before any of its write
// points (database and journal) leaves the form as it was, row for row; the
// save run to its end leaves it whole.
TEST_F(FormStoreTest, a_save_killed_at_any_write_point_leaves_the_old_form_whole) {
  // Many saves, each in a process of its own: more time than one save needs.
  platform::harness::StopHarness();
  // The time limit is handed over when the harness starts, so it has to be stopped and started
  // again. The limit becomes 600000 ms, ten minutes for all the saves together.
  platform::harness::HarnessOptions options;
  options.timeLimitMs = 600000;
  options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
  platform::harness::StartHarness(std::move(options));
  const std::int32_t eleven = StoreForm(u"0", u"Elf", u"name|Elf");
  const std::int32_t thirteen = StoreForm(u"0", u"Dreizehn", u"name|Dreizehn");
  for (int i = 0; i < 13; ++i) {
    // "Elf" gets 11 rows and "Dreizehn" 13, stored in turn as long as both need rows, so the rows
    // of the two forms are mixed in the table.
    if (i < 11) StoreElement(eleven, 2, u"x|" + FormatIntegerText(i));
    StoreElement(thirteen, 13, u"y|" + FormatIntegerText(i));
  }
  // Closed before the copy, so that the file on disk holds all the rows. From here on the state's
  // database pointer is no longer valid, and each save below sets its own.
  CloseDatabase(std::move(db), 1);
  storage_test::TempFolder folder;
  const std::u16string base = folder.File("forms.dbs");
  std::filesystem::copy_file(std::filesystem::path(path), std::filesystem::path(base));

  struct Case {
    const char* what;
    const char16_t* name;  // empty: a new form
    int elements;
    int limit;  // above every case's write points: each one is killed at
  } const cases[] = {{"11 -> 13 elements", u"Elf", 13, 400},
                     {"13 -> 11 elements", u"Dreizehn", 11, 400},
                     {"a new form", u"", 13, 400}};
  const DesignerState prepared = state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The function is run anew for each kill, on a database handed to it, so it builds everything
    // from the prepared state and changes nothing outside. The new elements have type 5 and new
    // texts, unlike the stored types 2 and 13, so old and new rows cannot be mistaken for each
    // other.
    const section_census::Outcome outcome = section_census::SweepKills(folder, base, [&c, &prepared](Database& d) {
      DesignerState saving = prepared;
      saving.database = &d;
      const std::u16string name(c.name);
      if (!name.empty()) saving.formAttributes = SetProperty(saving.formAttributes, u"NAME", name);
      for (int i = 0; i < c.elements; ++i) saving.elements.push_back(Element(5, u"neu|" + FormatIntegerText(i)));
      ScriptSave(name.empty() ? u"Neu Speichern" : u"Speichern als", name.empty() ? u"Neu" : u"");
      // The save runs in a process of its own, where a failed expectation would not reach this
      // one. The exit code reports it instead, and _exit leaves without running the clean-up of
      // the copied test program.
      if (SaveForm(saving) != 1) _exit(253);
    }, c.limit);
    // At least one kill must have left the old form, or the sweep never cut into a save. Together
    // with the sum below, which leaves no room for a third outcome, each point ends with the old
    // form or the new one.
    EXPECT_GT(outcome.sawBefore, 0);
    EXPECT_EQ(outcome.sawBefore + outcome.sawAfter, outcome.points);
    EXPECT_FALSE(outcome.afterThenBefore) << "a kill inside the save left the form half saved";
  }
}

}  // namespace

namespace {

TEST_F(FormStoreTest, an_empty_or_blank_name_is_refused_and_the_dialog_stays_open) {
  std::int32_t first = 0, second = 0;
  ScriptSave(u"Neu Speichern");  // no name typed
  // The inner steps are added while this one runs, so they come after the first refusal. The blank
  // name is then tried in the dialog that is still open, and the last step leaves it by the
  // button.
  h::AddScriptStep([&] {
    first = h::FindWindowByTitle(u"Neu Speichern");
    ASSERT_NE(first, 0);
    ScriptSave(u"Neu Speichern", u"   ");
    h::AddScriptStep([&] {
      second = h::FindWindowByTitle(u"Neu Speichern");
      ASSERT_NE(second, 0);
      h::InjectClick(h::FindControlByText(second, h::ControlType::Button, u"Schliessen ohne Speichern"), 5, 5);
    });
  });
  // Answers are used in the order the messages come: one refusal for the empty name, one for the
  // three blanks, then the question of the button that closes without saving.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"Achtung"), h::AnswerMessage(MessageAnswer::Ok, u"Achtung"),
                    h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  SaveForm(state);
  EXPECT_EQ(second, first) << "the same dialog stayed open";
  EXPECT_TRUE(ReadTable(*db, SysFormsName).empty());
  const std::vector<h::ShownDialog> shown = h::TakeShownDialogs();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, u"Bitte geben Sie dem Formular einen Namen.");
  EXPECT_EQ(shown[1].text, shown[0].text);
}

// Another designer's save between this one's loading and saving, in the
// ways it can show: a new MODIFIED, the same MODIFIED (a save within the
// same second) with other element rows, the row gone. The first save is
// answered "Nein" and leaves every row as the other designer left it; the
// second one "Ja" writes; a third save asks nothing, since the rows are the
// ones this designer wrote.
// The version a load remembers is the stored one, whatever the load made of
// the rows: element rows of other forms between the form's own, an image
// button whose picture number the load replaced, a type it does not know,
// a form after it. Saved unchanged, the form is saved without a question.
TEST_F(FormStoreTest, a_loaded_form_saved_unchanged_is_saved_without_asking) {
  const std::int32_t other = StoreForm(u"0", u"Artikel", u"name|Artikel");
  const std::int32_t id = StoreForm(u"0", u"Kunden", u"w|320|h|210|name|Kunden", u"Alle Kunden");
  StoreForm(u"0", u"Kundin", u"name|Kundin");
  const std::int32_t source = platform::CreatePicture(platform::AnyId, 30, 20, 0x00FF00);
  const std::vector<std::uint8_t> png = platform::EncodePicturePng(source);
  StoreElement(id, 13, u"x|10|y|20|w|30|h|40|name|unten");
  StoreElement(other, 13, u"x|1|name|fremd");
  StoreElement(id, 12, u"x|0|w|30|h|20|img|77", &png);
  StoreElement(other, 4, u"x|2|name|auch fremd");
  StoreElement(id, 99, u"x|abc|name|unbekannt");
  ASSERT_EQ(LoadForm(state, u"Kunden"), 1);
  ASSERT_EQ(state.elements.size(), 3u);
  // Makes sure the case is the intended one: the loaded text differs from the stored one by its
  // picture number. A version taken from the loaded elements instead of the stored rows would make
  // the save below ask.
  ASSERT_NE(GetProperty(state.elements[1].attributes, u"IMG"), u"77");
  ScriptSave(u"Speichern als");
  SaveForm(state);
  EXPECT_TRUE(h::TakeShownDialogs().empty());
  // The ID is looked up by name after the save. Three rows under it show that the element of
  // unknown type was written back and that no row of "Artikel" was taken in.
  std::int32_t saved = 0;
  for (const StoredRow& r : ReadTable(*db, SysFormsName))
    if (r.texts[FormName] == u"Kunden") saved = static_cast<std::int32_t>(ParseIntegerText(r.texts[FormId]));
  EXPECT_EQ(ElementRowsOf(saved).size(), 3u);
}

TEST_F(FormStoreTest, a_form_saved_by_another_designer_meanwhile_is_written_over_only_after_yes) {
  struct Case {
    const char* what;
    std::function<void(Database&, std::int32_t id)> change;
  };
  // Walks the forms to the row with the given ID and lets act change it there. The loop ends right
  // after that, since act may delete the row the recordset stands on, and moving on from it is not
  // needed.
  auto onFormRow = [](Database& d, std::int32_t id, const std::function<void(Recordset&)>& act) {
    Recordset* rs = OpenQuery(d, SysFormsName, u"", 0, 0);
    ASSERT_NE(rs, nullptr);
    for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
      FieldValue v;
      const std::u16string text = GetFieldValueByName(*rs, u"ID", v);
      if (ParseIntegerText(FormatValue(v, text, u"")) == id) {
        act(*rs);
        break;
      }
    }
    CloseRecordset(rs);
  };
  const Case cases[] = {
      {"MODIFIED moved on",
       [&](Database& d, std::int32_t id) {
         onFormRow(d, id, [](Recordset& rs) {
           FieldValue v;
           SetFieldValueByName(rs, u"MODIFIED", v, u"02.02.2023 09:00:00");
         });
       }},
      {"same MODIFIED, another element row",
       [&](Database& d, std::int32_t id) {
         Recordset* rs = OpenQuery(d, SysFormElementsName, u"", 0, 0);
         ASSERT_NE(rs, nullptr);
         // The form row keeps its MODIFIED, so the change can be noticed by the element rows
         // alone.
         AddRow(*rs, {{u"FORMID", FormatIntegerText(id)}, {u"TYP", u"14"}, {u"ATTRIBUTES", u"X|50|Y|50|W|90|H|40"}});
         CloseRecordset(rs);
       }},
      {"row gone", [&](Database& d, std::int32_t id) {
         onFormRow(d, id, [](Recordset& rs) { DeleteRecord(rs, 0); });
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a form of its own, "Form1" to "Form3", so the rows one case has changed or
    // deleted play no part in the next.
    const std::u16string name = u"Form" + FormatIntegerText(++n);
    const std::int32_t id = StoreForm(u"0", name, u"name|" + name);
    StoreElement(id, 14, u"X|10|Y|10|W|90|H|40");
    state.elements.clear();
    state.selected = nullptr;
    state.formAttributes = std::u16string(EmptyFormAttributes);
    ASSERT_EQ(LoadForm(state, name), 1);
    CountPending(RedrawFormEvent);
    c.change(*db, id);
    // Taken after the other designer's change, not before it: this is what has to be left
    // untouched when the question is answered with No.
    const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
    const std::vector<StoredRow> elements = ReadTable(*db, SysFormElementsName);

    // After No the save dialog is still waiting, so a second step has to leave it by the button,
    // which asks its own question. That makes two messages, No for the first and Yes for the
    // second.
    ScriptSave(u"Speichern als");
    h::AddScriptStep([] {
      h::InjectClick(h::FindControlByText(h::FindWindowByTitle(u"Speichern als"), h::ControlType::Button,
                                          u"Schliessen ohne Speichern"),
                     5, 5);
    });
    h::ScriptDialogs({h::AnswerMessage(MessageAnswer::No, u"Achtung"), h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
    SaveForm(state);
    std::vector<h::ShownDialog> shown = h::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text,
              u"Das Formular wurde inzwischen von einem anderen Benutzer gespeichert. Trotzdem speichern?");
    auto texts = [](const std::vector<StoredRow>& rows) {
      std::vector<std::vector<std::u16string>> t;
      for (const StoredRow& r : rows) t.push_back(r.texts);
      return t;
    };
    EXPECT_EQ(texts(ReadTable(*db, SysFormsName)), texts(forms));
    EXPECT_EQ(texts(ReadTable(*db, SysFormElementsName)), texts(elements));

    ScriptSave(u"Speichern als");
    h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
    SaveForm(state);
    EXPECT_EQ(h::TakeShownDialogs().size(), 1u);
    // The ID is looked up again because in the case "row gone" the form is stored as a new row,
    // and the ID from before the change need not be its own.
    std::int32_t written = 0;
    for (const StoredRow& r : ReadTable(*db, SysFormsName))
      if (r.texts[FormName] == name) written = static_cast<std::int32_t>(ParseIntegerText(r.texts[FormId]));
    ASSERT_NE(written, 0);
    // One element was loaded and one is saved. In the second case the row the other designer had
    // added is removed, which is what the answer Yes agreed to.
    EXPECT_EQ(ElementRowsOf(written).size(), 1u);

    ScriptSave(u"Speichern als");
    SaveForm(state);
    EXPECT_TRUE(h::TakeShownDialogs().empty());
  }
}

}  // namespace

namespace {

// Two designers, each with a handle of its own, load "Kunden"; the other
// one adds an element and saves. This designer's changed form saved under a
// new name replaces nothing of the other's and asks nothing. Under the
// loaded name it would write over the other's save, under the name of
// another stored form over that form: each asks once, saying which, and
// "Nein" leaves every row as it was; "Ja" writes.
TEST_F(FormStoreTest, after_another_designer_saved_only_a_save_that_replaces_a_stored_form_asks) {
  const std::int32_t kunden = StoreForm(u"0", u"Kunden", u"name|Kunden");
  StoreElement(kunden, 14, u"X|10|Y|10|W|90|H|40");
  const std::int32_t artikel = StoreForm(u"0", u"Artikel", u"name|Artikel");
  // A second handle on the same file, so the other designer's save reaches this one through the
  // stored database and not through shared memory of the first handle.
  std::unique_ptr<Database> otherDb = OpenDatabase(path, 0, 1);
  ASSERT_NE(otherDb, nullptr);
  DesignerState other = state;
  other.database = otherDb.get();
  // Both load before either saves, so both remember the same version. The other's save then asks
  // nothing, while this state keeps a version that is no longer the stored one; the rest of the
  // test rests on that.
  ASSERT_EQ(LoadForm(state, u"Kunden"), 1);
  ASSERT_EQ(LoadForm(other, u"Kunden"), 1);
  CountPending(RedrawFormEvent);
  other.elements.push_back(Element(4, u"X|50|Y|50|W|90|H|40|name|vom anderen"));
  ScriptSave(u"Speichern als");
  SaveForm(other);
  ASSERT_TRUE(h::TakeShownDialogs().empty());
  ASSERT_EQ(ElementRowsOf(kunden).size(), 2u);
  state.elements.push_back(Element(14, u"X|100|Y|100|W|90|H|40|name|von diesem"));

  auto texts = [](const std::vector<StoredRow>& rows) {
    std::vector<std::vector<std::u16string>> t;
    for (const StoredRow& r : rows) t.push_back(r.texts);
    return t;
  };
  auto idNamed = [&](std::u16string_view name) {
    for (const StoredRow& r : ReadTable(*db, SysFormsName))
      if (r.texts[FormName] == name) return static_cast<std::int32_t>(ParseIntegerText(r.texts[FormId]));
    return 0;
  };

  {
    SCOPED_TRACE("a new name");
    const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
    const std::vector<StoredRow> othersElements = ElementRowsOf(kunden);
    // Saves are made from copies, since a save changes the version its state remembers. The
    // original keeps the outdated version of "Kunden" for the cases further down.
    DesignerState fresh = state;
    ScriptSave(u"Speichern als", u"Kunden2");
    SaveForm(fresh);
    EXPECT_TRUE(h::TakeShownDialogs().empty()) << "nothing of the other's is replaced";
    const std::vector<StoredRow> after = ReadTable(*db, SysFormsName);
    ASSERT_EQ(after.size(), forms.size() + 1);
    // The rows that were there come first and the new form is added behind them, so the old part
    // of the table can be compared as a whole.
    EXPECT_EQ(texts({after.begin(), after.begin() + static_cast<std::ptrdiff_t>(forms.size())}), texts(forms));
    EXPECT_EQ(texts(ElementRowsOf(kunden)), texts(othersElements));
    const std::int32_t written = idNamed(u"Kunden2");
    ASSERT_NE(written, 0);
    EXPECT_NE(written, kunden);
    EXPECT_EQ(ElementRowsOf(written).size(), 2u);
  }

  struct Case {
    std::u16string name;
    std::u16string question;
    std::int32_t replaced;
    const char* why;
  } const cases[] = {
      {u"Artikel", u"Ein anderes Formular mit dem Namen Artikel ist schon gespeichert. Überschreiben?", artikel,
       "another stored form would be overwritten"},
      {u"Kunden", u"Das Formular wurde inzwischen von einem anderen Benutzer gespeichert. Trotzdem speichern?",
       kunden, "the other's save of the loaded form would be overwritten"},
  };
  // Each case runs twice from the same starting state: first No and then closing, with all rows
  // compared to the copies taken before, then Yes. "Artikel" comes first and overwrites a form
  // this designer never loaded; "Kunden" comes last, because its Yes replaces the other designer's
  // save.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<StoredRow> forms = ReadTable(*db, SysFormsName);
    const std::vector<StoredRow> elements = ReadTable(*db, SysFormElementsName);
    DesignerState fresh = state;
    ScriptSave(u"Speichern als", c.name);
    h::AddScriptStep([] {
      h::InjectClick(h::FindControlByText(h::FindWindowByTitle(u"Speichern als"), h::ControlType::Button,
                                          u"Schliessen ohne Speichern"),
                     5, 5);
    });
    h::ScriptDialogs({h::AnswerMessage(MessageAnswer::No, u"Achtung"), h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
    SaveForm(fresh);
    const std::vector<h::ShownDialog> shown = h::TakeShownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, c.question);
    EXPECT_EQ(texts(ReadTable(*db, SysFormsName)), texts(forms));
    EXPECT_EQ(texts(ReadTable(*db, SysFormElementsName)), texts(elements));

    fresh = state;
    ScriptSave(u"Speichern als", c.name);
    h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
    SaveForm(fresh);
    const std::vector<h::ShownDialog> asked = h::TakeShownDialogs();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, c.question);
    // The row keeps its ID and the number of forms does not change, so the form was overwritten
    // and not added a second time. The two elements are this designer's own: "Artikel" had none
    // before, and in "Kunden" they take the place of the other's two.
    EXPECT_EQ(idNamed(c.name), c.replaced) << "the row of that name is written over";
    EXPECT_EQ(ElementRowsOf(c.replaced).size(), 2u);
    EXPECT_EQ(ReadTable(*db, SysFormsName).size(), forms.size());
  }
  // The second handle belongs to this test, so it is closed here, before the fixture closes the
  // first one.
  CloseDatabase(std::move(otherDb), 0);
}

// A save reads its form's texts three times over: to see whether another
// designer saved meanwhile, to leave unchanged fields alone and to take the
// stored version back. Each compressed text is decoded once, when its bytes
// are new: a second save with one element changed decodes that element's
// text alone, and every element still reads as saved.
TEST_F(FormStoreTest, a_save_with_one_element_changed_decodes_only_that_elements_text) {
  // Builds a text long enough to be like a real field, with two columns 140 apart and rows 24
  // apart: element 7 gets x 160 and y 82. A change above 0 alters the caption alone, so change 1
  // turns "Bezeichnung 7" into "Bezeichnung 7 (1)".
  auto attributes = [](int e, int change) {
    return u"x|" + FormatIntegerText(20 + e % 2 * 140) + u"|y|" + FormatIntegerText(10 + e / 2 * 24) +
           u"|w|130|h|22|name|Feld" + FormatIntegerText(e) + u"|caption|Bezeichnung " + FormatIntegerText(e) +
           (change > 0 ? u" (" + FormatIntegerText(change) + u")" : u"") + u"|font|Arial|size|10";
  };
  constexpr int Elements = 40;
  for (int e = 0; e < Elements; ++e) state.elements.push_back(Element(e % 2 == 0 ? 13 : 2, attributes(e, 0)));
  ScriptSave(u"Neu Speichern", u"Kunden");
  ASSERT_EQ(SaveForm(state), 1);
  ASSERT_EQ(state.loadedForm.elements.size(), static_cast<std::size_t>(Elements));
  for (int change = 1; change <= 3; ++change) {
    SCOPED_TRACE(change);
    // Picks elements 7, 14 and 21, so each round changes a different one, and the one changed
    // before has to count as known again.
    const int e = change * 7 % Elements;
    state.elements[static_cast<std::size_t>(e)].attributes = attributes(e, change);
    // Read just before the save, and nothing else reads the tables until the difference is
    // checked. With 40 elements, a save that decoded each text again would count at least 40
    // instead of 1.
    const std::int64_t before = db->store.streamDecodes;
    ScriptSave(u"Speichern als");
    ASSERT_EQ(SaveForm(state), 1);
    EXPECT_TRUE(h::TakeShownDialogs().empty()) << "saved without a question";
    EXPECT_EQ(db->store.streamDecodes - before, 1);
    ASSERT_EQ(state.loadedForm.elements.size(), static_cast<std::size_t>(Elements));
    // The version that is kept must hold the new text. Otherwise the next round would take this
    // designer's own save for someone else's and ask.
    EXPECT_EQ(state.loadedForm.elements[static_cast<std::size_t>(e)].second, attributes(e, change));
  }
  // The whole table is read after the last round, outside the counting. It shows that the 37
  // elements never changed and the three that were still hold the texts of the state.
  const std::vector<StoredRow> rows = ElementRowsOf(static_cast<std::int32_t>(state.loadedForm.id));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(Elements));
  for (int e = 0; e < Elements; ++e)
    EXPECT_EQ(rows[static_cast<std::size_t>(e)].texts[ElementAttributes], state.elements[static_cast<std::size_t>(e)].attributes)
        << "element " << e;
}

}  // namespace
