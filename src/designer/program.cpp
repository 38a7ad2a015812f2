// The program's start, the form chooser, the designer shell with its five
// windows and main loop, and the fault report.
//
// What must stay true (besides the rules of program.h):
// 1. `startCode` remembers the objects whose code was made present already,
//    so that the second request (after the toolkit loaded its plugins) asks
//    only for what was loaded since.
// 2. The ready report is written once per process, the first time a loop
//    finds no event pending.

#include "designer/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

#include "designer/canvas_editing.h"
#include "designer/element_types.h"
#include "designer/form_rendering.h"
#include "designer/form_store.h"
#include "designer/property_sheet.h"
#include "designer/form_table_columns.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/upward_calls.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "grid/grid.h"
#include "platform/core/code_presence.h"
#include "platform/core/heap_reserve.h"
#include "platform/core/ready_report.h"
#include "platform/core/thread.h"
#include "platform/core/ui_hooks.h"
#include "query/statements/open_query.h"
#include "query/statements/query_registration.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/drag_drop.h"
#include "platform/gui/engine_drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/windows.h"
#include "values/format_value.h"
#include "values/number_text.h"
#include "values/utf8.h"

namespace {

constexpr std::u16string_view ChooserTitle = u"Bitte Formular auswählen";
constexpr std::u16string_view StartDefaults = u"FONT|$0a$0000Arial";
// About what the designer's start takes from the heap on a form like the
// sample's, with its pictures.
constexpr std::size_t StartHeapReserve = 4u << 20;

// The code made present at the start, in one request per segment rather
// than a page fault per page first run: the program's and its libraries'
// before the toolkit starts, the toolkit's plugins once it has loaded them.
platform::CodePresence startCode;

// The names of the stored forms (TYP 0), in table order.
std::vector<std::u16string> ListStoredForms(Database& db) {
  std::vector<std::u16string> names;
  Recordset* rs = OpenQuery(db, SysFormsName, u"", 0, 0);
  if (rs == nullptr) return names;
  for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    FieldValue typ;
    const std::u16string typText = GetFieldValueByName(*rs, u"TYP", typ);
    if (typ.state != StatusPresent || ParseIntegerText(FormatValue(typ, typText, u"")) != 0)
      continue;
    FieldValue name;
    names.push_back(GetFieldValueByName(*rs, u"NAME", name));
  }
  CloseRecordset(rs);
  return names;
}

// What the engine has to tell or ask a person, in the program's message
// box. The windowing layer shows it on the user-interface thread; a worker
// thread's notice gets the answer nobody gave (No for a question).
NoticeAnswer ShowEngineNotice(std::u16string_view title, std::u16string_view text, NoticeKind kind) {
  if (kind == NoticeKind::Message) {
    platform::ShowMessage(title, text, platform::MessageButtons::Ok);
    return NoticeAnswer::Seen;
  }
  return platform::ShowMessage(title, text, platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes
             ? NoticeAnswer::Yes
             : NoticeAnswer::No;
}

void OutOfMemory() {
  static const char text[] = "Kein Speicher mehr vorhanden Programm wird abgebrochen\n";
  const ssize_t written = write(2, text, sizeof text - 1);
  (void)written;
  std::_Exit(ExitFailed);
}

// For the start-time benchmark: when VARNIO_READY_FD names an open file
// descriptor, the first time a loop of the program (the chooser's or the
// designer's) finds nothing left to do, "r", the processor time of the
// process so far (all its threads, in nanoseconds) and its page faults so
// far (minor and major), as decimal texts, are written to it and the
// descriptor is closed. The process measures itself because from outside
// its processor time is only to be had in whole 10 ms ticks, and its page
// faults only after it has gone on running.
void MarkReadyOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  platform::ReportReady();
}

