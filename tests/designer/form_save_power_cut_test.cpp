// The designer's save, cut by a power cut at any write or sync: the disk
// left behind opens to a whole database in which every save that had
// returned is there and the one under way is whole or not begun
// (../engine/power_cut.h builds and checks every image).

#include "designer_fixture.h"

#include "../engine/power_cut.h"
#include "designer/element_types.h"
#include "platform/core/memory_status.h"
#include "platform/gui/pictures.h"
#include "query/statements/open_query.h"
#include "values/property_string.h"

using namespace designer_test;
namespace h = platform::harness;

namespace {

FormElement Element(std::int32_t typeId, std::u16string attributes) {
  FormElement e;
  e.typeId = typeId;
  e.attributes = std::move(attributes);
  return e;
}

// The save dialog of the given title: a name typed when given, then
// "Speichern".
void ScriptSave(std::u16string_view title, std::u16string name = {}) {
  h::AddScriptStep([title, name] {
    const std::int32_t dialog = h::FindWindowByTitle(title);
    ASSERT_NE(dialog, 0) << "no dialog " << ToUtf8(title);
    const std::int32_t nameLabel = h::FindControlByText(dialog, h::ControlType::Label, u"Name");
    ASSERT_NE(nameLabel, 0);
    if (!name.empty()) platform::SetControlText(nameLabel + 1, name);  // the name field follows its label
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Speichern"), 5, 5);
  });
}

class FormSavePowerCutTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    platform::SetMemoryStatusOverride({0x7FFFFFFF, int64_t{8} << 30});
  }
  void TearDown() override {
    platform::ClearMemoryStatusOverride();
    DesignerTest::TearDown();
  }
  storage_test::TempFolder folder{"/dev/shm"};
};

// A stored form of `elements` rows in SysForms and SysFormElements.
void StoreForm(Database& db, std::u16string_view name, int elements, std::int32_t typ) {
  Recordset* forms = OpenQuery(db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", std::u16string(name)}, {u"ATTRIBUTES", u"name|" + std::u16string(name)},
                  {u"CREATE", u"01.02.2023 08:00:00"}, {u"MODIFIED", u"01.02.2023 08:00:00"}});
  FieldValue id;
  GetFieldValueByName(*forms, u"ID", id);
  const std::u16string formId = FormatValue(id, u"", u"");
  CloseRecordset(forms);
  Recordset* rows = OpenQuery(db, SysFormElementsName, u"", 0, 0);
  ASSERT_NE(rows, nullptr);
  for (int i = 0; i < elements; ++i) {
    AddRow(*rows, {{u"FORMID", formId}, {u"TYP", FormatIntegerText(typ)}, {u"ATTRIBUTES", u"x|" + FormatIntegerText(i)}});
  }
  CloseRecordset(rows);
}

// Two saves in a row: a stored form grown by two elements, one of them an
// image button whose picture is stored, then a new form.
TEST_F(FormSavePowerCutTest, saves_cut_anywhere_keep_every_save_that_returned) {
  const std::u16string path = folder.File("forms.dbs");
  {
    auto db = CreateDatabase(path, 0, 0);
    ASSERT_NE(db, nullptr);
    CreateFormTables(db.get());
    StoreForm(*db, u"Elf", 11, 2);
    StoreForm(*db, u"Dreizehn", 13, 13);
    CloseDatabase(std::move(db), 1);
  }
  DesignerState prepared;
  prepared.formWindow = platform::OpenWindow(platform::AnyId, 0, 0, 800, 600, u"FORM", platform::WindowCloseBox);
  std::u16string attributes, list;
  ReadElementTypeTable(0, prepared.elementTypes, attributes, list);
  RemoveFormEntry(prepared.elementTypes);
  prepared.formAttributes = u"w|460|h|140|bg|$a0a0a0|caption|form|edit|1|addnew|1";
  prepared.defaults = u"FONT|$0a$0000Arial";
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, 40, 30, 0x3366CC);
  ASSERT_NE(picture, 0);

  const power_cut::DiskImage base = power_cut::ReadImage(path);
  const power_cut::Recording recording = power_cut::Record(
      folder, folder.File("watched.dbs"), base, power_cut::OnOpenDatabase([&prepared, picture](Database& d) {
        DesignerState grown = prepared;
        grown.database = &d;
        grown.formAttributes = SetProperty(grown.formAttributes, u"NAME", u"Elf");
        for (int i = 0; i < 12; ++i) grown.elements.push_back(Element(5, u"neu|" + FormatIntegerText(i)));
        grown.elements.push_back(Element(12, u"x|0|y|0|w|40|h|30|img|" + FormatIntegerText(picture)));
        ScriptSave(u"Speichern als");
        if (SaveForm(grown) != 1) return false;
        power_cut::Acknowledge();
        DesignerState fresh = prepared;
        fresh.database = &d;
        for (int i = 0; i < 9; ++i) fresh.elements.push_back(Element(2, u"frisch|" + FormatIntegerText(i)));
        ScriptSave(u"Neu Speichern", u"Neu");
        if (SaveForm(fresh) != 1) return false;
        power_cut::Acknowledge();
        return true;
      }));
  power_cut::Sweep(folder, recording, {3, 29}, "form_save");
}

}  // namespace
