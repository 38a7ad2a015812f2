// The program from its command line to its exit code, under the offscreen
// platform with scripted dialogs: the parameter counts, the form chooser, the
// designer's five windows, the end through the save dialog, and the fault
// and memory paths that must end with exit code 1.

#include "designer_fixture.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include "designer/designer_state.h"
#include "designer/form_rendering.h"
#include "designer/program.h"
#include "engine/table/column_attributes.h"
#include "platform/core/fault_hook.h"
#include "platform/core/memory_status.h"
#include "platform/core/ui_hooks.h"
#include "query/statements/open_query.h"
#include "values/property_string.h"

using namespace designer_test;
namespace h = platform::harness;
using platform::MessageAnswer;

namespace {

// Runs the whole program inside the test process and checks what a user would see. A test first
// queues its steps and dialog answers, because StartProgram returns only when the program has
// ended; the steps then run during that call, in the order they were added. Steps copy titles,
// sizes and texts into locals captured by reference, and the test compares these with the exit
// code and the shown messages afterwards. The tests at the end check the fault hook's report
// command and run the fault and memory paths in child processes, since those paths end the
// process.
constexpr std::u16string_view ChooserTitle = u"Bitte Formular auswählen";

// Two forms and a macro between them.
std::u16string MakeFormsDatabase(const std::string& name) {
  // The path is returned even when the database could not be created. The checks here are EXPECT,
  // not ASSERT, because a fatal assertion can only stand in a function that returns void; the null
  // tests therefore do the stopping themselves.
  const std::u16string path = TestDatabasePath(name);
  std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
  EXPECT_NE(db, nullptr);
  if (db == nullptr) return path;
  CreateFormTables(db.get());
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  EXPECT_NE(forms, nullptr);
  if (forms != nullptr) {
    // Captions differ from names on purpose: the form window is found by its caption
    // (Kundenliste), while the command line, the chooser and the save dialog use the name
    // (Kunden).
    AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Kunden"},
                    {u"ATTRIBUTES", u"w|300|h|200|bg|$a0a0a0|caption|Kundenliste|name|Kunden"},
                    {u"COMMENT", u"Alle Kunden"}});
    // Standing between the two forms, this TYP 1 row makes the record position differ from the
    // chooser row: Artikel is the third record but row 1 of the list, so a chooser that failed to
    // skip macros would be noticed.
    AddRow(*forms, {{u"TYP", u"1"}, {u"NAME", u"Aufraeumen"}});
    AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Artikel"},
                    {u"ATTRIBUTES", u"w|400|h|250|caption|Artikelstamm|name|Artikel"}});
    // The recordset is closed before the database it was opened on.
    CloseRecordset(forms);
  }
  // Closed here so that the program under test opens the file itself, by its path.
  CloseDatabase(std::move(db), 0);
  return path;
}

// The save dialog's "Schliessen ohne Speichern", then Yes to the question.
void ScriptCloseWithoutSaving() {
  // Only the click is scripted here. The question that follows needs a Yes from the caller, given
  // through ScriptDialogs under the title Achtung. Call this after adding the step that closes a
  // window, since the save dialog appears only then.
  h::AddScriptStep([] {
    // Either title is accepted, so the same step serves a form loaded by name and an empty one.
    const std::int32_t dialog = h::FindWindowByTitle(u"Speichern als") != 0
                                    ? h::FindWindowByTitle(u"Speichern als")
                                    : h::FindWindowByTitle(u"Neu Speichern");
    // A failed assertion leaves only this lambda, not the test that queued it.
    ASSERT_NE(dialog, 0) << "no save dialog";
    const std::int32_t discard =
        h::FindControlByText(dialog, h::ControlType::Button, u"Schliessen ohne Speichern");
    ASSERT_NE(discard, 0);
    h::InjectClick(discard, 5, 5);
  });
}

// Plain values copied while the program runs, so they can be compared after it has ended.
struct WindowSeen {
  std::u16string title;
  std::int32_t x, y, width, height;
};