// The five windows of the designer with their fixed controls.
void OpenDesignerWindows(DesignerState& state) {
  using namespace platform;
  state.formWindow = OpenWindow(AnyId, 0, 0, 800, 600, u"FORM",
                                WindowCloseBox | WindowSizeable | WindowMaximized);
  SetWindowState(state.formWindow, WindowNormal);
  CreateSurface(DrawingSurface, state.formWindow, 0, 0, 800, 600, TakesKeyboard | DrawFocusRect);
  EnableTextDrop(DrawingSurface, true);

  const std::int32_t toolFlags = WindowTool | WindowTitleBar;
  state.elementListWindow =
      OpenWindow(AnyId, 1000, 100, 200, 400, u"Alle Elemente", toolFlags, state.formWindow);
  CreateReportList(ElementList, state.elementListWindow, 0, 0, 200, 400, u"Name", 100,
                   FullRowSelect | AlwaysShowSelection);
  platform::AddColumns(ElementList, {{u"ElementTyp", 99}, {u"MEM", 1}});

  state.paletteWindow = OpenWindow(AnyId, 900, 0, 140, 300, u"Elemente",
                                   toolFlags | WindowSizeable, state.formWindow);
  CreateReportList(PaletteList, state.paletteWindow, 0, 0, 140, 300, u"GUIELEMENTE", 140);
  SetControlData(PaletteList, reinterpret_cast<std::intptr_t>(&state));

  ReadElementTypeTable(PaletteList, state.elementTypes, state.formAttributes,
                       state.formPropertyList);
  ReadPropertyDescriptionTable(state.keyToLabel, state.labelToKey, state.keyToKind,
                               state.keyToChoices);
  RemoveFormEntry(state.elementTypes);

  state.defaults = std::u16string(StartDefaults);
  state.defaultsWindow = OpenWindow(AnyId, 900, 850, 500, 50, u"DEFAULTS",
                                    toolFlags | WindowSizeable, state.formWindow);
  CreateEdit(DefaultsField, state.defaultsWindow, 0, 0, 500, 45, state.defaults);
  SetControlData(DefaultsField, reinterpret_cast<std::intptr_t>(&state));

  // The property grid is made the first time the sheet is filled.
  state.propertyWindow = OpenWindow(AnyId, 900, 300, 500, 400, u"ATTRIBUTE",
                                    toolFlags | WindowSizeable, state.formWindow);
}

void CloseDesignerWindows(DesignerState& state) {
  for (std::int32_t window : {state.propertyWindow, state.defaultsWindow, state.paletteWindow,
                              state.elementListWindow, state.formWindow})
    if (window != 0) platform::CloseWindow(window);
}

// Waits for events until a window is asked to close: redraws the form,
// takes the property sheet's edits back and hands the sheet's own events to
// its grid. The drawing surface's editing handlers run as bound handlers
// inside the wait.
//
// Redraw requests that stand in the queue right behind the one taken are
// taken with it and the form is drawn once: their handlers have run by then
// and the loop does nothing between them, so each further redraw would draw
// the same form and fill the same sheet again (at start the form's load,
// the window's first size and its restore each ask for one).
void RunMainLoop(DesignerState& state) {
  for (;;) {
    if (platform::PendingEventCount() == 0) MarkReadyOnce();
    const platform::Event event = platform::WaitEvent();
    if (event.kind == RedrawFormEvent) {
      while (platform::TakeNextEventOfKind(RedrawFormEvent).kind == RedrawFormEvent) {
      }
      RedrawForm(state);
    }
    if (event.kind == GridCellChangedEvent) ApplyPropertyEdit(state, 0);
    if (event.kind == GridButtonClickedEvent && event.control == PropertyGrid)
      ApplyPropertyEdit(state, 1);
    if (event.kind == platform::ControlEvent && event.control == PropertyGrid) {
      HandleGridEvent(PropertyGrid, event.type);
      RunDeferredPropertyRefill(state);
    }
    if (event.kind == platform::CloseWindowEvent) return;
  }
}

}  // namespace

platform::FaultHookOptions ProgramFaultHookOptions() { return platform::FreshProcessReport(); }

int ShowFaultReport(std::u16string_view text, std::u16string_view mib) {
  platform::MessageRequester(u"Programmfehler", std::u16string(text) +
                                                    u"\n\rDas Programm wurde unerwartet beendet");
  platform::MessageRequester(u"INFO", u"Freier Speicher MiByte " + std::u16string(mib));
  return ExitDone;
}

void InstallOutOfMemoryHandler() { std::set_new_handler(OutOfMemory); }

int ProgramMain(int argc, const char* const* argv) {
  std::string reportText;
  std::string reportMib;
  if (platform::ReadFaultReportArguments(argc, argv, reportText, reportMib)) {
    if (!platform::InitGui()) return ExitFailed;
    platform::InstallGuiUiHooks();
    const int code = ShowFaultReport(FromUtf8(reportText), FromUtf8(reportMib));
    platform::ShutdownGui();
    return code;
  }
  // Before the toolkit starts: its objects, the font configuration, the
  // windows' pictures and the database's buffers all land in it.
  platform::ReserveHeap(StartHeapReserve);
  platform::MakeLoadedCodePresent(startCode);
  InstallOutOfMemoryHandler();
  platform::InstallFaultHook(ProgramFaultHookOptions());
  // The shell has split the command line and removed its quotes already.
  std::vector<std::u16string> parameters;
  for (int i = 1; i < argc; ++i) parameters.push_back(FromUtf8(argv[i]));
  return StartProgram(parameters);
}