// Joins title and text into one string, such as "Fehler: Unerwartete Parameteranzahl", so that a
// single vector comparison checks the wording, the number and the order of the messages.
std::vector<std::u16string> MessageTexts(const std::vector<h::ShownDialog>& dialogs) {
  std::vector<std::u16string> out;
  for (const auto& d : dialogs) out.push_back(d.title + u": " + d.text);
  return out;
}

TEST_F(DesignerTest, three_parameters_are_refused_and_the_designer_ends_with_1) {
  // Refusing the parameters does not end the program at once: the missing database is still
  // reported, and that is why two answers are needed.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"Fehler"),
                    h::AnswerMessage(MessageAnswer::Ok, u"!!")});
  EXPECT_EQ(StartProgram({u"a.dbs", u"Kunden", u"zuviel"}), ExitFailed);
  EXPECT_EQ(MessageTexts(h::TakeShownDialogs()),
            (std::vector<std::u16string>{u"Fehler: Unerwartete Parameteranzahl",
                                         u"!!: Datenbank nicht gefunden"}));
}

TEST_F(DesignerTest, a_database_that_cannot_be_opened_ends_with_1) {
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"!!")});
  // No database is created at this path. The star keeps the chooser out, so there is one message,
  // where the same case without the star gives two.
  const std::u16string missing = TestDatabasePath("program_missing");
  EXPECT_EQ(StartProgram({missing, u"*"}), ExitFailed);
  EXPECT_EQ(MessageTexts(h::TakeShownDialogs()),
            (std::vector<std::u16string>{u"!!: Datenbank nicht gefunden"}));
}

TEST_F(DesignerTest, a_path_and_star_open_the_five_windows_without_the_chooser) {
  const std::u16string path = MakeFormsDatabase("program_star");
  std::vector<WindowSeen> seen;
  // Starts as true so that the test fails if the step below never runs.
  bool chooserSeen = true;
  std::u16string palette0, paletteLast, defaults;
  std::int32_t paletteCount = 0;
  h::AddScriptStep([&] {
    chooserSeen = h::FindWindowByTitle(ChooserTitle) != 0;
    // The order must match the expected list further down, which is compared index by index.
    for (std::u16string_view title : {u"FORM", u"Alle Elemente", u"Elemente", u"DEFAULTS", u"ATTRIBUTE"}) {
      const std::int32_t w = h::FindWindowByTitle(title);
      seen.push_back({std::u16string(title), platform::WindowX(w), platform::WindowY(w),
                      platform::WindowWidth(w), platform::WindowHeight(w)});
    }
    paletteCount = platform::CountItems(PaletteList);
    palette0 = platform::GetItemText(PaletteList, 0);
    paletteLast = platform::GetItemText(PaletteList, paletteCount - 1);
    defaults = platform::GetControlText(DefaultsField);
    // Closing the form window leads to the save dialog, which the next queued step answers.
    h::InjectCloseRequest(h::FindWindowByTitle(u"FORM"));
  });
  ScriptCloseWithoutSaving();
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});

  EXPECT_EQ(StartProgram({path, u"*"}), ExitDone);
  EXPECT_FALSE(chooserSeen);
  const std::vector<WindowSeen> expected = {{u"FORM", 0, 0, 800, 600},
                                            {u"Alle Elemente", 1000, 100, 200, 400},
                                            {u"Elemente", 900, 0, 140, 300},
                                            {u"DEFAULTS", 900, 850, 500, 50},
                                            {u"ATTRIBUTE", 900, 300, 500, 400}};
  // Fatal, because the loop below uses the size of one vector to index the other.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(ToUtf8(expected[i].title));
    EXPECT_EQ(seen[i].x, expected[i].x);
    EXPECT_EQ(seen[i].y, expected[i].y);
    EXPECT_EQ(seen[i].width, expected[i].width);
    EXPECT_EQ(seen[i].height, expected[i].height);
  }
  EXPECT_EQ(paletteCount, 13);
  EXPECT_EQ(palette0, u"Suchfeld");
  EXPECT_EQ(paletteLast, u"Bezeichnungsfeld");
  EXPECT_EQ(defaults, u"FONT|$0a$0000Arial");
  // "*" loads nothing, so no message but the question was shown.
  EXPECT_EQ(MessageTexts(h::TakeShownDialogs()),
            (std::vector<std::u16string>{u"Achtung: Wollen Sie wirklich ohne Speichern schliessen?"}));
}

TEST_F(DesignerTest, a_path_alone_lists_the_stored_forms_and_ok_without_a_choice_gives_an_empty_form) {
  const std::u16string path = MakeFormsDatabase("program_chooser");
  std::vector<std::u16string> listed;
  std::u16string formTitle;
  std::int32_t formWidth = 0, formHeight = 0;
  h::AddScriptStep([&] {
    const std::int32_t chooser = h::FindWindowByTitle(ChooserTitle);
    ASSERT_NE(chooser, 0);
    EXPECT_EQ(platform::WindowX(chooser), 200);
    EXPECT_EQ(platform::WindowWidth(chooser), 500);
    const std::int32_t list = h::FindControlByText(chooser, h::ControlType::ReportList, u"Formular");
    ASSERT_NE(list, 0);
    for (std::int32_t i = 0; i < platform::CountItems(list); ++i)
      listed.push_back(platform::GetItemText(list, i));
    // No row is chosen before OK, so the chooser hands on an empty name; this leads to the
    // not-found message and then to an empty form.
    h::InjectClick(h::FindControlByText(chooser, h::ControlType::Button, u"OK"), 5, 5);
  });
  h::AddScriptStep([&] {
    const std::int32_t form = h::FindWindowByTitle(u"FORM");
    formTitle = platform::GetWindowTitle(form);
    formWidth = platform::WindowWidth(form);
    formHeight = platform::WindowHeight(form);
    // Closes a side window instead of the form: this too brings up the save dialog and ends the
    // program.
    h::InjectCloseRequest(h::FindWindowByTitle(u"Elemente"));
  });
  ScriptCloseWithoutSaving();
  // The two titles differ only in case. The capitals belong to the form that was not found, the
  // other to the question at the end.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"ACHTUNG"),
                    h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});

  EXPECT_EQ(StartProgram({path}), ExitDone);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Kunden", u"Artikel"}));
  const std::vector<std::u16string> messages = MessageTexts(h::TakeShownDialogs());
  // Fatal, because the first element is read next. Its text has two spaces where the empty name
  // stands.
  ASSERT_EQ(messages.size(), 2u);
  // The empty name is looked up, and matches nothing.
  EXPECT_EQ(messages[0], u"ACHTUNG: Formular  nicht gefunden");
  EXPECT_EQ(formTitle, u"FORM");
  EXPECT_EQ(formWidth, 800);
  EXPECT_EQ(formHeight, 600);
}