int StartProgram(const std::vector<std::u16string>& parameters) {
  if (!platform::InitGui()) {
    const std::string why = platform::GuiStartError();
    std::fprintf(stderr, "varnio: %s\n",
                 why.empty() ? "Die Fensteroberfläche kann nicht starten." : why.c_str());
    return ExitFailed;
  }
  platform::MakeLoadedCodePresent(startCode);
  platform::InstallGuiUiHooks();
  platform::InstallGuiDrawingHooks();
  RegisterNoticeCalls(NoticeCalls{&ShowEngineNotice});
  RegisterQueryEngine();
  FormChoice choice;
  switch (parameters.size()) {
    case 2:
      choice.databasePath = parameters[0];
      choice.formName = parameters[1];
      break;
    case 1:
      choice.databasePath = parameters[0];
      ChooseDatabaseAndForm(choice);
      break;
    case 0:
      ChooseDatabaseAndForm(choice);
      break;
    default:
      platform::MessageRequester(u"Fehler", u"Unerwartete Parameteranzahl");
      break;
  }
  const int code = RunFormDesigner(choice.databasePath, choice.formName);
  platform::ShutdownGui();
  return code;
}

std::int32_t ChooseDatabaseAndForm(FormChoice& choice) {
  using namespace platform;
  std::u16string path = choice.databasePath;
  if (path.empty())
    path = OpenFileRequester(u"Datenbank Öffnen", u"*.dbs", u"Kestrum|*.dbs|Alle Dateien|*.*", 0);
  if (path.empty()) return 0;
  std::unique_ptr<Database> db = OpenDatabase(path, 0, 1);
  if (db == nullptr) {
    MessageRequester(u"Fehler", u"Datenbank nicht untersützt");
    return 0;
  }
  choice.databasePath = path;

  const std::int32_t window = OpenWindow(AnyId, 200, 200, 500, 700, ChooserTitle, WindowCloseBox);
  CreateLabel(AnyId, window, 50, 10, 300, 30, ChooserTitle);
  const std::int32_t list =
      CreateReportList(AnyId, window, 10, 50, 480, 550, u"Formular", 480, FullRowSelect);
  const std::int32_t ok = CreateButton(AnyId, window, 10, 650, 60, 30, u"OK");
  const std::int32_t cancel = CreateButton(AnyId, window, 150, 650, 60, 30, u"Abbruch");
  for (const std::u16string& name : ListStoredForms(*db)) AddItem(list, -1, name);

  // The database is closed while the user chooses; the designer opens the
  // file again only after this closer has ended.
  auto held = std::make_shared<std::unique_ptr<Database>>(std::move(db));
  std::unique_ptr<Thread> closer = StartThread([held] { CloseDatabaseThread(std::move(*held)); });
  if (closer == nullptr && *held != nullptr) CloseDatabase(std::move(*held), 0);

  for (;;) {
    if (PendingEventCount() == 0) MarkReadyOnce();
    const Event event = WaitEvent();
    if (event.kind == CloseWindowEvent) break;
    if (event.kind != ControlEvent || event.type != LeftClick) continue;
    if (event.control == ok) {
      const std::int32_t row = GetControlState(list);
      if (row >= 0) choice.formName = GetItemText(list, row);
      break;
    }
    if (event.control == cancel) break;
  }
  CloseWindow(window);
  if (closer != nullptr) WaitThread(*closer);
  return 0;
}

int RunFormDesigner(std::u16string_view databasePath, std::u16string_view formName) {
  std::unique_ptr<Database> db = OpenDatabase(databasePath, 0, 1);
  if (db == nullptr) {
    platform::MessageRequester(u"!!", u"Datenbank nicht gefunden");
    return ExitFailed;
  }
  CreateFormTables(db.get());

  auto state = std::make_unique<DesignerState>();
  state->gridSize = 10;
  state->database = db.get();
  // The macro and form lists are read by the property sheet's first fill.
  OpenDesignerWindows(*state);
  EditingBindings editing = BindEditingHandlers();
  // The drawing surface's handlers refill the property sheet through this.
  DesignerState* sheetState = state.get();
  SetPropertySheetFill([sheetState] { FillPropertyGrid(*sheetState); });
  state->formCreated.state = StatusNull;
  LoadForm(*state, formName);

  RunMainLoop(*state);
  SaveForm(*state);
  UnbindEditingHandlers(editing);
  SetPropertySheetFill(nullptr);

  // No handler may reach the state once the windows are gone.
  CloseDesignerWindows(*state);
  state->database = nullptr;
  CloseDatabase(std::move(db), 1);
  return ExitDone;
}