TEST_F(DesignerTest, a_chosen_form_is_loaded_and_offered_for_saving_under_its_name) {
  const std::u16string path = MakeFormsDatabase("program_choose_row");
  std::u16string formTitle;
  std::int32_t formWidth = 0, formHeight = 0;
  h::AddScriptStep([&] {
    const std::int32_t chooser = h::FindWindowByTitle(ChooserTitle);
    const std::int32_t list = h::FindControlByText(chooser, h::ControlType::ReportList, u"Formular");
    // Row 0 is Kunden and row 1 is Artikel, as the macro between them is not listed.
    ASSERT_TRUE(h::ChooseListRow(list, 1));
    h::InjectClick(h::FindControlByText(chooser, h::ControlType::Button, u"OK"), 5, 5);
  });
  h::AddScriptStep([&] {
    const std::int32_t form = h::FindWindowByTitle(u"Artikelstamm");
    ASSERT_NE(form, 0);
    formTitle = platform::GetWindowTitle(form);
    formWidth = platform::WindowWidth(form);
    formHeight = platform::WindowHeight(form);
    h::InjectCloseRequest(form);
  });
  std::u16string offeredName;
  h::AddScriptStep([&] {
    const std::int32_t dialog = h::FindWindowByTitle(u"Speichern als");
    ASSERT_NE(dialog, 0);
    // The field is looked up by the very text it should hold, the stored name and not the caption
    // Artikelstamm.
    offeredName = platform::GetControlText(h::FindControlByText(dialog, h::ControlType::Edit, u"Artikel"));
    h::InjectClick(h::FindControlByText(dialog, h::ControlType::Button, u"Schliessen ohne Speichern"), 5, 5);
  });
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  EXPECT_EQ(StartProgram({path}), ExitDone);
  EXPECT_EQ(formTitle, u"Artikelstamm");
  // Width and height come from w|400|h|250 in the stored attributes and differ from the 800 by 600
  // of an empty form, so a form that was not loaded cannot pass.
  EXPECT_EQ(formWidth, 400);
  EXPECT_EQ(formHeight, 250);
  EXPECT_EQ(offeredName, u"Artikel");
}

// The load, the form window's first size and its restore each ask for a
// redraw; standing in the queue one behind the other they draw the form
// once. The maximise of the window opened maximised, which the platform
// reports only after that drawing, asks once more (five drawings at start
// when each request draws). A request the loop takes after another event
// draws again.
TEST_F(DesignerTest, redraw_requests_standing_together_draw_the_form_once) {
  const std::u16string path = MakeFormsDatabase("program_redraws");
  // The counter is not reset for a test, so only differences are compared: with 7 before the start
  // and 9 at the first step, atStart is 2.
  const std::uint64_t before = FormRedrawCount();
  std::uint64_t atStart = 0, afterThree = 0, afterTwoApart = 0, drawnAt = 0;
  h::AddScriptStep([&] {
    atStart = FormRedrawCount() - before;
    // The new base is taken before the requests are posted. The next step reads the difference
    // after the loop has handled them: three requests in a row add 1, two with another event
    // between them add 2.
    drawnAt = FormRedrawCount();
    for (int i = 0; i < 3; ++i) platform::PostEvent(RedrawFormEvent, 0, 0);
  });
  h::AddScriptStep([&] {
    afterThree = FormRedrawCount() - drawnAt;
    drawnAt = FormRedrawCount();
    platform::PostEvent(RedrawFormEvent, 0, 0);
    platform::PostEvent(0x10080, 0, 0);  // an event the loop ignores stands between
    platform::PostEvent(RedrawFormEvent, 0, 0);
  });
  h::AddScriptStep([&] {
    afterTwoApart = FormRedrawCount() - drawnAt;
    h::InjectCloseRequest(h::FindWindowByTitle(u"Kundenliste"));
  });
  ScriptCloseWithoutSaving();
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Yes, u"Achtung")});
  EXPECT_EQ(StartProgram({path, u"Kunden"}), ExitDone);
  EXPECT_EQ(atStart, 2u);
  EXPECT_EQ(afterThree, 1u);
  EXPECT_EQ(afterTwoApart, 2u);
}

TEST_F(DesignerTest, a_database_the_chooser_cannot_open_is_not_supported_and_not_found) {
  const std::u16string missing = TestDatabasePath("program_chooser_missing");
  // The chooser fails first and reports it; the program then goes on without a form name, fails on
  // the database as well and ends with 1.
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"Fehler"),
                    h::AnswerMessage(MessageAnswer::Ok, u"!!")});
  EXPECT_EQ(StartProgram({missing}), ExitFailed);
  EXPECT_EQ(MessageTexts(h::TakeShownDialogs()),
            (std::vector<std::u16string>{u"Fehler: Datenbank nicht untersützt",
                                         u"!!: Datenbank nicht gefunden"}));
}

TEST_F(DesignerTest, no_parameters_ask_for_the_database_and_a_cancelled_dialog_ends_with_1) {
  // An empty file name stands for the cancelled dialog.
  h::ScriptDialogs({h::AnswerOpenFile(u"", u"Datenbank Öffnen"),
                    h::AnswerMessage(MessageAnswer::Ok, u"!!")});
  EXPECT_EQ(StartProgram({}), ExitFailed);
}

TEST_F(DesignerTest, the_fault_report_process_shows_the_report_and_the_free_memory) {
  h::ScriptDialogs({h::AnswerMessage(MessageAnswer::Ok, u"Programmfehler"),
                    h::AnswerMessage(MessageAnswer::Ok, u"INFO")});
  // Laid out as a real command line: program name, switch, report text, free memory. ProgramMain
  // is called directly because it takes these raw arguments, and the last two reappear in the two
  // messages.
  const char* argv[] = {"varnio", platform::FaultReportSwitch, "Speicherzugriffsfehler form.cpp 12",
                        "2047"};
  EXPECT_EQ(ProgramMain(4, argv), ExitDone);
  EXPECT_EQ(MessageTexts(h::TakeShownDialogs()),
            (std::vector<std::u16string>{
                u"Programmfehler: Speicherzugriffsfehler form.cpp 12\n\rDas Programm wurde unerwartet beendet",
                u"INFO: Freier Speicher MiByte 2047"}));
}

TEST(ProgramFaults, the_report_is_shown_by_a_fresh_process_of_the_program) {
  const platform::FaultHookOptions options = ProgramFaultHookOptions();
  // Fatal, because both elements are read next. The report text and the memory figure follow these
  // two on the command line, as in the test before.
  ASSERT_EQ(options.reportCommand.size(), 2u);
  EXPECT_EQ(options.reportCommand[0], platform::RunningProgramPath());
  EXPECT_EQ(options.reportCommand[1], platform::FaultReportSwitch);
}

TEST(ProgramFaultsDeathTest, a_processor_fault_ends_the_program_with_1) {
  // In this style the child process starts the test binary anew and runs this test up to the death
  // statement, instead of continuing from a fork of the current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ExitedWithCode accepts only a normal exit, so a child killed by the signal itself would fail
  // the test. The empty pattern matches whatever is written to the error stream.
  EXPECT_EXIT(
      {
        platform::FaultHookOptions options = ProgramFaultHookOptions();
        options.reportCommand = {"/bin/true"};  // the report program itself needs a screen
        platform::InstallFaultHook(options);
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(ExitFailed), "");
}

TEST(ProgramFaultsDeathTest, memory_the_program_cannot_get_ends_it_with_1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The installed handler is called directly, without using up memory. If none is installed, or it
  // returns, the child ends with 0 and the test fails. The message must also appear on the error
  // stream.
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler();
        std::new_handler handler = std::get_new_handler();
        if (handler != nullptr) handler();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(ExitFailed), "Kein Speicher mehr vorhanden");
}

TEST(ProgramFaultsDeathTest, memory_the_engine_cannot_get_ends_the_program_with_1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::u16string path = TestDatabasePath("program_no_memory");
  // Exit code 3 keeps a failed setup apart from the expected ending, and 0 means that the
  // allocation returned. The clock and the memory figures are set before AllocateGuarded, which
  // asks for 1048576 bytes, the same number as the second figure of the override.
  EXPECT_EXIT(
      {
        std::unique_ptr<Database> db = CreateDatabase(path, 0, 0);
        if (db == nullptr) std::_Exit(3);
        platform::UseManualClock(1000000);
        platform::AdvanceManualClock(10000000);
        platform::SetMemoryStatusOverride({1 << 30, 1 << 20});
        AllocateGuarded(*db, 1 << 20, 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(ExitFailed), "");
}

}  // namespace
